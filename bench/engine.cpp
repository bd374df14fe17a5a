// Transfer throughput through the engine interface: a download and an upload of one large file by
// an engine object loaded as a host loads it, with the engine's own defaults (1024-byte socket
// buffers) and a host progress handler that counts, beside the same transfers made directly with
// TIdFTP in the same process. vsftpd serves a tmpfs folder; without root pyftpdlib stands in.
//
//   engine [--quick] [--mib N] [--rounds N] [--library PATH]
//
// Each figure is the best of the rounds, in MB/s (10^6 bytes per second), with the CPU time this
// process spent on the transfer (user and system, all threads; the least of the rounds), which a
// loaded machine disturbs far less than the wall clock. The ratios are engine over client. Every
// transfer starts with no copy left by another, so they all meet the same conditions.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/IdFTP.h"
#include "platform/text/WideText.h"
#include "support/ServerLaunchers.h"
#include "vekftp/IVekFTPBase.h"

using namespace vekftp;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* FileName = "big.bin";

double CpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One timed transfer: its speed and the CPU time it cost.
struct TFigure {
    double MBps = 0;
    double Cpu = 0;
};

// The speed and CPU time since start/cpuStart for bytes moved.
TFigure FigureSince(std::int64_t bytes, Clock::time_point start, double cpuStart)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0, CpuSeconds() - cpuStart};
}

// Keeps the best speed and the least CPU time.
void KeepBest(TFigure& best, const TFigure& figure, bool first)
{
    best.MBps = std::max(best.MBps, figure.MBps);
    best.Cpu = first ? figure.Cpu : std::min(best.Cpu, figure.Cpu);
}

std::int64_t FileSize(const fs::path& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

// Checks the stored copy, then removes it: every transfer meets the same free memory, and the
// file system's time for removing a full-size file falls outside the measurements.
void CheckSizeAndRemove(const fs::path& path, std::int64_t size, const char* what)
{
    if (FileSize(path) != size)
        throw std::runtime_error(std::string(what) + " stored " + std::to_string(FileSize(path)) + " bytes");
    fs::remove(path);
}

void WriteTestFile(const fs::path& path, std::int64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.string());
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
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
            throw std::runtime_error("short write to " + path.string());
        done += static_cast<std::int64_t>(n);
    }
    ::close(fd);
}

// The server under test: its port, the served folder on disk and the same folder as a client
// names it. Its temporary folders go to tmpfs, so the disk stays out of the figures.
struct TServer {
    std::unique_ptr<test::VsftpdServer> vsftpd;
    std::unique_ptr<test::PyFtpdServer> pyftpd;
    int Port = 0;
    fs::path Folder;
    std::string RemoteDir;
    std::string Kind;
};

void StartServer(TServer& s)
{
    if (fs::is_directory("/dev/shm"))
        ::setenv("TMPDIR", "/dev/shm", 1);
    if (test::VsftpdServer::SkipReason().empty()) {
        s.vsftpd = std::make_unique<test::VsftpdServer>();
        s.Port = s.vsftpd->Port();
        s.Folder = s.vsftpd->PubDir();
        s.RemoteDir = test::VsftpdServer::PubPath().substr(1);
        s.Kind = "vsftpd";
    } else {
        std::printf("# %s; pyftpdlib serves instead\n", test::VsftpdServer::SkipReason().c_str());
        s.pyftpd = std::make_unique<test::PyFtpdServer>();
        s.Port = s.pyftpd->Port();
        s.Folder = s.pyftpd->Root();
        s.Kind = "pyftpdlib";
    }
}

// --- the client level ---

void ConnectClient(TIdFTP& ftp, const TServer& s)
{
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(s.Port);
    ftp.SetUsername("anonymous");
    ftp.SetPassword("bench@example.invalid");
    ftp.SetPassive(true);
    ftp.Connect();
    if (!s.RemoteDir.empty())
        ftp.ChangeRemoteDir(s.RemoteDir);
}

