// One engine object driven the way a host drives it: connection values set through the
// interface, every operation started and then awaited until the engine is idle again, with the
// reports, events, progress and protocol log arriving through the host's handlers.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "HostFormInt.h"
#include "HostOptions.h"
#include "listing/IdFTPList.h"
#include "vekftp/IVekFTPBase.h"

namespace vekftp::host {

// A failed operation: the engine's result code and the cause in words (the engine's reason, the
// server's refusal, or why the operation could not start); empty when nothing is known.
class EHostFailure : public std::runtime_error {
public:
    EHostFailure(std::int32_t code, const std::string& detail) : std::runtime_error(detail), Code(code) {}
    std::int32_t Code;
};

// The signals that cancel the running operation as Ctrl-C does (SIGINT, SIGTERM, SIGHUP), so that
// a process told to end still removes what it was writing and leaves the old file. main blocks
// them in every thread; the session takes them.
sigset_t CancelSignals();

// The user interrupted (Ctrl-C); raised once the engine has reported the operation it cancelled.
// It carries the exit status, since the session that took the signal may be another than main's
// (the receiving one of a server-to-server transfer).
class EHostCancelled : public std::runtime_error {
public:
    explicit EHostCancelled(int status) : std::runtime_error("cancelled"), Status(status) {}
    int Status;
};

// Progress of one transfer on standard error, drawn only when that is a terminal.
class TProgressBar {
public:
    // expected: the size to show when the transfer announces none; 0 when unknown.
    TProgressBar(std::mutex& outputLock, const std::string& label, std::int64_t expected);
    void Begin(std::int64_t total);
    void Update(std::int64_t done);
    void Finish();

private:
    void Draw(bool force);

    std::mutex& outputLock_;
    std::string label_;
    std::int64_t expected_;
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDraw_;
};

class THostSession {
public:
    THostSession(IVekFTPBase& engine, const THostOptions& options);
    ~THostSession();
    THostSession(const THostSession&) = delete;
    THostSession& operator=(const THostSession&) = delete;

    IVekFTPBase& Engine() { return engine_; }

    // Starts one background operation with start (a call of a starter) and waits until the
    // engine is idle again. Raises EHostFailure with code when the starter raises, and with the
    // reported code when a failure report came or no success report came.
    void Run(std::int32_t code, const std::function<void()>& start);
    // Runs a synchronous method; an exception it lets through becomes EHostFailure with code.
    template<typename F> auto Sync(std::int32_t code, F&& call) -> decltype(call())
    {
        try {
            return call();
        } catch (const std::exception& e) {
            throw EHostFailure(code, SyncFailureText(e.what()));
        }
    }
    // A synchronous method's failure in words: a refusal raised with the reply's text lines is
    // shown as the reply, with its code.
    std::string SyncFailureText(const std::string& message);

    void Connect();
    // A polite QUIT; failures are ignored, the work is done by then.
    void Disconnect();
    bool Connected() const { return connected_; }

    // The last server reply as one line ("550 No such file"); empty when there is none.
    std::string LastReplyText();
    // The last reply when it refused (code 300 and up), else empty: a positive reply never
    // stands for the reason of a failure.
    std::string RefusalText();
    // The last reply's code; 0 when there is none.
    int LastReplyCode();
    // The last server reply as the server wrote it, one entry per line.
    std::vector<std::string> LastReplyLines();

    // Draws a progress bar for the next operation's transfer (when standard error is a terminal);
    // total is the size when the transfer does not announce one, 0 when unknown.
    void ShowProgressFor(const std::string& label, std::int64_t total = 0);
    // A bar for the next file of the running operation, expected its size when known (0 when
    // not); called from the engine's callbacks.
    void ShowFileProgress(const std::string& label, std::int64_t expected);
    // Called at the end of each transfer with its byte count and duration; on the worker thread.
    void SetOnTransferEnd(std::function<void(std::int64_t bytes, double seconds)> hook);
    // The answer of the last resume check.
    bool ResumeSupported();
    THostFormInt& FormInt() { return *formInt_; }
    // True once Ctrl-C was pressed (or another cancel signal came); the caller then ends its work.
    bool CancelRequested();
    // The exit status of a run that a signal cancelled: 128 and the signal's number.
    int CancelledStatus() const { return 128 + cancelSignal_; }
    // The byte count of the last transfer, from its progress events.
    std::int64_t TransferredBytes();
    std::unique_ptr<TIdFTPListItems> TakeListing();
    std::string TakeCurrentDir();

    // Messages of the host itself on standard error, unless -q.
    void Note(const std::string& text);

private:
    void Configure();
    // True when a cancel signal cancelled the operation meanwhile.
    bool AwaitIdle();

    // Handlers, called on the engine's worker threads.
    void Succeeded(std::int32_t code);
    void Failed(std::int32_t code);
    void CurrentDir(BSTR path);
    void DirListed(TIdFTPListItems* items);
    void WorkBegin(void* sender, std::int32_t mode, std::int64_t total);
    void Work(void* sender, std::int32_t mode, std::int64_t count);
    void WorkEnd(void* sender, std::int32_t mode);
    void ResumeSupport(bool supported);
    void LogReceived(void* sender, const std::string& time, const std::string& data);
    void LogSent(void* sender, const std::string& time, const std::string& data);
    void LogStatus(void* sender, const std::string& text);
    void PrintLog(const std::string& time, const char* direction, const std::string& data);

    IVekFTPBase& engine_;
    const THostOptions& options_;
    THostFormInt* formInt_; // one reference of its own
    bool connected_ = false;
    int cancelSignal_ = 0; // the first cancel signal taken; 0: none
    bool progressWanted_;

    std::mutex mutex_; // guards everything below, written by the handlers
    bool succeeded_ = false;
    bool failed_ = false;
    std::int32_t failedCode_ = 0;
    bool replied_ = false; // the server sent something during the operation
    std::string failureReason_; // the engine's words for the operation's failure
    std::int64_t bytes_ = 0;
    std::unique_ptr<TIdFTPListItems> listing_;
    std::string currentDir_;
    std::unique_ptr<TProgressBar> progress_;
    std::string progressLabel_;
    std::int64_t progressTotal_ = 0;
    bool resumeSupported_ = false;
    std::chrono::steady_clock::time_point transferStart_;
    std::function<void(std::int64_t, double)> onTransferEnd_;

    std::mutex outputLock_; // one writer at a time on standard error
};

} // namespace vekftp::host
