// Transfer throughput on loopback: a download and an upload of one large file through TIdFTP with
// the default buffer sizes, a raw socket baseline over the same bytes, and curl against the same
// server. vsftpd serves a tmpfs folder; without root (or vsftpd) pyftpdlib stands in.
//
//   transfer [--quick] [--mib N] [--rounds N] [--only download|upload|raw|curl]
//
// Each figure is the best of the rounds, in MB/s (10^6 bytes per second).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "client/IdFTP.h"
#include "platform/rtl/FileStreams.h"

using namespace vekftp;
using namespace vekftp::bench;

namespace {

// Counts and drops what is written: the download's cost is the data path alone.
class TNullStream : public TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void*, std::int64_t count) override
    {
        // Only the position and the highest position reached are tracked, so bytes written again
        // after a seek back do not count twice: 100 written, a seek to 40 and 30 more leave the
        // size at 100.
        position_ += count;
        size_ = std::max(size_, position_);
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        // An origin other than the start or the current position counts from the end. The size
        // stays as it is, even for a position past it; only a later write there raises it.
        position_ = (origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_) + offset;
        return position_;
    }
    void SetSize(std::int64_t newSize) override
    {
        size_ = newSize;
        // Shrinking pulls the position back to the new end; growing leaves it where it was.
        position_ = std::min(position_, size_);
    }
    std::int64_t Size() override { return size_; }

private:
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
};

void Connect(TIdFTP& ftp, const TBenchServer& s)
{
    ftp.SetReadTimeout(60000);
    ConnectClient(ftp, s);
}

double DownloadThroughClient(const TBenchServer& s, std::int64_t size)
{
    TIdFTP ftp;
    Connect(ftp, s);
    TNullStream sink;
    // The clock starts after connect and login, so the figure covers the transfer command, the
    // data connection and the data, but not the session's set-up.
    const auto start = Clock::now();
    ftp.DownloadToStream("big.bin", sink);
    const double t = SecondsSince(start);
    // A download that ends short without an error would otherwise count as a very fast round.
    if (sink.Size() != size)
        throw std::runtime_error("download moved " + std::to_string(sink.Size()) + " bytes");
    return MBps(size, t);
}

double UploadThroughClient(const TBenchServer& s, const std::string& file, std::int64_t size)
{
    TIdFTP ftp;
    Connect(ftp, s);
    const auto start = Clock::now();
    ftp.UploadFromFile(file, "up.bin");
    const double t = SecondsSince(start);
    // The stored file is measured in the server's own folder, so the check does not rest on what
    // the client believes it sent.
    if (FileSize(s.Folder() / "up.bin") != size)
        throw std::runtime_error("upload stored a wrong size");
    return MBps(size, t);
}

// The same bytes from a plain sender (sendfile) to a plain reader over loopback.
double RawBaseline(const std::string& file, std::int64_t size)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the kernel picks a free one at bind; getsockname
    // then writes it back into a, which the connect below uses.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("raw listener");
    // The thread works on this function's locals by reference, so it has to be joined before they
    // go out of scope.
    std::thread sender([&] {
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        off_t offset = 0;
        // sendfile moves offset on by itself and may send less than asked. Linux caps one call
        // just below 2 GiB, so a 4 GiB file takes at least three rounds.
        while (offset < size)
            if (::sendfile(peer, fd, &offset, static_cast<std::size_t>(size - offset)) <= 0)
                break;
        ::close(fd);
        ::close(peer);
    });
    const int reader = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto start = Clock::now();
    if (::connect(reader, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("raw connect");
    std::vector<char> buffer(256 * 1024);
    std::int64_t got = 0;
    // The sender closing its socket makes recv return 0, which ends the loop. An error ends it as
    // well, and the size check below tells a broken run from a complete one.
    for (;;) {
        const ssize_t n = ::recv(reader, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        got += n;
    }
    // Taken before the thread is joined, so the sender's clean-up is not part of the time.
    const double t = SecondsSince(start);
    ::close(reader);
    sender.join();
    ::close(listener);
    if (got != size)
        throw std::runtime_error("raw moved a wrong size");
    return MBps(size, t);
}

// curl's own run, timed from outside; nullopt when curl is missing or fails.
std::optional<double> TimedCurl(const std::vector<std::string>& args, std::int64_t size)
{
    if (::access("/usr/bin/curl", X_OK) != 0)
        return std::nullopt;
    // These pointers lead into the strings of all, so they are collected only once that vector is
    // complete; growing it later could move the strings.
    std::vector<char*> argv;
    // A run that reaches the 600 seconds makes curl exit with an error, which ends here as
    // nullopt.
    std::vector<std::string> all = {"/usr/bin/curl", "-s", "-S", "--max-time", "600"};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all)
        argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // Process start, connect and login fall inside this time, unlike the client's own figures, so
    // curl looks relatively slower on small files.
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // A child that could not start curl leaves with 127 through _exit, which does not flush the
    // output buffers copied from the parent, and counts as a failed run.
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double t = SecondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return MBps(size, t);
}

std::string Url(const TBenchServer& s, const std::string& name)
{
    // An empty remote folder drops its whole segment, slash included: with folder data the path is
    // /data/big.bin, without one /big.bin.
    return "ftp://" + s.Host() + ":" + std::to_string(s.Port()) + "/" +
           (s.RemoteDir().empty() ? "" : s.RemoteDir() + "/") + name;
}

void PrintRatio(const char* name, double a, const std::optional<double>& b)
{
    // A measurement that did not run holds 0 or nothing, so this test also keeps the division from
    // a zero divisor.
    if (b && *b > 0)
        std::printf("%s: %.3f\n", name, a / *b);
    else
        std::printf("%s: -\n", name);
}

} // namespace

