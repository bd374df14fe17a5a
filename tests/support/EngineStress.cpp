/*
 * Runs several engine objects from a loaded library against local FTP servers at once, one driver
 * thread for each engine, while an optional further thread cancels or aborts transfers at random.
 * RunEngineStress starts the servers, gives each the same source file, counts threads and
 * descriptors, runs the drivers, unloads the library and counts again. A driver repeats a cycle
 * from connect to disconnect; its steps go through TStressEngine::Run, which turns the engine's
 * callbacks into an outcome, and then through Judge, which sorts that outcome and adds it to the
 * shared result. The end has a fixed order: drivers joined, canceller joined, engines released,
 * library unloaded.
 */
#include "support/EngineStress.h"

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "listing/IdFTPList.h"
#include "platform/text/WideText.h"
#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"
#include "vekftp/IVekFTPBase.h"

namespace vekftp::test {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Used on /proc/self/task, with one entry for each thread, and /proc/self/fd, with one for each
// descriptor. Names that begin with a dot are left out, and -1 means the folder could not be
// opened. Opening the descriptor folder itself takes a descriptor: with 0, 1 and 2 open the loop
// counts 4 and the result is 3. The correction depends on the path being spelled exactly as below.
long CountEntries(const char* dir)
{
    DIR* d = ::opendir(dir);
    if (d == nullptr)
        return -1;
    long n = 0;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    return n - (std::string(dir) == "/proc/self/fd" ? 1 : 0); // the descriptor of this listing
}

// A line of the maps file ends with the path of the mapped file, so only the tail of each line is
// compared. The kernel shows the resolved path there; the caller must therefore pass a canonical
// one, as a path through a symbolic link would not match even while the library is loaded.
bool Mapped(const fs::path& library)
{
    std::ifstream maps("/proc/self/maps");
    const std::string name = library.string();
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0)
            return true;
    return false;
}