TFigure ClientDownload(const TServer& s, const fs::path& local, std::int64_t size)
{
    TIdFTP ftp;
    ConnectClient(ftp, s);
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    ftp.DownloadToFile(FileName, local.string(), true, false);
    const TFigure figure = FigureSince(size, start, cpu);
    CheckSizeAndRemove(local, size, "the client's download");
    return figure;
}

TFigure ClientUpload(const TServer& s, const fs::path& source, std::int64_t size)
{
    TIdFTP ftp;
    ConnectClient(ftp, s);
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    ftp.UploadFromFile(source.string(), "client-up.bin", false);
    const TFigure figure = FigureSince(size, start, cpu);
    CheckSizeAndRemove(s.Folder / "client-up.bin", size, "the client's upload");
    return figure;
}

// --- the engine, as a host drives it ---

class TEngineHost {
public:
    explicit TEngineHost(const std::string& libraryPath)
    {
        library_ = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr)
            throw std::runtime_error("cannot load " + libraryPath + ": " + ::dlerror());
        auto getClassObject = reinterpret_cast<TDllGetClassObject>(::dlsym(library_, "DllGetClassObject"));
        IClassFactory* factory = nullptr;
        if (getClassObject == nullptr ||
            FAILED(getClassObject(CLSID_VekFTPBase, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
            throw std::runtime_error(libraryPath + " serves no engine class");
        const HRESULT hr = factory->CreateInstance(nullptr, IID_IVekFTPBase, reinterpret_cast<void**>(&engine_));
        factory->Release();
        if (FAILED(hr) || engine_ == nullptr)
            throw std::runtime_error("no engine object");
        engine_->SetOnSucceeded(MethodHandler<&TEngineHost::Succeeded>(this));
        engine_->SetOnFailed(MethodHandler<&TEngineHost::Failed>(this));
        engine_->SetOnWork(MethodHandler<&TEngineHost::Work>(this));
    }
    ~TEngineHost()
    {
        if (engine_ != nullptr)
            engine_->Release();
    }
    TEngineHost(const TEngineHost&) = delete;
    TEngineHost& operator=(const TEngineHost&) = delete;

    IVekFTPBase& Engine() { return *engine_; }

    void Connect(const TServer& s)
    {
        engine_->SetHost(TBStr("127.0.0.1").Get());
        engine_->SetPort(s.Port);
        engine_->SetUsername(TBStr("anonymous").Get());
        engine_->SetPassword(TBStr("bench@example.invalid").Get());
        engine_->SetPassive(true);
        Run("connect", [&] { engine_->StartConnect(); });
        if (!s.RemoteDir.empty()) {
            const TBStr dir(s.RemoteDir);
            Run("change folder", [&] { engine_->StartChangeDir(dir.Get()); });
        }
    }

    // Starts an operation and waits until the engine is idle again; raises unless it succeeded.
    void Run(const char* what, const std::function<void()>& start)
    {
        {
            std::lock_guard lock(mutex_);
            succeeded_ = failed_ = false;
        }
        counted_ = 0;
        start();
        // The report wakes this thread; the engine turns idle just after it, so only then is it
        // asked often. A host that woke every millisecond throughout would tax the transfer.
        std::unique_lock lock(mutex_);
        while (!engine_->IsIdle())
            changed_.wait_for(lock, std::chrono::milliseconds(succeeded_ || failed_ ? 1 : 100));
        if (failed_ || !succeeded_)
            throw std::runtime_error(std::string("the engine's ") + what + " failed");
    }

    // What the progress handler counted during the last operation.
    std::int64_t Counted() const { return counted_.load(); }

private:
    void Succeeded(std::int32_t)
    {
        std::lock_guard lock(mutex_);
        succeeded_ = true;
        changed_.notify_all();
    }
    void Failed(std::int32_t)
    {
        std::lock_guard lock(mutex_);
        failed_ = true;
        changed_.notify_all();
    }
    void Work(void*, std::int32_t, std::int64_t count) { counted_.store(count, std::memory_order_relaxed); }

    void* library_ = nullptr;  // stays loaded: the process ends soon after
    IVekFTPBase* engine_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool succeeded_ = false;
    bool failed_ = false;
    std::atomic<std::int64_t> counted_{0};
};

void CheckCounted(const TEngineHost& host, std::int64_t size, const char* what)
{
    if (host.Counted() != size)
        throw std::runtime_error(std::string("the progress handler counted ") + std::to_string(host.Counted()) +
                                 " bytes of the engine's " + what);
}

TFigure EngineDownload(const std::string& library, const TServer& s, const fs::path& local, std::int64_t size)
{
    TEngineHost host(library);
    host.Connect(s);
    const TBStr remote(FileName), target(local.string());
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    host.Run("download", [&] { host.Engine().StartDownload(remote.Get(), target.Get(), true); });
    const TFigure figure = FigureSince(size, start, cpu);
    CheckSizeAndRemove(local, size, "the engine's download");
    CheckCounted(host, size, "download");
    return figure;
}

TFigure EngineUpload(const std::string& library, const TServer& s, const fs::path& source, std::int64_t size)
{
    TEngineHost host(library);
    host.Connect(s);
    const TBStr local(source.string()), remote("engine-up.bin");
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    host.Run("upload", [&] { host.Engine().StartUpload(local.Get(), remote.Get(), false); });
    const TFigure figure = FigureSince(size, start, cpu);
    CheckSizeAndRemove(s.Folder / "engine-up.bin", size, "the engine's upload");
    CheckCounted(host, size, "upload");
    return figure;
}

// The build puts the library in the build root, one folder above this program.
std::string DefaultLibrary()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "libvekftpengine.so";
    return (fs::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path().parent_path() /
            "libvekftpengine.so")
        .string();
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    std::int64_t mib = 1024;
    int rounds = 3;
    std::string library = DefaultLibrary();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick")
            quick = true;
        else if (a == "--mib" && i + 1 < argc)
            mib = std::atoll(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (a == "--library" && i + 1 < argc)
            library = argv[++i];
        else {
            std::fprintf(stderr, "usage: engine [--quick] [--mib N] [--rounds N] [--library PATH]\n");
            return 2;
        }
    }
    if (quick) {
        mib = 4;
        rounds = 1;
    }
    const std::int64_t size = mib * 1024 * 1024;

    try {
        TServer server;
        StartServer(server);
        const fs::path file = server.Folder / FileName;
        WriteTestFile(file, size);
        const fs::path local = server.Folder.parent_path() / "downloaded.bin";
        std::printf("# %s on 127.0.0.1:%d, %lld MiB file in %s, best of %d, engine %s\n", server.Kind.c_str(),
                    server.Port, static_cast<long long>(mib), server.Folder.c_str(), rounds, library.c_str());

        // The rounds interleave the four measurements so that all of them meet the same load.
        TFigure clientDown, engineDown, clientUp, engineUp;
        for (int round = 0; round < rounds; ++round) {
            const bool first = round == 0;
            KeepBest(clientDown, ClientDownload(server, local, size), first);
            KeepBest(engineDown, EngineDownload(library, server, local, size), first);
            KeepBest(clientUp, ClientUpload(server, file, size), first);
            KeepBest(engineUp, EngineUpload(library, server, file, size), first);
        }
        const auto print = [](const char* what, const TFigure& f) {
            std::printf("%s MB/s: %.1f (cpu %.3f s)\n", what, f.MBps, f.Cpu);
        };
        print("client download", clientDown);
        print("engine download", engineDown);
        print("client upload", clientUp);
        print("engine upload", engineUp);
        std::printf("engine/client download: %.3f\n", clientDown.MBps > 0 ? engineDown.MBps / clientDown.MBps : 0);
        std::printf("engine/client upload: %.3f\n", clientUp.MBps > 0 ? engineUp.MBps / clientUp.MBps : 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "engine: %s\n", e.what());
        return 1;
    }
    return 0;
}
