// The transfer cores of TIdFTP: the transfer command and its replies, the upload and download over
// the data channel, and the finish, abort and drop of a running transfer.
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <string>

#include "client/IdFTP.h"
#include "client/IdFTPInternal.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// The wait for a reply the server owes after a cut, when the connection has no read time-out.
constexpr int OwedReplyWaitMs = 15000;

// The abort branch looks for a trailing reply this long, as the server sends it at once.
constexpr int AbortTrailWaitMs = 10;

bool IsIn(int code, std::initializer_list<int> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Decimal digits alone as a byte count; -1 for anything else.
std::int64_t ReadByteCount(const std::string& text)
{
    std::int64_t value = -1;
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        !TryTextToInt64(text, value))
        return -1;
    return value;
}

// "(N bytes)" closing the first line of a preliminary reply (a "." or blanks may follow): N, or -1.
std::int64_t AnnouncedByteCount(TIdReply& reply)
{
    std::string line = FirstReplyLine(reply);
    while (!line.empty() && (line.back() == '.' || line.back() == ' '))
        line.pop_back();
    const std::string tail = " bytes)";
    if (line.size() <= tail.size() || LowerCaseAscii(line.substr(line.size() - tail.size())) != tail)
        return -1;
    line.resize(line.size() - tail.size());
    const std::size_t open = line.rfind('(');
    if (open == std::string::npos)
        return -1;
    return ReadByteCount(line.substr(open + 1));
}

bool IsTimeOut(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const EIdReadTimeout&) {
        return true;
    } catch (const EIdWriteTimeout&) {
        return true;
    } catch (...) {
        // Any other failure is no time-out.
    }
    return false;
}

} // namespace

// --- the transfer command ---

// The command goes out under the lock an abort takes, so an abort meets it either not sent (and
// then never sent: nothing is owed) or on the wire (and then ABOR follows it).
void TIdFTP::WriteTransferCommand(const std::string& command)
{
    TIdIOHandler* control = IOHandler();
    if (!control || !control->Opened())
        throw EIdNotConnected();
    std::lock_guard<std::mutex> lock(dataChannelLock_);
    if (TransferRunning() && dataChannelDropped_.load())
        throw EIdClosedSocket();
    control->RaiseIfCancelled();
    control->WriteLine(command);
    // Outside a transfer (server-to-server) the stage stays Idle: an abort finds nothing to cut.
    if (TransferRunning())
        transferStage_ = TTransferStage::Written;
    transferRestart_ = pendingRestart_;
    pendingRestart_ = 0;
    // A noted size serves the one download it was asked for; a listing leaves it standing.
    if (command.starts_with("RETR ")) {
        transferSize_ = command.substr(5) == sizeName_ ? sizeValue_ : -1;
        ForgetNotedSize();
    } else if (MayChangeNames(command)) {
        ForgetNotedSize();
    }
}

void TIdFTP::AwaitPreliminaryReply(const std::vector<int>& codes)
{
    try {
        AwaitReply(codes);
    } catch (const EIdReplyRFCError&) {
        SetTransferStage(TTransferStage::Refused);
        throw;
    }
    SetTransferStage(TTransferStage::Accepted);
    announcedSize_ = AnnouncedByteCount(LastReply());
}

// --- the cores ---

void TIdFTP::BeginTransfer()
{
    {
        std::lock_guard<std::mutex> lock(dataChannelLock_);
        transferStage_ = TTransferStage::NotSent;
        abortWritten_ = false;
        abortRequested_.SetValue(false);
        dataChannelDropped_.store(false);
    }
    coreOutcome_ = TCoreOutcome::Running;
    announcedSize_ = -1;
    transferRestart_ = 0;
    transferSize_ = -1;
    ReportStatus(ftpTransfer, "Starting FTP transfer");
}

void TIdFTP::SetTransferStage(TTransferStage stage)
{
    std::lock_guard<std::mutex> lock(dataChannelLock_);
    transferStage_ = stage;
}