int main(int argc, char** argv)
{
    TBenchOptions options;
    options.Rounds = 5;
    if (!ParseOptions(argc, argv, "transfer", "--only", "NAME", options))
        return 2;
    const std::int64_t size = options.Bytes();
    const std::string& only = options.Own;

    try {
        // Living inside the try block, the server is destroyed before a failure is reported below,
        // and a failure to start it is caught too.
        const TBenchServer server;
        const std::string file = (server.Folder() / "big.bin").string();
        WriteTestFile(file, size);
        PrintSetup(server, options);

        // The rounds interleave the measurements so that all of them meet the same machine load;
        // --only runs one of them (for profiling) and the others print as 0 or -.
        auto wanted = [&](const char* name) { return only.empty() || only == name; };
        double download = 0, upload = 0, raw = 0;
        std::optional<double> curlDownload, curlUpload;
        // False from the start when curl is not wanted, which skips both of its runs in each
        // round.
        bool curlWorks = wanted("curl");
        for (int round = 0; round < options.Rounds; ++round) {
            if (wanted("download"))
                download = std::max(download, DownloadThroughClient(server, size));
            if (wanted("raw"))
                raw = std::max(raw, RawBaseline(file, size));
            if (curlWorks) {
                const auto r = TimedCurl({"-o", "/dev/null", Url(server, "big.bin")}, size);
                // One failure stops curl for the rest of the run; a missing program is not tried
                // again in each round.
                curlWorks = r.has_value();
                if (r)
                    curlDownload = std::max(curlDownload.value_or(0), *r);
            }
            // The upload sends the same big.bin that the download fetches, and stores it under
            // another name so that the source stays intact.
            if (wanted("upload"))
                upload = std::max(upload, UploadThroughClient(server, file, size));
            if (curlWorks) {
                const auto r = TimedCurl({"-T", file, Url(server, "curl-up.bin")}, size);
                curlWorks = r.has_value();
                if (r)
                    curlUpload = std::max(curlUpload.value_or(0), *r);
            }
        }
        // After a failure in either direction both figures go, so a best value from earlier rounds
        // is not printed as if curl had finished them all.
        if (!curlWorks)
            curlDownload = curlUpload = std::nullopt;

        std::printf("download MB/s: %.1f\n", download);
        std::printf("upload MB/s: %.1f\n", upload);
        std::printf("raw MB/s: %.1f\n", raw);
        if (curlDownload)
            std::printf("curl-download MB/s: %.1f\n", *curlDownload);
        else
            std::printf("curl-download MB/s: -\n");
        if (curlUpload)
            std::printf("curl-upload MB/s: %.1f\n", *curlUpload);
        else
            std::printf("curl-upload MB/s: -\n");
        PrintRatio("download/raw", download, raw);
        PrintRatio("download/curl-download", download, curlDownload);
        PrintRatio("upload/curl-upload", upload, curlUpload);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "transfer: %s\n", e.what());
        return 1;
    }
    return 0;
}