// A file any server may read, whichever user it runs as.
void WriteReadable(const fs::path& path, const std::string& bytes)
{
    WriteFile(path, bytes);
    // This replaces the mode instead of adding to it, so the file ends as 0644 whatever the umask
    // was.
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

enum class TOp { Connect, List, Download, Upload, Delete, Pwd, Disconnect };

const char* OpName(TOp op)
{
    switch (op) {
    case TOp::Connect: return "connect";
    case TOp::List: return "list";
    case TOp::Download: return "download";
    case TOp::Upload: return "upload";
    case TOp::Delete: return "delete";
    case TOp::Pwd: return "pwd";
    case TOp::Disconnect: return "disconnect";
    }
    // Reached only by a value that is none of the enumerators, since each of them has its case
    // above.
    return "?";
}

// A listing counts as a transfer because FTP sends it over a data connection too. Run sets
// transferRunning_ from this answer, so these three are the only operations the canceller can hit.
bool IsTransfer(TOp op)
{
    return op == TOp::List || op == TOp::Download || op == TOp::Upload;
}

// Where one server keeps what it serves: "/" on disk, and the writable folder both as the client
// names it and on disk.
struct TServerSide {
    const char* Name;
    std::string Host;
    int Port = 0;
    fs::path Root;
    std::string UploadDir;
    fs::path UploadDisk;
};

// Reported means that the report came and the engine then became idle, both in time. Hit means
// that a cancel was sent while the transfer counted as running, not that it had an effect: a
// download that ends just before the cancel has both Hit and Succeeded set.
struct TOutcome {
    bool Reported = false;
    bool Succeeded = false;
    bool Hit = false;
};

// One engine object and the host's view of it.
class TStressEngine {
public:
    TStressEngine(TEngineLibrary& library, const TServerSide& server, bool passive, int timeoutMs)
        : engine_(library.CreateEngine()), server_(server)
    {
        engine_->SetHost(W(server.Host));
        engine_->SetPort(server.Port);
        engine_->SetUsername(W("anonymous"));
        engine_->SetPassword(W("guest@example.invalid"));
        engine_->SetPassive(passive);
        engine_->SetTimeout(timeoutMs);
        engine_->SetOnSucceeded(MethodHandler<&TStressEngine::OnSucceeded>(this));
        engine_->SetOnFailed(MethodHandler<&TStressEngine::OnFailed>(this));
        engine_->SetOnCurrentDir(MethodHandler<&TStressEngine::OnCurrentDir>(this));
        engine_->SetOnDirListed(MethodHandler<&TStressEngine::OnDirListed>(this));
        engine_->SetOnLogSent(MethodHandler<&TStressEngine::OnLogSent>(this));
        engine_->SetOnLogReceived(MethodHandler<&TStressEngine::OnLogReceived>(this));
    }
    // An engine still busy (one that never reported) is given time to end before it goes, as its
    // worker reports here.
    ~TStressEngine()
    {
        // After a Run that reported, the engine is already idle and the loop is not entered. The
        // wait matters for an engine that Run gave up on.
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (!engine_->IsIdle() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        engine_->Release();
    }
    // The handlers set in the constructor hold this object's address, so it must stay where it was
    // built. This is also why RunEngineStress keeps the objects behind unique_ptr.
    TStressEngine(const TStressEngine&) = delete;
    TStressEngine& operator=(const TStressEngine&) = delete;

    IVekFTPBase& Engine() { return *engine_; }
    const TServerSide& Server() const { return server_; }
    const std::string& Dir() const { return dir_; }
    // The end of the protocol dialogue, for a report of what went wrong.
    std::string Dialogue() const
    {
        std::lock_guard<std::mutex> lock(logLock_);
        return log_;
    }
    // The names are kept as "\nsrc.bin\npub\n", so the search matches whole names only: "src.bin"
    // is not found in "\nmysrc.bin\n". Like Dir, this reads without a lock and is meant for the
    // driver thread once Run has returned.
    bool Listed(const std::string& name) const { return listed_.find("\n" + name + "\n") != std::string::npos; }

    // Starts the operation under the lock the canceller takes, so that a cancel aimed at it can
    // reach nothing later than its end; then waits for its report and for the engine to be idle.
    TOutcome Run(TOp op, const std::function<void()>& start, int waitMs)
    {
        {
            std::lock_guard<std::mutex> lock(opLock_);
            {
                // The old report is cleared before the start, because the engine's worker may
                // report before start returns; clearing later could wipe the new report and leave
                // Run waiting for nothing. The handlers take reportLock_ and not opLock_, so they
                // can get through while opLock_ is held here.
                std::lock_guard<std::mutex> report(reportLock_);
                reported_ = false;
                succeeded_ = false;
                dir_.clear();
                listed_.clear();
            }
            hit_ = false;
            try {
                start();
            } catch (...) {
                // A start that throws counts as reported, failed and not hit, which Judge records
                // as "failed, not cancelled". transferRunning_ needs no reset, as it is still
                // false from the end of the previous Run.
                return {true, false, false};
            }
            transferRunning_ = IsTransfer(op);
        }
        TOutcome outcome;
        {
            std::unique_lock<std::mutex> report(reportLock_);
            // The predicate is tested before the first wait, so a report that came early is not
            // missed, and a spurious wake-up does not end the wait.
            outcome.Reported =
                changed_.wait_for(report, std::chrono::milliseconds(waitMs), [this] { return reported_; });
            outcome.Succeeded = succeeded_;
        }
        // The report can come while the worker is still finishing, and the next operation must
        // find the engine idle. This wait has a deadline of its own, so with waitMs at 10000 a Run
        // may take about 20 seconds. An engine that is still busy then counts as not reported.
        const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        while (outcome.Reported && !engine_->IsIdle() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        outcome.Reported = outcome.Reported && engine_->IsIdle();
        // Until this lock is taken a cancel can still land, even after the report. Clearing the
        // flag and reading hit_ under one lock makes sure that a cancel CancelRunning has accepted
        // shows in this outcome and not in the next.
        std::lock_guard<std::mutex> lock(opLock_);
        transferRunning_ = false;
        outcome.Hit = hit_;
        return outcome;
    }

    // The canceller's call: cancel or abort the running transfer, if one runs.
    bool CancelRunning(bool abort)
    {
        // The lock is kept through the engine call, so Run cannot return and the driver cannot
        // start its next operation before the cancel is delivered.
        std::lock_guard<std::mutex> lock(opLock_);
        if (!transferRunning_)
            return false;
        hit_ = true;
        if (abort)
            engine_->Abort();
        else
            engine_->CancelTransfer();
        return true;
    }

private:
    // The abort's own report (on the canceller's thread) is not an operation's.
    void Report(std::int32_t code, bool succeeded)
    {
        // The aborted operation still owes a report with a code of its own, and Run goes on
        // waiting for that one. Taking rcAbort for it would end the wait too early.
        if (code == rcAbort)
            return;
        std::lock_guard<std::mutex> report(reportLock_);
        reported_ = true;
        succeeded_ = succeeded;
        changed_.notify_all();
    }
    void OnSucceeded(std::int32_t code) { Report(code, true); }
    void OnFailed(std::int32_t code) { Report(code, false); }
    void OnCurrentDir(BSTR path)
    {
        std::lock_guard<std::mutex> report(reportLock_);
        dir_ = WideToString(path);
    }
    void OnDirListed(TIdFTPListItems* items)
    {
        // The handler owns the list it is given and frees it on return, also if building the names
        // throws. The names are put together before the lock is taken, so it is held only for the
        // assignment.
        std::unique_ptr<TIdFTPListItems> owned(items);
        std::string names = "\n";
        for (std::size_t i = 0; i < owned->Count(); ++i)
            names += std::string(std::string_view(owned->Items(i)->FileName())) + "\n";
        std::lock_guard<std::mutex> report(reportLock_);
        listed_ = names;
    }

    void Log(const char* direction, const std::string& data)
    {
        // The log may grow to 3000 characters before it is cut back to its last 1500, so the text
        // is not shifted at each new line. At 3001 characters the first 1501 go.
        constexpr std::size_t kept = 1500;
        std::lock_guard<std::mutex> lock(logLock_);
        log_ += direction + data;
        if (log_.size() > 2 * kept)
            log_.erase(0, log_.size() - kept);
    }
    void OnLogSent(void*, const std::string&, const std::string& data) { Log("> ", data); }
    void OnLogReceived(void*, const std::string&, const std::string& data) { Log("< ", data); }

    IVekFTPBase* engine_;
    TServerSide server_;
    mutable std::mutex logLock_;
    std::string log_;
    // Guards transferRunning_ and hit_, which the driver and the canceller share. Where both are
    // held, opLock_ is taken before reportLock_; keep that order, or two threads can block each
    // other.
    std::mutex opLock_;
    bool transferRunning_ = false;
    bool hit_ = false;
    // Guards the four fields below the condition variable, which the engine's handlers fill and
    // Run resets and reads.
    std::mutex reportLock_;
    std::condition_variable changed_;
    bool reported_ = false;
    bool succeeded_ = false;
    std::string dir_;
    std::string listed_;
};

// One object serves all driver threads and the canceller. It keeps references to the options and
// the result, so both must outlive the threads, and while those run the result is changed only
// through Count.
class TStressRun {
public:
    TStressRun(const TStressOptions& options, TStressResult& result) : options_(options), result_(result) {}

    // One engine's cycles; it stops at an operation that never reported (the engine is stuck).
    void Drive(TStressEngine& e, int index, const fs::path& local)
    {
        const std::string source = Pattern(options_.FileSize, 0);
        // The source uses 0 and the uploads use index + 1, so engine 0 asks for pattern 1 and
        // engine 1 for pattern 2. The index in the file names below keeps engines that share a
        // server or the local folder from overwriting each other's files.
        const std::string upload = Pattern(options_.FileSize, static_cast<unsigned>(index) + 1);
        const fs::path uploadSource = local / ("up" + std::to_string(index) + ".src");
        const fs::path downloadTarget = local / ("down" + std::to_string(index) + ".bin");
        const std::string uploadName = "up" + std::to_string(index) + ".bin";
        const std::string remoteUpload = e.Server().UploadDir + "/" + uploadName;
        const fs::path uploadDisk = e.Server().UploadDisk / uploadName;
        WriteReadable(uploadSource, upload);
        IVekFTPBase& engine = e.Engine();
        for (int cycle = 0; cycle < options_.Cycles; ++cycle) {
            const std::string where = std::string(e.Server().Name) + " engine " + std::to_string(index) + " cycle " +
                                      std::to_string(cycle) + " ";
            // The data check runs only after a success; a failure passes true, so that Judge does
            // not call it wrong data. A null check means that success alone is enough.
            auto step = [&](TOp op, const std::function<void()>& start, const std::function<bool()>& right) {
                const TOutcome o = e.Run(op, start, options_.ReportWaitMs);
                return Judge(where + OpName(op), o, o.Succeeded && right ? right() : true, e);
            };
            // For connect, delete and disconnect, which the canceller cannot hit, so Fine is the
            // only good verdict and anything else ends this engine's cycles.
            auto must = [&](TOp op, const std::function<void()>& start) {
                return step(op, start, nullptr) == Verdict::Fine;
            };
            // After a transfer: the next command must get its own reply. A connection closed by a
            // cut, or by a failure the client could not bring back in step, is made again.
            auto inStep = [&](bool hit) {
                if (!engine.IsConnected()) {
                    if (hit)
                        Count([&] { ++result_.Dropped; });
                    if (!must(TOp::Connect, [&] { engine.StartConnect(); }))
                        return false;
                }
                // Drive never changes the directory, so the answer must be "/". A late reply to
                // the cut transfer, taken for this command's, would give something else and be
                // recorded as wrong data. Only a stuck engine stops the driver here.
                return step(
                           TOp::Pwd, [&] { engine.StartReadCurrentDir(); }, [&] { return e.Dir() == "/"; }) !=
                       Verdict::Stuck;
            };
            auto transfer = [&](TOp op, const std::function<void()>& start, const std::function<bool()>& right) {
                const Verdict v = step(op, start, right);
                return v != Verdict::Stuck && inStep(v == Verdict::HitFine || v == Verdict::HitFailed);
            };

            if (!must(TOp::Connect, [&] { engine.StartConnect(); }))
                return;
            if (!transfer(
                    TOp::List, [&] { engine.StartListDir(); }, [&] { return e.Listed("src.bin"); }))
                return;
            // Without the removal, the bytes of the previous cycle could pass for a good download.
            // The error code overload keeps a failed removal from throwing out of the thread.
            std::error_code ignored;
            fs::remove(downloadTarget, ignored);
            if (!transfer(
                    TOp::Download, [&] { engine.StartDownload(W("/src.bin"), W(downloadTarget.string()), true); },
                    [&] { return Same(ReadFile(downloadTarget), source, where + "download"); }))
                return;
            if (!transfer(
                    TOp::Upload, [&] { engine.StartUpload(W(uploadSource.string()), W(remoteUpload), false); },
                    [&] { return Same(ReadFile(uploadDisk), upload, where + "upload"); }))
                return;
            // A cut upload may or may not have left a file; one that is there must go.
            if (fs::exists(uploadDisk) && !must(TOp::Delete, [&] { engine.StartDeleteFile(W(remoteUpload)); }))
                return;
            if (!must(TOp::Disconnect, [&] { engine.StartDisconnect(); }))
                return;
        }
    }

    // The same seed gives the same sequence of engines and of abort or cancel, though not the same
    // moments in the transfers. The size of the vector is a divisor, so it must not be empty.
    // After done is set the loop may sleep once more, for CancelEveryMs at most.
    void Cancel(std::vector<std::unique_ptr<TStressEngine>>& engines, const std::atomic<bool>& done)
    {
        std::mt19937 random(options_.Seed);
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.CancelEveryMs));
            TStressEngine& e = *engines[random() % engines.size()];
            if (e.CancelRunning(random() % 2 == 0))
                Count([&] { ++result_.Cancels; });
        }
    }

private:
    // Equal bytes; otherwise where they part is kept for the report.
    bool Same(const std::string& got, const std::string& want, const std::string& what)
    {
        if (got == want)
            return true;
        // If one text is the start of the other, the loop stops at the shorter length: "abc"
        // against "abcde" gives 3. A mismatch leaves two entries in Unexpected, this one with the
        // position and Judge's with the dialogue.
        std::size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at])
            ++at;
        Count([&] {
            result_.Unexpected.push_back(what + ": " + std::to_string(got.size()) + " bytes where " +
                                         std::to_string(want.size()) + " were due, first difference at " +
                                         std::to_string(at));
        });
        return false;
    }

    enum class Verdict { Fine, HitFine, HitFailed, Unexpected, Stuck };

    // Not cancelled: succeeded with the right bytes. Cancelled: failed, or succeeded (the cancel came
    // after its end) with the right bytes. Anything else is unexpected.
    Verdict Judge(const std::string& what, const TOutcome& o, bool right, const TStressEngine& e)
    {
        Verdict v;
        std::string problem;
        // The order of the tests matters. Without a report the other fields say nothing, so that
        // case is first. Wrong data after a reported success comes before Hit, because a cancel
        // excuses a failure but not a false success.
        if (!o.Reported) {
            v = Verdict::Stuck;
            problem = "no report in time";
        } else if (o.Succeeded && !right) {
            v = Verdict::Unexpected;
            problem = o.Hit ? "cancelled, reported success with wrong data" : "wrong data";
        } else if (o.Hit) {
            v = o.Succeeded ? Verdict::HitFine : Verdict::HitFailed;
        } else if (o.Succeeded) {
            v = Verdict::Fine;
        } else {
            v = Verdict::Unexpected;
            problem = "failed, not cancelled";
        }
        Count([&] {
            ++result_.Operations;
            result_.Hit += o.Hit ? 1 : 0;
            result_.HitAndFailed += v == Verdict::HitFailed ? 1 : 0;
            if (!problem.empty())
                result_.Unexpected.push_back(what + ": " + problem + "; the dialogue ended:\n" + e.Dialogue());
        });
        return v;
    }

    // The change runs under the lock and must not call Count again, since std::mutex is not
    // recursive. Judge's change also takes the engine's logLock_ through Dialogue; the log
    // handlers take that lock alone, so the two cannot block each other.
    void Count(const std::function<void()>& change)
    {
        std::lock_guard<std::mutex> lock(resultLock_);
        change();
    }

    const TStressOptions& options_;
    TStressResult& result_;
    std::mutex resultLock_;
};

} // namespace