bool TIdFTP::TransferRunning() const
{
    return transferStage_ != TTransferStage::Idle && transferStage_ != TTransferStage::Finishing;
}

// Runs the core, then the finish when a data connection was made, and reports the outcome: the
// core's own error first; a transfer whose data connection we cut never ends as a success.
void TIdFTP::RunDataTransfer(const std::function<void()>& core)
{
    BeginTransfer();
    std::exception_ptr failure;
    KeepFirstFailure(failure, core);
    if (IsTimeOut(failure))
        coreOutcome_ = TCoreOutcome::Stalled;
    else if (failure != nullptr || dataChannelDropped_.load())
        coreOutcome_ = TCoreOutcome::Failed;
    else
        coreOutcome_ = TCoreOutcome::Succeeded;
    if (dataChannel_ || transferStage_ != TTransferStage::NotSent)
        KeepFirstFailure(failure, [this] { FinishDataTransfer(); });
    KeepFirstFailure(failure, [this] { EndTransfer(); });
    if (failure)
        std::rethrow_exception(failure);
    RaiseIfDropped();
}

void TIdFTP::MoveDataThenDisconnect(const std::function<void()>& steps)
{
    std::exception_ptr failure;
    KeepFirstFailure(failure, steps);
    // The server learns of the end of an upload from the close.
    DisconnectDataChannel();
    if (failure)
        std::rethrow_exception(failure);
}

// A server that closes the connection during an upload fails it like any other fault: a transfer
// without its final reply is never reported as a success.
void TIdFTP::UploadOverDataChannel(const std::string& command, TStream& source, bool wholeStream)
{
    const auto writeData = [&] { dataChannel_->IOHandler()->WriteStream(source, wholeStream ? 0 : -1); };
    RunDataTransfer([&] {
        if (Passive()) {
            const int port = RequestPassiveDataPort(command);
            WriteTransferCommand(command);
            MoveDataThenDisconnect([&] {
                ConnectPassiveDataChannel(port);
                AwaitPreliminaryReply({110, 125, 150});
                writeData();
            });
        } else {
            ListenActiveDataChannel();
            AnnounceActiveDataChannel();
            WriteTransferCommand(command);
            AwaitPreliminaryReply({125, 150});
            MoveDataThenDisconnect([&] {
                AcceptActiveDataChannel();
                writeData();
            });
        }
    });
}

void TIdFTP::DownloadOverDataChannel(const std::string& command, TStream& target, bool resume)
{
    const auto sendRestart = [&] {
        if (resume)
            SendCommand("REST " + std::to_string(target.Position()), {350});
    };
    const auto readData = [&] { dataChannel_->IOHandler()->ReceiveStream(target, -1); };
    RunDataTransfer([&] {
        if (Passive()) {
            const int port = RequestPassiveDataPort(command);
            MoveDataThenDisconnect([&] {
                ConnectPassiveDataChannel(port);
                sendRestart();
                WriteTransferCommand(command);
                AwaitPreliminaryReply({125, 150, 154});
                readData();
            });
        } else {
            ListenActiveDataChannel();
            AnnounceActiveDataChannel();
            sendRestart();
            WriteTransferCommand(command);
            AwaitPreliminaryReply({125, 150, 154});
            MoveDataThenDisconnect([&] {
                AcceptActiveDataChannel();
                readData();
            });
        }
    });
}

// --- finish, abort, drop ---

