// What the transfer benchmarks share: their common options, the FTP server they measure against
// (over a tmpfs folder), the test file and the speed figures.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/IdFTP.h"
#include "support/ServerLaunchers.h"

namespace vekftp::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// MB/s in 10^6 bytes per second.
inline double MBps(std::int64_t bytes, double seconds)
{
    return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
}

// --quick, --mib N, --rounds N and the one option of the program's own that takes a value.
struct TBenchOptions {
    bool Quick = false;
    std::int64_t Mib = 1024;
    int Rounds = 1;
    std::string Own; // the value of the program's own option

    std::int64_t Bytes() const { return Mib * 1024 * 1024; }
};

// Fills options from the command line; the defaults are what options holds. --quick makes it one
// round over 4 MiB. Anything else prints the usage and returns false.
inline bool ParseOptions(int argc, char** argv, const char* program, const char* ownOption, const char* ownValueName,
                         TBenchOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick")
            options.Quick = true;
        else if (a == "--mib" && i + 1 < argc)
            options.Mib = std::atoll(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            options.Rounds = std::atoi(argv[++i]);
        else if (a == ownOption && i + 1 < argc)
            options.Own = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--quick] [--mib N] [--rounds N] [%s %s]\n", program, ownOption,
                         ownValueName);
            return false;
        }
    }
    if (options.Quick) {
        options.Mib = 4;
        options.Rounds = 1;
    }
    return true;
}

// A file of size pseudo-random bytes (nothing on the way can shrink them), readable by the server.
inline void WriteTestFile(const fs::path& path, std::int64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.string());
    ::fchmod(fd, 0644);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::int64_t done = 0; done < size;) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, block.size() * 8));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            ::close(fd);
            throw std::runtime_error("short write to " + path.string());
        }
        done += static_cast<std::int64_t>(n);
    }
    ::close(fd);
}

// -1 when the file is not there.
inline std::int64_t FileSize(const fs::path& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

// A fresh folder in tmpfs (the system's temporary folder without one), removed with all in it.
class TScratchFolder {
public:
    TScratchFolder()
    {
        std::string pattern =
            (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()).string() +
            "/vekftp-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder like " + pattern);
        path_ = pattern;
        ::chmod(path_.c_str(), 0755); // the server's own user goes through it
    }
    ~TScratchFolder()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// The FTP server under test, its folders in a scratch folder so that the disk stays out of the
// figures: vsftpd, or pyftpdlib where vsftpd cannot run (it says why on stdout).
class TBenchServer {
public:
    TBenchServer()
    {
        if (const std::string why = test::VsftpdServer::SkipReason(); why.empty()) {
            test::VsftpdServer::Options options;
            options.parentDir = scratch_.Path().string();
            vsftpd_ = std::make_unique<test::VsftpdServer>(options);
            host_ = vsftpd_->Host();
            port_ = vsftpd_->Port();
            folder_ = vsftpd_->PubDir();
            remoteDir_ = test::VsftpdServer::PubPath().substr(1);
            kind_ = "vsftpd";
        } else {
            std::printf("# %s; pyftpdlib serves instead\n", why.c_str());
            test::PyFtpdServer::Options options;
            options.root = (scratch_.Path() / "root").string();
            pyftpd_ = std::make_unique<test::PyFtpdServer>(options);
            host_ = pyftpd_->Host();
            port_ = pyftpd_->Port();
            folder_ = pyftpd_->Root();
            kind_ = "pyftpdlib";
        }
    }

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    // The served folder on disk, writable by the server.
    const fs::path& Folder() const { return folder_; }
    // The same folder as the client names it; empty: the login folder.
    const std::string& RemoteDir() const { return remoteDir_; }
    const std::string& Kind() const { return kind_; }
    // A folder beside the served one, for the benchmark's own files.
    const fs::path& Scratch() const { return scratch_.Path(); }

private:
    TScratchFolder scratch_; // first: it outlives the server in it
    std::unique_ptr<test::VsftpdServer> vsftpd_;
    std::unique_ptr<test::PyFtpdServer> pyftpd_;
    std::string host_;
    int port_ = 0;
    fs::path folder_;
    std::string remoteDir_;
    std::string kind_;
};

// The line that says what is measured against; more is added at its end.
inline void PrintSetup(const TBenchServer& s, const TBenchOptions& options, const std::string& more = "")
{
    std::printf("# %s on %s:%d, %lld MiB file in %s, best of %d%s\n", s.Kind().c_str(), s.Host().c_str(), s.Port(),
                static_cast<long long>(options.Mib), s.Folder().c_str(), options.Rounds, more.c_str());
}

// The login every benchmark client uses.
constexpr const char* UserName = "anonymous";
constexpr const char* Password = "bench@example.invalid";

// Anonymous login in passive mode, in the served folder.
inline void ConnectClient(TIdFTP& ftp, const TBenchServer& s)
{
    ftp.SetHost(s.Host());
    ftp.SetPort(s.Port());
    ftp.SetUsername(UserName);
    ftp.SetPassword(Password);
    ftp.SetPassive(true);
    ftp.Connect();
    if (!s.RemoteDir().empty())
        ftp.ChangeRemoteDir(s.RemoteDir());
}

} // namespace vekftp::bench