TStressResult RunEngineStress(const TStressOptions& options)
{
    TStressResult result;
    const TempFolder local;
    const std::string source = Pattern(options.FileSize, 0);

    std::unique_ptr<VsftpdServer> vsftpd;
    if (options.Vsftpd && VsftpdServer::SkipReason().empty())
        vsftpd = std::make_unique<VsftpdServer>();
    std::unique_ptr<PyFtpdServer> pyftpdlib;
    // pyftpdlib also steps in when vsftpd was not asked for or cannot run, so at least one server
    // is there and sides.size() below is not zero as a divisor.
    if (options.Pyftpdlib || !vsftpd)
        pyftpdlib = std::make_unique<PyFtpdServer>();
    std::vector<TServerSide> sides;
    if (vsftpd) {
        WriteReadable(fs::path(vsftpd->Root()) / "src.bin", source);
        sides.push_back(
            {"vsftpd", vsftpd->Host(), vsftpd->Port(), vsftpd->Root(), VsftpdServer::PubPath(), vsftpd->PubDir()});
    }
    if (pyftpdlib) {
        const fs::path root = pyftpdlib->Root();
        fs::create_directories(root / "pub");
        WriteReadable(root / "src.bin", source);
        sides.push_back({"pyftpdlib", pyftpdlib->Host(), pyftpdlib->Port(), root, "/pub", root / "pub"});
    }
    result.VsftpdUsed = vsftpd != nullptr;
    result.PyftpdlibUsed = pyftpdlib != nullptr;

    // A first thread made and ended here, so that helpers a runtime starts with the first thread
    // (a sanitizer's) are in both counts.
    std::thread([] {}).join();
    // Counted with the servers already running and the library not yet loaded. The servers live
    // until this function returns, so whatever they hold in this process at this point is in the
    // later counts as well.
    result.ThreadsBefore = CountEntries("/proc/self/task");
    result.FdsBefore = CountEntries("/proc/self/fd");
    const fs::path library = fs::canonical(options.LibraryPath);
    const auto start = Clock::now();
    {
        TEngineLibrary engines(library.string(), false);
        {
            // This inner block ends the engine objects, and so releases the engines, before the
            // library is asked whether it can unload.
            std::vector<std::unique_ptr<TStressEngine>> objects;
            // Engines take the servers in turn, and each fourth one (3, 7, 11) uses active mode.
            // With both servers in use those indices are odd, so the active engines all fall to
            // pyftpdlib, the second entry.
            for (int i = 0; i < options.Engines; ++i)
                objects.push_back(std::make_unique<TStressEngine>(
                    engines, sides[static_cast<std::size_t>(i) % sides.size()], i % 4 != 3, options.TimeoutMs));
            TStressRun run(options, result);
            std::atomic<bool> done{false};
            std::thread canceller;
            if (options.CancelEveryMs > 0)
                canceller = std::thread([&] { run.Cancel(objects, done); });
            std::vector<std::thread> drivers;
            // The index is captured by value, because the loop changes it while the new threads
            // are starting.
            for (int i = 0; i < options.Engines; ++i)
                drivers.emplace_back([&, i] { run.Drive(*objects[static_cast<std::size_t>(i)], i, local.Path()); });
            for (auto& t : drivers)
                t.join();
            // Set only after the drivers have ended, so cancels can come up to the last transfer.
            // The canceller picks from objects and must be joined before they go; without a cancel
            // interval it was never started and is not joinable.
            done = true;
            if (canceller.joinable())
                canceller.join();
        }
        // A library whose code still runs on some thread must stay.
        result.CanUnload = engines.WaitCanUnload(30000);
        if (!result.CanUnload)
            throw std::runtime_error("the engine library could not unload: " + DescribeStress(options, result));
        engines.Unload();
    }
    // The time covers loading the library, the cycles and the unloading, but not the start of the
    // servers.
    result.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.Unmapped = !Mapped(library);
    result.ThreadsAfter = CountEntries("/proc/self/task");
    result.FdsAfter = CountEntries("/proc/self/fd");
    return result;
}