void TIdFTP::FinishDataTransfer()
{
    if (OnDataChannelDestroy && dataChannel_)
        OnDataChannelDestroy(this, dataChannel_.get());
    std::unique_ptr<TIdTCPConnection> channel;
    std::unique_ptr<TIdIOHandler> handler;
    TTransferStage stage;
    bool abortWritten;
    {
        // From here on the transfer has nothing left to cut: a later abort changes nothing.
        std::lock_guard<std::mutex> lock(dataChannelLock_);
        stage = transferStage_;
        transferStage_ = TTransferStage::Finishing;
        abortWritten = abortWritten_;
        channel = std::move(dataChannel_);
        handler = std::move(dataIOHandler_);
    }
    if (channel)
        channel->SetIOHandler(nullptr);
    handler.reset();
    channel.reset();

    const bool failed = coreOutcome_ != TCoreOutcome::Succeeded || dataChannelDropped_.load();
    if (coreOutcome_ == TCoreOutcome::Stalled && !abortRequested_.Value() &&
        (stage == TTransferStage::Written || stage == TTransferStage::Accepted)) {
        AbortStalledTransfer(stage == TTransferStage::Accepted);
        return;
    }
    switch (stage) {
    case TTransferStage::Idle:
    case TTransferStage::Finishing:
    case TTransferStage::NotSent:
    case TTransferStage::Refused:
        // Nothing more is owed for the command: it was never sent, or its reply was final. An
        // ABOR that followed a refused command still has its answer to come.
        ReportStatus(ftpAborted, "Transfer aborted");
        if (abortWritten)
            AwaitOwedReply({});
        return;
    case TTransferStage::Written:
        // The command went out but its data connection or its first reply never came: the
        // server is told to stop (unless the abort did) and its answers are read.
        ReportStatus(ftpAborted, "Transfer aborted");
        if (abortWritten)
            ReadAbandonReplies();
        else
            AbandonTransferCommand();
        return;
    case TTransferStage::Accepted: break;
    }
    if (abortWritten) {
        ReportStatus(ftpReady, "Transfer complete");
        ReadAbortBranchReplies();
        ReportStatus(ftpAborted, "Transfer aborted");
        return;
    }
    ReadFinalReplies(failed);
}

void TIdFTP::ReadFinalReplies(bool failed)
{
    if (!failed) {
        ReportStatus(ftpReady, "Transfer complete");
        try {
            AwaitReply({226, 225, 250});
        } catch (const EIdReadTimeout&) {
            // All data went out, yet the server says nothing: it is told to stop as any stall.
            AbortStalledTransfer(true);
            throw;
        } catch (const EIdReplyRFCError&) {
            // A refused end (426 after an ABOR the caller wrote itself, say) may be followed by
            // the answer to that ABOR.
            DrainLateReplies(LateReplyWaitMs);
            throw;
        }
        return;
    }
    ReportStatus(ftpAborted, "Transfer aborted");
    // The transfer failed on our side; whatever the server says about it, the reply is read so
    // that the next command gets its own, and a reply of an ABOR written meanwhile too.
    ReadReply();
    DrainLateReplies(LateReplyWaitMs);
}

void TIdFTP::AbortStalledTransfer(bool acknowledged)
{
    ReportStatus(ftpAborted, "Transfer aborted");
    TIdIOHandler* control = IOHandler();
    if (!control || !control->Opened())
        return;
    const int wait = ReadTimeout() > 0 ? std::min(ReadTimeout(), IdStalledAbortWaitMs) : IdStalledAbortWaitMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    try {
        control->WriteLine("ABOR");
        // The stalled command's own answers may come first; the answer to ABOR (done, or not
        // understood) ends the run. A 226 may be the command's end as well.
        bool ended = false;
        for (int i = 0; i < 4; ++i) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int code = ReadReplyWithin(static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (IsIn(code, {225, 226, 500, 501, 502})) {
                ended = ended || code == 226;
                break;
            }
            acknowledged = acknowledged || code < 200;
            ended = ended || code >= 200;
        }
        if (DropIfCommandLeftOpen(acknowledged, ended))
            return;
        DrainLateReplies(AbortTrailWaitMs);
    } catch (const EIdReadTimeout&) {
        Disconnect();
        throw;
    } catch (const EIdWriteTimeout&) {
        Disconnect();
        throw;
    }
}

