#include "HostSession.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "HostText.h"
#include "client/IdReplyFTP.h"

namespace vekftp::host {

namespace {

constexpr auto IdlePoll = std::chrono::milliseconds(2);
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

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

} // namespace

// --- progress ---

TProgressBar::TProgressBar(std::mutex& outputLock, std::string label, std::int64_t expected)
    : outputLock_(outputLock), label_(std::move(label)), expected_(expected), started_(std::chrono::steady_clock::now())
{
}

void TProgressBar::Begin(std::int64_t total)
{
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
    if (!drawn_)
        return;
    Draw(true);
    std::lock_guard lock(outputLock_);
    if (drawn_)
        std::fputc('\n', stderr);
    drawn_ = false;
}

void TProgressBar::Draw(bool force)
{
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < ProgressInterval)
        return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const std::string rate = seconds > 0 ? SizeText(double(done_) / seconds) + "/s" : "";
    std::string line = "\r" + label_ + " ";
    if (total_ > 0) {
        constexpr std::size_t width = 30;
        const std::int64_t shown = std::clamp<std::int64_t>(done_, 0, total_);
        const auto filled = static_cast<std::size_t>(shown * width / total_);
        line += '[';
        line.append(filled, '#');
        line.append(width - filled, '.');
        line += "] ";
        line += std::to_string(shown * 100 / total_);
        line += "% ";
    }
    line += SizeText(double(done_)) + "  " + rate + "\033[K";
    std::lock_guard lock(outputLock_);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

// --- the session ---

THostSession::THostSession(IVekFTPBase& engine, const THostOptions& options)
    : engine_(engine), options_(options), progressWanted_(!options.Quiet && isatty(STDERR_FILENO) == 1)
{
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
    }
}

void THostSession::Configure()
{
    const THostOptions& o = options_;
    engine_.SetHost(TWide(o.Url.Server.Host));
    engine_.SetPort(o.Url.Server.Port);
    engine_.SetUsername(TWide(o.User));
    engine_.SetPassword(TWide(o.Password));
    engine_.SetPassive(!o.Active);
    if (o.Timeout)
        engine_.SetTimeout(*o.Timeout);
    engine_.SetTransferType(o.Ascii ? TransferTypeASCII : TransferTypeBinary);
    if (o.ProxyType) {
        engine_.SetProxyType(*o.ProxyType);
        if (o.Proxy) {
            engine_.SetProxyHost(TWide(o.Proxy->Host));
            engine_.SetProxyPort(o.Proxy->Port);
        }
        engine_.SetProxyUsername(TWide(o.ProxyUser));
        engine_.SetProxyPassword(TWide(o.ProxyPass));
    }
    if (o.SocksVersion) {
        engine_.SetSocksVersion(*o.SocksVersion);
        engine_.SetSocksHost(TWide(o.Socks->Host));
        engine_.SetSocksPort(o.Socks->Port);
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
    // Always: it tells whether the server answered during an operation.
    engine_.SetOnLogReceived(MethodHandler<&THostSession::LogReceived>(this));
    if (o.Log) {
        engine_.SetOnLogSent(MethodHandler<&THostSession::LogSent>(this));
        engine_.SetOnLogStatus(MethodHandler<&THostSession::LogStatus>(this));
    }
}

void THostSession::Run(std::int32_t code, const std::function<void()>& start)
{
    {
        std::lock_guard lock(mutex_);
        succeeded_ = false;
        failed_ = false;
        failedCode_ = 0;
        replied_ = false;
        bytes_ = 0;
        listing_.reset();
        currentDir_.clear();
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
    AwaitIdle();
    std::unique_lock lock(mutex_);
    if (progress_) {
        progress_->Finish();
        progress_.reset();
    }
    if (failed_ || !succeeded_) {
        // A reply from before this operation would only mislead.
        const std::int32_t reported = failed_ ? failedCode_ : code;
        const bool replied = replied_;
        lock.unlock();
        throw EHostFailure(reported, replied ? LastReplyText() : "");
    }
}

void THostSession::AwaitIdle()
{
    std::unique_lock lock(mutex_);
    while (!engine_.IsIdle())
        changed_.wait_for(lock, IdlePoll);
}

void THostSession::Connect()
{
    connected_ = true;
    Run(rcConnect, [this] { engine_.StartConnect(); });
}

void THostSession::Disconnect()
{
    if (!connected_)
        return;
    try {
        if (engine_.IsConnected())
            Run(rcDisconnect, [this] { engine_.StartDisconnect(); });
    } catch (const std::exception&) {
    }
    connected_ = false;
}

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

int THostSession::LastReplyCode()
{
    TIdReplyFTP* reply = engine_.GetLastReply();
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

void THostSession::ShowProgressFor(const std::string& label, std::int64_t total)
{
    std::lock_guard lock(mutex_);
    progressLabel_ = label;
    progressTotal_ = total;
}

std::int64_t THostSession::TransferredBytes()
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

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
    std::lock_guard lock(outputLock_);
    std::fprintf(stderr, "%s\n", text.c_str());
}

// --- handlers ---

void THostSession::Succeeded(std::int32_t)
{
    std::lock_guard lock(mutex_);
    succeeded_ = true;
    changed_.notify_all();
}

void THostSession::Failed(std::int32_t code)
{
    std::lock_guard lock(mutex_);
    // The first failure is the one that says what went wrong.
    if (!failed_) {
        failed_ = true;
        failedCode_ = code;
    }
    changed_.notify_all();
}

void THostSession::CurrentDir(BSTR path)
{
    std::lock_guard lock(mutex_);
    currentDir_ = FromWide(path);
}

void THostSession::DirListed(TIdFTPListItems* items)
{
    std::lock_guard lock(mutex_);
    listing_.reset(items);
}

void THostSession::WorkBegin(void*, std::int32_t, std::int64_t total)
{
    std::lock_guard lock(mutex_);
    bytes_ = 0;
    if (progress_)
        progress_->Begin(total);
}

void THostSession::Work(void*, std::int32_t, std::int64_t count)
{
    std::lock_guard lock(mutex_);
    bytes_ = count;
    if (progress_)
        progress_->Update(count);
}

void THostSession::WorkEnd(void*, std::int32_t) {}

void THostSession::LogReceived(void*, const std::string& time, const std::string& data)
{
    {
        std::lock_guard lock(mutex_);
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
    PrintLog("", "*", text);
}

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
