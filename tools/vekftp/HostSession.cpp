/*
 * Makes blocking operations out of an engine that works asynchronously. Run clears the last
 * results, starts one operation, polls until the engine is idle and turns what the handlers
 * reported into a plain return, EHostFailure or EHostCancelled. Handlers store results under
 * mutex_; the caller fetches them after Run returns and before the next Run clears them. The bars,
 * notes and log lines share standard error through outputLock_, and where both locks are held
 * mutex_ is taken first. Cancel signals are collected by polling, so they have to be blocked
 * beforehand.
 */
#include "HostSession.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "HostText.h"
#include "client/IdReplyFTP.h"

namespace vekftp::host {

namespace {

// Two milliseconds, which is about how late Run may notice that the engine is done. It must stay
// below one second, as TakeInterrupt puts it in the nanosecond field alone.
constexpr long IdlePollNanoseconds = 2'000'000;
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

// Divides by 1024 until the value is below it or the last unit is reached: 1536 gives "1.5 KiB",
// 1023 gives "1023 B". The limit of 4 is the last index of units.
std::string SizeText(double bytes)
{
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

// Rounds to the nearest second first, so that minutes and seconds agree: 89.6 becomes 90 and
// prints "1:30", while 3725 prints "1:02:05".
std::string DurationText(double seconds)
{
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// A cancel signal, waited for up to one poll interval; 0 when none came.
int TakeInterrupt(long nanoseconds)
{
    const sigset_t set = CancelSignals();
    const timespec wait{0, nanoseconds};
    // Returns the signal's number, or -1 when the time runs out. A signal that is not blocked
    // would take its usual action instead of waiting to be collected here.
    const int taken = sigtimedwait(&set, nullptr, &wait);
    return taken > 0 ? taken : 0;
}

} // namespace

// The one list of signals that cancel. A signal added here must also be blocked before the session
// polls for it.
sigset_t CancelSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, signal);
    return set;
}

// --- progress ---

// The label may be a server's name.
TProgressBar::TProgressBar(std::mutex& outputLock, const std::string& label, std::int64_t expected)
    : outputLock_(outputLock), label_(EscapeControls(label)), expected_(expected),
      started_(std::chrono::steady_clock::now())
{
}

void TProgressBar::Begin(std::int64_t total)
{
    // The engine may not know the size; the size expected by the caller then stands in. If that is
    // not positive either, Draw shows a byte count without a bar.
    total_ = total > 0 ? total : expected_;
    done_ = 0;
    started_ = std::chrono::steady_clock::now();
    Draw(true);
}

void TProgressBar::Update(std::int64_t done)
{
    done_ = done;
    Draw(false);
}

void TProgressBar::Finish()
{
    // Nothing on the screen means no line to end, and a second call does nothing.
    if (!drawn_)
        return;
    Draw(true);
    // Taken after Draw has returned, because Draw locks the same mutex and it is not recursive.
    std::lock_guard lock(outputLock_);
    if (drawn_)
        std::fputc('\n', stderr);
    drawn_ = false;
}

// Unforced calls within 100 ms of the last drawing are dropped, so frequent progress reports do
// not flood the terminal. The forced calls show the start and the final state.
void TProgressBar::Draw(bool force)
{
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < ProgressInterval)
        return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double rate = seconds > 0 ? double(done_) / seconds : 0;
    std::string line = "\r" + label_ + " ";
    if (total_ > 0) {
        constexpr std::size_t width = 30;
        // Keeps the bar within its width: with done_ above total_, width - filled would wrap
        // around to a huge count. For 250 of 1000 bytes, 250 * 30 / 1000 fills 7 of the 30 places
        // and shows 25%.
        const std::int64_t shown = std::clamp<std::int64_t>(done_, 0, total_);
        const auto filled = static_cast<std::size_t>(shown * width / total_);
        line += '[';
        line.append(filled, '#');
        line.append(width - filled, '.');
        line += "] ";
        line += std::to_string(shown * 100 / total_);
        line += "% " + SizeText(double(done_)) + " of " + SizeText(double(total_));
    } else {
        line += SizeText(double(done_));
    }
    if (rate > 0) {
        line += "  " + SizeText(rate) + "/s";
        // At 125 bytes a second with 750 bytes to go this gives 6 seconds, shown as "0:06 left". A
        // rate of zero has been excluded, so the division is defined.
        if (total_ > done_)
            line += "  " + DurationText(double(total_ - done_) / rate) + " left";
    }
    // Erases the rest of the line; a shorter text would otherwise leave the end of the previous
    // one visible.
    line += "\033[K";
    std::lock_guard lock(outputLock_);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

// --- the session ---

THostSession::THostSession(IVekFTPBase& engine, const THostOptions& options)
    : engine_(engine), options_(options), formInt_(THostFormInt::Create()),
      progressWanted_(!options.Quiet && isatty(STDERR_FILENO) == 1)
{
    // Progress is wanted when standard error is a terminal and -q is absent, so redirected output
    // gets no bars.
    Configure();
}

THostSession::~THostSession()
{
    // The handlers point at this session; an idle engine calls none of them, but it must not
    // keep them past the session.
    if (engine_.IsIdle()) {
        engine_.SetOnSucceeded({});
        engine_.SetOnFailed({});
        engine_.SetOnCurrentDir({});
        engine_.SetOnDirListed({});
        engine_.SetOnWorkBegin({});
        engine_.SetOnWork({});
        engine_.SetOnWorkEnd({});
        engine_.SetOnLogReceived({});
        engine_.SetOnLogSent({});
        engine_.SetOnLogStatus({});
        engine_.SetOnResumeSupport({});
        engine_.SetFormInt(nullptr);
    }
    // Gives up the session's own reference, after the engine has been told to let go of the
    // object.
    formInt_->Release();
}

void THostSession::Configure()
{
    const THostOptions& o = options_;
    engine_.SetHost(TWide(o.Url.Server.Host));
    engine_.SetPort(o.Url.Server.Port);
    engine_.SetUsername(TWide(o.User));
    engine_.SetPassword(TWide(o.Password));
    engine_.SetPassive(!o.Active);
    // Without the option the engine keeps its own time-out.
    if (o.Timeout)
        engine_.SetTimeout(*o.Timeout);
    engine_.SetTransferType(o.Ascii ? TransferTypeASCII : TransferTypeBinary);
    if (o.ProxyType) {
        engine_.SetProxyType(*o.ProxyType);
        // ParseCommandLine accepts proxy type 1 without a host, so the host may be missing here.
        if (o.Proxy) {
            engine_.SetProxyHost(TWide(o.Proxy->Host));
            engine_.SetProxyPort(o.Proxy->Port);
        }
        engine_.SetProxyUsername(TWide(o.ProxyUser));
        engine_.SetProxyPassword(TWide(o.ProxyPass));
    }
    if (o.SocksVersion) {
        engine_.SetSocksVersion(*o.SocksVersion);
        // Read without a test because ParseCommandLine refuses a SOCKS version that has no host.
        engine_.SetSocksHost(TWide(o.Socks->Host));
        engine_.SetSocksPort(o.Socks->Port);
        // A SOCKS password takes effect only together with a user; without one no authentication
        // is set.
        if (o.SocksUser) {
            engine_.SetSocksAuthentication(SocksAuthUsernamePassword);
            engine_.SetSocksUsername(TWide(*o.SocksUser));
            engine_.SetSocksPassword(TWide(o.SocksPass));
        }
    }

    engine_.SetOnSucceeded(MethodHandler<&THostSession::Succeeded>(this));
    engine_.SetOnFailed(MethodHandler<&THostSession::Failed>(this));
    engine_.SetOnCurrentDir(MethodHandler<&THostSession::CurrentDir>(this));
    engine_.SetOnDirListed(MethodHandler<&THostSession::DirListed>(this));
    engine_.SetOnWorkBegin(MethodHandler<&THostSession::WorkBegin>(this));
    engine_.SetOnWork(MethodHandler<&THostSession::Work>(this));
    engine_.SetOnWorkEnd(MethodHandler<&THostSession::WorkEnd>(this));
    engine_.SetOnResumeSupport(MethodHandler<&THostSession::ResumeSupport>(this));
    formInt_->Ascii = o.Ascii;
    engine_.SetFormInt(formInt_);
    // Always: they tell whether the server answered during an operation, and why one failed.
    engine_.SetOnLogReceived(MethodHandler<&THostSession::LogReceived>(this));
    engine_.SetOnLogStatus(MethodHandler<&THostSession::LogStatus>(this));
    if (o.Log)
        engine_.SetOnLogSent(MethodHandler<&THostSession::LogSent>(this));
}

// Code is the failure reported when the engine gives none of its own: start threw, or the engine
// went idle without reporting success or failure. A cancel outranks the outcome, even if the
// operation finished in the meantime.
void THostSession::Run(std::int32_t code, const std::function<void()>& start)
{
    {
        // Cleared before start, since handlers may report as soon as the operation runs.
        std::lock_guard lock(mutex_);
        succeeded_ = false;
        failed_ = false;
        failedCode_ = 0;
        replied_ = false;
        failureReason_.clear();
        bytes_ = 0;
        listing_.reset();
        currentDir_.clear();
        // The label is used once: ShowProgressFor must be called before each Run that should have
        // a bar.
        if (progressWanted_ && !progressLabel_.empty())
            progress_ = std::make_unique<TProgressBar>(outputLock_, progressLabel_, progressTotal_);
        progressLabel_.clear();
        progressTotal_ = 0;
    }
    try {
        start();
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        progress_.reset();
        throw EHostFailure(code, e.what());
    }
    const bool interrupted = AwaitIdle();
    std::unique_lock lock(mutex_);
    if (progress_) {
        progress_->Finish();
        progress_.reset();
    }
    if (interrupted) {
        lock.unlock();
        throw EHostCancelled(CancelledStatus());
    }
    if (failed_ || !succeeded_) {
        const std::int32_t reported = failed_ ? failedCode_ : code;
        std::string reason = failureReason_;
        // A reply from before this operation would only mislead.
        const bool replied = replied_;
        // Released before the engine is asked for its reply, so that mutex_ is not held across
        // that call.
        lock.unlock();
        if (reason.empty() && replied)
            reason = RefusalText();
        throw EHostFailure(reported, reason);
    }
}

// The first signal asks the engine to stop and goes on waiting; a second one during the same wait
// ends the process. Returns whether a signal came.
bool THostSession::AwaitIdle()
{
    bool interrupted = false;
    while (!engine_.IsIdle()) {
        const int signal = TakeInterrupt(IdlePollNanoseconds);
        if (signal == 0)
            continue;
        if (interrupted) {
            // A second Ctrl-C does not wait for the server.
            Note("vekftp: stopped");
            // Follows the shell's convention: SIGINT is 2 and gives 130, SIGTERM is 15 and gives
            // 143. _Exit runs no destructors, so nothing can block on the operation still running.
            std::_Exit(128 + signal);
        }
        interrupted = true;
        // The first signal is kept, even if CancelRequested collected it earlier.
        if (cancelSignal_ == 0)
            cancelSignal_ = signal;
        // The stop flag ends the walks, the cancel request every wait of the operation; the
        // engine then reports, with the connection in step for the QUIT or closed.
        engine_.SetStop(true);
        engine_.CancelTransfer();
        Note("cancelling...");
    }
    return interrupted;
}

// For checks between operations: does not wait, and once a signal has been taken the answer stays
// true.
bool THostSession::CancelRequested()
{
    if (cancelSignal_ == 0)
        cancelSignal_ = TakeInterrupt(0);
    return cancelSignal_ != 0;
}

void THostSession::Connect()
{
    // Set before the attempt, so that Disconnect also tidies up after a connect that failed
    // half-way; IsConnected then decides whether a QUIT is sent.
    connected_ = true;
    Run(rcConnect, [this] { engine_.StartConnect(); });
}

void THostSession::Disconnect()
{
    if (!connected_)
        return;
    // A cancelled walk leaves the stop flag up; the QUIT is no walk.
    engine_.SetStop(false);
    // A failing QUIT is swallowed, so it cannot replace the outcome of the work before it. This
    // Run also clears the listing and current folder, which must be taken earlier.
    try {
        if (engine_.IsConnected())
            Run(rcDisconnect, [this] { engine_.StartDisconnect(); });
    } catch (const std::exception&) {
    }
    connected_ = false;
}

// The code and all text lines joined by blanks, such as "550 No such file"; empty when there is no
// reply.
std::string THostSession::LastReplyText()
{
    TIdReplyFTP* reply = engine_.GetLastReply();
    if (reply == nullptr || reply->Code().empty())
        return {};
    std::string text = reply->Code();
    for (const auto& line : reply->Text())
        text += " " + line.Text;
    return text;
}

// For failures thrown by direct calls. If message is just the text of a refusing reply, the
// version with the code replaces it: "No such file" becomes "550 No such file". Any other message
// has its own cause and is kept.
std::string THostSession::SyncFailureText(const std::string& message)
{
    TIdReplyFTP* reply = engine_.GetLastReply();
    if (reply == nullptr || LastReplyCode() < 300)
        return message;
    std::string lines;
    for (const auto& line : reply->Text())
        lines += (lines.empty() ? "" : "\r\n") + line.Text;
    return lines == message ? RefusalText() : message;
}

std::string THostSession::RefusalText()
{
    // A code below 300 reports no refusal, so a last reply of 226 gives no reason for the failure.
    return LastReplyCode() >= 300 ? LastReplyText() : std::string();
}

int THostSession::LastReplyCode()
{
    TIdReplyFTP* reply = engine_.GetLastReply();
    // Zero stands for no reply, which the tests against 300 treat like a reply that refuses
    // nothing.
    if (reply == nullptr || reply->Code().empty())
        return 0;
    return std::atoi(reply->Code().c_str());
}

std::vector<std::string> THostSession::LastReplyLines()
{
    TIdReplyFTP* reply = engine_.GetLastReply();
    if (reply == nullptr || reply->Code().empty())
        return {};
    std::vector<std::string> lines;
    for (const auto& line : reply->GetReplyLines())
        lines.push_back(line.Text);
    return lines;
}

// Stores the label for the next Run; ShowFileProgress, by contrast, changes the bar at once, for a
// file within a running operation.
void THostSession::ShowProgressFor(const std::string& label, std::int64_t total)
{
    std::lock_guard lock(mutex_);
    progressLabel_ = label;
    progressTotal_ = total;
}

void THostSession::ShowFileProgress(const std::string& label, std::int64_t expected)
{
    std::lock_guard lock(mutex_);
    // Ends the old bar's line before the new one starts, so the two do not overwrite each other.
    if (progress_)
        progress_->Finish();
    progress_.reset();
    if (progressWanted_)
        progress_ = std::make_unique<TProgressBar>(outputLock_, label, expected);
}

void THostSession::SetOnTransferEnd(std::function<void(std::int64_t, double)> hook)
{
    std::lock_guard lock(mutex_);
    onTransferEnd_ = std::move(hook);
}

bool THostSession::ResumeSupported()
{
    std::lock_guard lock(mutex_);
    return resumeSupported_;
}

std::int64_t THostSession::TransferredBytes()
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

// Hands ownership to the caller; a second call gives null until another listing arrives.
std::unique_ptr<TIdFTPListItems> THostSession::TakeListing()
{
    std::lock_guard lock(mutex_);
    return std::move(listing_);
}

std::string THostSession::TakeCurrentDir()
{
    std::lock_guard lock(mutex_);
    return std::move(currentDir_);
}

void THostSession::Note(const std::string& text)
{
    if (options_.Quiet)
        return;
    // The names in a note may be the server's.
    const std::string shown = EscapeControls(text);
    std::lock_guard lock(outputLock_);
    std::fprintf(stderr, "%s\n", shown.c_str());
}

// --- handlers ---

void THostSession::Succeeded(std::int32_t)
{
    std::lock_guard lock(mutex_);
    succeeded_ = true;
}

void THostSession::Failed(std::int32_t code)
{
    std::lock_guard lock(mutex_);
    // The first failure is the one that says what went wrong.
    if (!failed_) {
        // Success and failure are stored separately, and in Run a failure outweighs a success
        // report.
        failed_ = true;
        failedCode_ = code;
    }
}

void THostSession::CurrentDir(BSTR path)
{
    std::lock_guard lock(mutex_);
    currentDir_ = FromWide(path);
}

void THostSession::DirListed(TIdFTPListItems* items)
{
    std::lock_guard lock(mutex_);
    // The session takes ownership of items and frees a listing that nobody took.
    listing_.reset(items);
}

void THostSession::WorkBegin(void*, std::int32_t, std::int64_t total)
{
    std::lock_guard lock(mutex_);
    bytes_ = 0;
    transferStart_ = std::chrono::steady_clock::now();
    if (progress_)
        progress_->Begin(total);
}

void THostSession::Work(void*, std::int32_t, std::int64_t count)
{
    std::lock_guard lock(mutex_);
    // Count is the running total, so it replaces the old value and is not added.
    bytes_ = count;
    if (progress_)
        progress_->Update(count);
}

// The values are copied under the lock and the hook is called after it is released, so the hook
// may use methods such as TransferredBytes, which lock the same mutex.
void THostSession::WorkEnd(void*, std::int32_t)
{
    std::function<void(std::int64_t, double)> hook;
    std::int64_t bytes;
    double seconds;
    {
        std::lock_guard lock(mutex_);
        hook = onTransferEnd_;
        bytes = bytes_;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - transferStart_).count();
        // The next transfer of a walk may be a listing: it draws no file's bar.
        if (progress_)
            progress_->Finish();
        progress_.reset();
    }
    if (hook)
        hook(bytes, seconds);
}