void TIdFTP::ReadAbortBranchReplies()
{
    const int first = AwaitOwedReply({225, 226, 250, 426, 450, 451, 425, 550, 552});
    if (DropIfCommandLeftOpen(true, first != 225))
        return;
    if (IsIn(first, {226, 426, 450, 451, 425, 550}))
        AwaitOwedReply({226, 225});
    if (first == 226 && IOHandler()->WaitReadable(AbortTrailWaitMs))
        AwaitReply({226, 426, 450, 451, 425, 550});
}

int TIdFTP::OwedReplyWait()
{
    return ReadTimeout() > 0 ? ReadTimeout() : OwedReplyWaitMs;
}

bool TIdFTP::DropIfCommandLeftOpen(bool acknowledged, bool ended)
{
    if (!acknowledged || ended)
        return false;
    DropControlConnection();
    return true;
}

void TIdFTP::DropControlConnection()
{
    try {
        Disconnect();
    } catch (...) {
        // The error that made us drop the connection is the one that goes on.
    }
}

int TIdFTP::AwaitOwedReply(const std::vector<int>& codes)
{
    try {
        TIdIOHandler* control = IOHandler();
        if (!control || !control->WaitReadable(OwedReplyWait()))
            throw EIdReadTimeout();
        return AwaitReply(codes);
    } catch (const EIdReplyRFCError&) {
        throw;
    } catch (...) {
        DropControlConnection();
        throw;
    }
}

// A preliminary reply means the command's own final reply follows; 225, or a second final reply,
// is the answer to ABOR. A 226 without a preliminary may be either, so what follows at once is read
// as well.
void TIdFTP::ReadAbandonReplies()
{
    bool preliminary = false;
    bool commandEnded = false;
    for (;;) {
        const int code = AwaitOwedReply({});
        if (code < 200) {
            preliminary = true;
            continue;
        }
        if (code == 225 || commandEnded) {
            DropIfCommandLeftOpen(preliminary, commandEnded);
            return;
        }
        if (code == 226 && !preliminary) {
            DrainLateReplies(LateReplyWaitMs);
            return;
        }
        commandEnded = true;
    }
}

void TIdFTP::DrainLateReplies(int waitMs)
{
    TIdIOHandler* control = IOHandler();
    for (int i = 0; i < 4 && control && control->WaitReadable(waitMs); ++i)
        ReadReply();
}

void TIdFTP::AbandonTransferCommand()
{
    TIdIOHandler* control = IOHandler();
    if (!control || !control->Opened())
        return;
    control->WriteLine("ABOR");
    ReadAbandonReplies();
}

void TIdFTP::EndTransfer()
{
    SetTransferStage(TTransferStage::Idle);
}

void TIdFTP::DropDataChannel()
{
    std::lock_guard<std::mutex> lock(dataChannelLock_);
    if (TransferRunning())
        dataChannelDropped_.store(true);
    if (dataChannel_)
        dataChannel_->Disconnect();
}

bool TIdFTP::AbortRunningTransfer()
{
    std::lock_guard<std::mutex> lock(dataChannelLock_);
    if (!TransferRunning())
        return false;
    dataChannelDropped_.store(true);
    // Before its command is out the transfer just stops; once it is out, one ABOR follows it,
    // however often the abort comes.
    std::exception_ptr failure;
    if (transferStage_ != TTransferStage::NotSent && !abortWritten_) {
        KeepFirstFailure(failure, [this] {
            if (TIdIOHandler* control = IOHandler(); control && control->Opened()) {
                control->WriteLine("ABOR");
                abortWritten_ = true;
                abortRequested_.SetValue(true);
            }
        });
    }
    if (dataChannel_)
        KeepFirstFailure(failure, [this] { dataChannel_->Disconnect(); });
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

void TIdFTP::Abort()
{
    if (AbortRunningTransfer())
        return;
    TIdIOHandler* control = IOHandler();
    if (!control || !control->Opened())
        throw EIdNotConnected();
    control->WriteLine("ABOR");
    ReadReply();
}

} // namespace vekftp
