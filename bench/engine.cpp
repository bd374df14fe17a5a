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
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "client/IdFTP.h"
#include "platform/text/WideText.h"
#include "vekftp/IVekFTPBase.h"

using namespace vekftp;
using namespace vekftp::bench;

namespace {

constexpr const char* FileName = "big.bin";

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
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
    return {MBps(bytes, SecondsSince(start)), CpuSeconds() - cpuStart};
}

// Keeps the best speed and the least CPU time.
void KeepBest(TFigure& best, const TFigure& figure, bool first)
{
    best.MBps = std::max(best.MBps, figure.MBps);
    best.Cpu = first ? figure.Cpu : std::min(best.Cpu, figure.Cpu);
}

// Checks the stored copy, then removes it: every transfer meets the same free memory, and the
// file system's time for removing a full-size file falls outside the measurements.
void CheckSizeAndRemove(const fs::path& path, std::int64_t size, const char* what)
{
    if (FileSize(path) != size)
        throw std::runtime_error(std::string(what) + " stored " + std::to_string(FileSize(path)) + " bytes");
    fs::remove(path);
}

// --- the client level ---

TFigure ClientDownload(const TBenchServer& s, const fs::path& local, std::int64_t size)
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

TFigure ClientUpload(const TBenchServer& s, const fs::path& source, std::int64_t size)
{
    TIdFTP ftp;
    ConnectClient(ftp, s);
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    ftp.UploadFromFile(source.string(), "client-up.bin", false);
    const TFigure figure = FigureSince(size, start, cpu);
    CheckSizeAndRemove(s.Folder() / "client-up.bin", size, "the client's upload");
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

    void Connect(const TBenchServer& s)
    {
        engine_->SetHost(TBStr(s.Host()).Get());
        engine_->SetPort(s.Port());
        engine_->SetUsername(TBStr(UserName).Get());
        engine_->SetPassword(TBStr(Password).Get());
        engine_->SetPassive(true);
        Run("connect", [&] { engine_->StartConnect(); });
        if (!s.RemoteDir().empty()) {
            const TBStr dir(s.RemoteDir());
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

    void* library_ = nullptr; // stays loaded: the process ends soon after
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

TFigure EngineDownload(const std::string& library, const TBenchServer& s, const fs::path& local, std::int64_t size)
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

TFigure EngineUpload(const std::string& library, const TBenchServer& s, const fs::path& source, std::int64_t size)
{
    TEngineHost host(library);
    host.Connect(s);
    const TBStr local(source.string()), remote("engine-up.bin");
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    host.Run("upload", [&] { host.Engine().StartUpload(local.Get(), remote.Get(), false); });
    const TFigure figure = FigureSince(size, start, cpu);
    CheckSizeAndRemove(s.Folder() / "engine-up.bin", size, "the engine's upload");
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
    TBenchOptions options;
    options.Rounds = 3;
    options.Own = DefaultLibrary();
    if (!ParseOptions(argc, argv, "engine", "--library", "PATH", options))
        return 2;
    const std::int64_t size = options.Bytes();
    const std::string& library = options.Own;

    try {
        const TBenchServer server;
        const fs::path file = server.Folder() / FileName;
        WriteTestFile(file, size);
        const fs::path local = server.Scratch() / "downloaded.bin";
        PrintSetup(server, options, ", engine " + library);

        // The rounds interleave the four measurements so that all of them meet the same load.
        TFigure clientDown, engineDown, clientUp, engineUp;
        for (int round = 0; round < options.Rounds; ++round) {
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