void THostSession::ResumeSupport(bool supported)
{
    std::lock_guard lock(mutex_);
    // Run does not reset this, so the answer stays readable through later operations.
    resumeSupported_ = supported;
}

void THostSession::LogReceived(void*, const std::string& time, const std::string& data)
{
    {
        std::lock_guard lock(mutex_);
        // Lets Run tell a reply to this operation from an older one, whose text it must not give
        // as the reason.
        replied_ = true;
    }
    if (options_.Log)
        PrintLog(time, "<", data);
}

void THostSession::LogSent(void*, const std::string& time, const std::string& data)
{
    PrintLog(time, ">", data);
}

void THostSession::LogStatus(void*, const std::string& text)
{
    if (text.starts_with(FailureStatusPrefix)) {
        // Run clears the text, and until Failed is called a later failure status replaces an
        // earlier one.
        std::lock_guard lock(mutex_);
        // The reason of the first failure report, as that report is the one kept.
        if (!failed_)
            failureReason_ = text.substr(FailureStatusPrefix.size());
    }
    if (options_.Log)
        PrintLog("", "*", text);
}

// Splits data at line breaks and gives each line its own prefix: "220-Hi\r\n220 Ready\r\n" prints
// two lines, without an empty third. The text is built first and written under one lock, so no bar
// or note lands in the middle.
void THostSession::PrintLog(const std::string& time, const char* direction, const std::string& data)
{
    std::string out;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        if (end == std::string::npos)
            end = data.size();
        std::string line = data.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out += (time.empty() ? "" : time + " ") + direction + " " + EscapeControls(line) + "\n";
        start = end + 1;
    }
    std::lock_guard lock(outputLock_);
    std::fputs(out.c_str(), stderr);
}

} // namespace vekftp::host