std::string DescribeStress(const TStressOptions& options, const TStressResult& result)
{
    std::ostringstream out;
    const char* servers = result.VsftpdUsed && result.PyftpdlibUsed ? "vsftpd and pyftpdlib"
                          : result.VsftpdUsed                       ? "vsftpd"
                                                                    : "pyftpdlib";
    // Cancels can be larger than Hit, as one transfer may be cancelled several times but counts as
    // hit once. HitAndFailed is a part of Hit: "40 cancelled (37 failed)" leaves 3 that ended in
    // some other way, such as finishing before the cancel.
    out << options.Engines << " engines (" << servers << "), " << options.Cycles << " cycles, a cancel every "
        << options.CancelEveryMs << " ms: " << result.Operations << " operations, " << result.Cancels << " cancels, "
        << result.Hit << " cancelled (" << result.HitAndFailed << " failed), " << result.Dropped << " dropped, "
        << result.Unexpected.size() << " unexpected; threads " << result.ThreadsBefore << " -> " << result.ThreadsAfter
        << ", descriptors " << result.FdsBefore << " -> " << result.FdsAfter << "; library "
        << (result.Unmapped ? "unmapped" : "still mapped") << "; ";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", result.Seconds);
    out << seconds;
    return out.str();
}

} // namespace vekftp::test
