// The data channel (passive and active set-up, the upload and download cores, the finish, abort
// and drop), the file transfers and the server-to-server transfer of TIdFTP.
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "client/IdFTP.h"
#include "platform/net/IdSimpleServer.h"
#include "platform/net/IdSocks.h"
#include "platform/rtl/FileStreams.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// After a failed or cut transfer a server may still owe a reply (the answer to an ABOR the caller
// wrote itself, say); what arrives within this wait is read so the next command gets its own.
constexpr int LateReplyWaitMs = 250;
// The abort branch looks for a trailing reply this long, as the server sends it at once.
constexpr int AbortTrailWaitMs = 10;

bool IsIn(int code, std::initializer_list<int> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string FirstReplyLine(TIdReply& reply)
{
    return reply.Text().Empty() ? std::string() : TrimText(reply.Text()[0]);
}

std::string FormatInvalidPort(const std::string& text)
{
    return ReplaceAll("Server sent invalid port number (%s)", "%s", text);
}

// One PASV port byte: an integer (EConvertError otherwise) from 0 to 255.
int PortByte(const std::string& field, const std::string& portText)
{
    const int value = TextToInt(field);
    if (value < 0 || value > 255)
        throw EIdFTPServerSentInvalidPort(FormatInvalidPort(portText));
    return value;
}

// Decimal digits alone as a byte count; -1 for anything else.
std::int64_t ReadByteCount(const std::string& text)
{
    std::int64_t value = -1;
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })
        || !TryTextToInt64(text, value))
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
    }
    return false;
}

// Runs step, keeping the first failure of a sequence and swallowing later ones.
template <class F>
void KeepFirstFailure(std::exception_ptr& failure, F&& step)
{
    try {
        step();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
}

} // namespace

// --- notifications ---

void TIdFTP::NotifyBeforeDownload()
{
    if (OnBeforeDownload)
        OnBeforeDownload(this);
}

void TIdFTP::NotifyBeforeUpload(TStream& stream)
{
    if (OnBeforeUpload)
        OnBeforeUpload(this, &stream);
}

void TIdFTP::NotifyAfterDownload(TStream& stream)
{
    if (OnAfterGet)
        OnAfterGet(this, &stream);
}

void TIdFTP::NotifyAfterUpload()
{
    if (OnAfterUpload)
        OnAfterUpload(this);
}

// --- address commands ---

void TIdFTP::SendPret(const std::string& command)
{
    if (HasFeature("PRET"))
        SendCommandExpecting("PRET " + command, -1);
}

void TIdFTP::RequestPassive(const std::string& command, std::string& address, int& port)
{
    SendCommand(command, {227});
    std::string text = FirstReplyLine(LastReply());
    const std::size_t open = text.find('(');
    const std::size_t close = text.find(')');
    if (open != std::string::npos && close != std::string::npos)
        text = close > open ? text.substr(open + 1, close - open - 1) : std::string();
    else if (const std::size_t blank = text.rfind(' '); blank != std::string::npos)
        text = text.substr(blank + 1);

    std::string fields[6];
    for (auto& field : fields)
        field = CutToken(text, ",");
    address = fields[0] + "." + fields[1] + "." + fields[2] + "." + fields[3];
    const std::string portText = fields[4] + "," + fields[5];
    port = PortByte(fields[4], portText) * 256 + PortByte(TrimText(fields[5]), portText);
    if (port == 0)
        throw EIdFTPServerSentInvalidPort(FormatInvalidPort(portText));
}

void TIdFTP::SendPasv(std::string& address, int& port)
{
    RequestPassive("PASV", address, port);
}

void TIdFTP::RequestExtendedPassive(std::string& address, int& port)
{
    if (ProxySettings().ProxyType != fpcmNone) {
        if (SendCommandExpecting(IPVersion() == Id_IPv6 ? "EPSV 2" : "EPSV 1", -1) != 229)
            SendCommandExpecting("EPSV", -1);
    } else {
        SendCommandExpecting("EPSV", -1);
    }
    if (LastReply().CodeValue() == 229) {
        try {
            ParseEpsvReply(address, port);
        } catch (...) {
            SendCommandExpecting("ABOR", -1);
            throw;
        }
        return;
    }
    // The server does not speak EPSV: PASV and PORT for the rest of this connection.
    extDataPortActive_ = false;
    SendPasv(address, port);
}

void TIdFTP::ParseEpsvReply(std::string& address, int& port)
{
    const std::string line = FirstReplyLine(LastReply());
    const std::size_t open = line.find('(');
    const std::size_t close = open == std::string::npos ? std::string::npos : line.find(')', open);
    if (open == std::string::npos || close == std::string::npos || close == open + 1)
        throw EIdFTPServerSentInvalidPort(FormatInvalidPort(line));
    std::string text = line.substr(open + 1, close - open - 1);
    const std::string delimiter(1, text[0]);
    CutToken(text, delimiter);
    CutToken(text, delimiter);
    address = CutToken(text, delimiter);
    const std::string portText = TrimText(CutToken(text, delimiter));
    port = TextToIntDef(portText, 0);
    if (port <= 0 || port > 65535)
        throw EIdFTPServerSentInvalidPort(FormatInvalidPort(portText));
    if (address.empty())
        address = Host();
}

void TIdFTP::SendPort(const std::string& address, int port)
{
    SendCommand("PORT " + ReplaceAll(address, ".", ",") + "," + std::to_string(port / 256) + "," +
                    std::to_string(port % 256),
                {200});
}

void TIdFTP::SendPortForBinding(const TIdSocketHandle& binding)
{
    SendPort(ExternalIP().empty() ? binding.IP() : ExternalIP(), binding.Port());
}

void TIdFTP::SendEprt(const std::string& address, int port, TIdIPVersion ipVersion)
{
    const std::string family = ipVersion == Id_IPv6 ? "2" : "1";
    if (SendCommandExpecting("EPRT |" + family + "|" + address + "|" + std::to_string(port) + "|", -1) != 200) {
        // The server does not speak EPRT: PORT and PASV for the rest of this connection.
        extDataPortActive_ = false;
        SendPort(address, port);
    }
}

void TIdFTP::SendEprtForBinding(const TIdSocketHandle& binding)
{
    SendEprt(ExternalIP().empty() ? binding.IP() : ExternalIP(), binding.Port(), binding.IPVersion());
}

// --- data connection set-up ---

void TIdFTP::SetUpDataChannel()
{
    TIdTCPConnection& channel = *dataChannel_;
    TIdIOHandler* control = IOHandler();
    dataIOHandler_ = TIdIOHandler::CreateDefault();
    TIdIOHandler& data = *dataIOHandler_;
    if (control) {
        data.ConnectTimeout = control->ConnectTimeout;
        data.IPVersion = control->IPVersion;
        data.SendBufferSize = control->SendBufferSize;
        data.RecvBufferSize = control->RecvBufferSize;
        auto* controlSocket = dynamic_cast<TIdIOHandlerSocket*>(control);
        auto* dataSocket = dynamic_cast<TIdIOHandlerSocket*>(&data);
        if (controlSocket && dataSocket)
            dataSocket->TransparentProxy = controlSocket->TransparentProxy;
    }
    // No limit of its own still leaves the control connection's: a data connection that stays idle
    // that long has stalled. Its close ends the transfer too.
    data.ReadTimeout = TransferTimeout() > 0 ? TransferTimeout() : control ? control->ReadTimeout : ReadTimeout();
    data.WatchedConnection = control;
    if (auto* client = dynamic_cast<TIdTCPClient*>(&channel)) {
        // The client copies these into its handler when it connects.
        client->SetConnectTimeout(data.ConnectTimeout);
        client->SetReadTimeout(data.ReadTimeout);
        client->SetIPVersion(data.IPVersion);
    }
    channel.SetIOHandler(&data);
    channel.OnWork = OnWork;
    channel.OnWorkBegin = OnWorkBegin;
    channel.OnWorkEnd = OnWorkEnd;
}

void TIdFTP::InstallDataChannel(std::unique_ptr<TIdTCPConnection> channel)
{
    std::lock_guard<std::mutex> lock(dataChannelLock_);
    dataChannel_ = std::move(channel);
}

void TIdFTP::RaiseIfDropped()
{
    if (dataChannelDropped_.load())
        throw EIdClosedSocket();
}

// The control connection's peer, whatever address PASV or EPSV announced: a server cannot send
// the client's data connection elsewhere. Through a SOCKS proxy the peer is the host the proxy
// was asked to reach.
std::string TIdFTP::PassiveDataHost()
{
    TIdIOHandlerSocket* control = Socket();
    if (!control)
        throw EIdNotConnected();
    if (control->TransparentProxy && control->TransparentProxy->Enabled())
        return control->Host;
    return control->Binding().PeerIP();
}

void TIdFTP::ConnectPassiveDataChannel(int port)
{
    const std::string host = PassiveDataHost();
    InstallDataChannel(std::make_unique<TIdTCPClient>());
    auto& client = static_cast<TIdTCPClient&>(*dataChannel_);
    SetUpDataChannel();
    client.SetHost(host);
    client.SetPort(port);
    if (OnDataChannelCreate)
        OnDataChannelCreate(this, &client);
    RaiseIfDropped();
    client.Connect();
    RaiseIfDropped();
}

void TIdFTP::ListenActiveDataChannel()
{
    InstallDataChannel(std::make_unique<TIdSimpleServer>());
    auto& server = static_cast<TIdSimpleServer&>(*dataChannel_);
    SetUpDataChannel();
    TIdIOHandlerSocket* control = Socket();
    if (!control)
        throw EIdNotConnected();
    const bool viaProxy = control->TransparentProxy && control->TransparentProxy->Enabled();
    const std::string controlPeer = control->Binding().PeerIP();
    server.BoundIP = control->Binding().IP();
    server.BoundPort = DataPort();
    server.BoundPortMin = DataPortMin();
    server.BoundPortMax = DataPortMax();
    server.IPVersion = control->Binding().IPVersion();
    server.PeerHost = viaProxy ? control->Host : controlPeer;
    // Bounded wait for the server's connection.
    server.AcceptWait = TransferTimeout() > 0 ? TransferTimeout() : ReadTimeout() > 0 ? ReadTimeout() : 60000;
    if (!viaProxy) {
        // Only the server we talk to may deliver the data; anyone else is turned away.
        server.OnCheckPeer = [controlPeer](const std::string& peerIP, int) { return peerIP == controlPeer; };
    }
    if (OnDataChannelCreate)
        OnDataChannelCreate(this, &server);
    RaiseIfDropped();
    server.StartListening();
}

void TIdFTP::AcceptActiveDataChannel()
{
    auto& server = static_cast<TIdSimpleServer&>(*dataChannel_);
    for (;;) {
        try {
            server.AcceptPeer();
            break;
        } catch (const EIdAcceptInterrupted&) {
            // An abort's answers are the finish's to read.
            RaiseIfDropped();
            // The server spoke before it connected: a final reply (425, say) means it never will.
            if (ReadReply() >= 200) {
                transferStage_ = TTransferStage::Refused;
                DrainLateReplies(LateReplyWaitMs);
                RaiseLastReply();
            }
        }
    }
    RaiseIfDropped();
}

void TIdFTP::WriteTransferCommand(const std::string& command)
{
    TIdIOHandler* control = IOHandler();
    if (!control || !control->Opened())
        throw EIdNotConnected();
    control->WriteLine(command);
    transferStage_ = TTransferStage::Written;
    transferRestart_ = pendingRestart_;
    pendingRestart_ = 0;
}

void TIdFTP::AwaitPreliminaryReply(const std::vector<int>& codes)
{
    try {
        AwaitReply(codes);
    } catch (const EIdReplyRFCError&) {
        transferStage_ = TTransferStage::Refused;
        throw;
    }
    transferStage_ = TTransferStage::Accepted;
    announcedSize_ = AnnouncedByteCount(LastReply());
}

void TIdFTP::DisconnectDataChannel()
{
    try {
        if (dataChannel_)
            dataChannel_->Disconnect();
    } catch (...) {
    }
}

// --- the cores ---

void TIdFTP::BeginTransfer()
{
    {
        std::lock_guard<std::mutex> lock(dataChannelLock_);
        transferActive_ = true;
        abortRequested_.SetValue(false);
        dataChannelDropped_.store(false);
    }
    transferFailed_ = false;
    transferStalled_ = false;
    abortRepliesRead_ = false;
    transferStage_ = TTransferStage::NotSent;
    announcedSize_ = -1;
    transferRestart_ = 0;
    ReportStatus(ftpTransfer, "Starting FTP transfer");
}

// Runs the core, then the finish when a data connection was made, and reports the outcome: the
// core's own error first; a transfer whose data connection we cut never ends as a success.
void TIdFTP::RunDataTransfer(const std::function<void()>& core)
{
    BeginTransfer();
    std::exception_ptr failure;
    KeepFirstFailure(failure, core);
    transferFailed_ = failure != nullptr || dataChannelDropped_.load();
    transferStalled_ = IsTimeOut(failure);
    if (dataChannel_ || transferStage_ != TTransferStage::NotSent)
        KeepFirstFailure(failure, [this] { FinishDataTransfer(); });
    KeepFirstFailure(failure, [this] { EndTransfer(); });
    if (failure)
        std::rethrow_exception(failure);
    RaiseIfDropped();
}

int TIdFTP::RequestPassiveDataPort(const std::string& command)
{
    SendPret(command);
    std::string address;
    int port = 0;
    RequestPassiveAddress(address, port);
    return port;
}

void TIdFTP::RequestPassiveAddress(std::string& address, int& port)
{
    if (ExtDataPortActive())
        RequestExtendedPassive(address, port);
    else
        SendPasv(address, port);
}

void TIdFTP::AnnounceActiveDataChannel()
{
    const TIdSocketHandle& binding = static_cast<TIdSimpleServer&>(*dataChannel_).Binding();
    if (ExtDataPortActive())
        SendEprtForBinding(binding);
    else
        SendPortForBinding(binding);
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
    {
        std::lock_guard<std::mutex> lock(dataChannelLock_);
        channel = std::move(dataChannel_);
        handler = std::move(dataIOHandler_);
    }
    if (channel)
        channel->SetIOHandler(nullptr);
    handler.reset();
    channel.reset();

    const bool failed = transferFailed_ || dataChannelDropped_.load();
    if (transferStalled_ && !abortRequested_.Value()
        && (transferStage_ == TTransferStage::Written || transferStage_ == TTransferStage::Accepted)) {
        AbortStalledTransfer();
        return;
    }
    switch (transferStage_) {
    case TTransferStage::NotSent:
    case TTransferStage::Refused:
        // Nothing more is owed for the command: it was never sent, or its reply was final.
        ReportStatus(ftpAborted, "Transfer aborted");
        return;
    case TTransferStage::Written:
        // The command went out but its data connection never came: the server may be waiting for
        // it, so it is told to stop and its answers are read.
        ReportStatus(ftpAborted, "Transfer aborted");
        AbandonTransferCommand();
        return;
    case TTransferStage::Accepted:
        break;
    }
    if (abortRequested_.Value()) {
        abortRepliesRead_ = true;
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
            AbortStalledTransfer();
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

void TIdFTP::AbortStalledTransfer()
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
        // understood) ends the run.
        for (int i = 0; i < 4; ++i) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int code = ReadReplyWithin(static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (IsIn(code, {225, 226, 500, 501, 502}))
                break;
        }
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
    const int first = AwaitReply({225, 226, 250, 426, 450, 451, 425, 550, 552});
    if (IsIn(first, {226, 426, 450, 451, 425, 550}))
        AwaitReply({226, 225});
    if (first == 226 && IOHandler()->WaitReadable(AbortTrailWaitMs))
        AwaitReply({226, 426, 450, 451, 425, 550});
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
    // Replies for the abandoned command may come first; the answer to ABOR ends the run.
    for (int i = 0; i < 3; ++i) {
        const int code = ReadReply();
        if (code == 225 || code == 226)
            break;
    }
    DrainLateReplies(LateReplyWaitMs);
}

void TIdFTP::EndTransfer()
{
    bool lateAbort = false;
    {
        std::lock_guard<std::mutex> lock(dataChannelLock_);
        transferActive_ = false;
        // An Abort that came after the finish chose its branch still left an ABOR reply owed.
        lateAbort = abortRequested_.Value() && !abortRepliesRead_;
    }
    if (lateAbort)
        DrainLateReplies(1000);
}

void TIdFTP::DropDataChannel()
{
    std::lock_guard<std::mutex> lock(dataChannelLock_);
    if (transferActive_)
        dataChannelDropped_.store(true);
    if (dataChannel_)
        dataChannel_->Disconnect();
}

bool TIdFTP::AbortRunningTransfer()
{
    std::lock_guard<std::mutex> lock(dataChannelLock_);
    if (!transferActive_)
        return false;
    if (TIdIOHandler* control = IOHandler(); control && control->Opened())
        control->WriteLine("ABOR");
    abortRequested_.SetValue(true);
    dataChannelDropped_.store(true);
    if (dataChannel_)
        dataChannel_->Disconnect();
    return true;
}

void TIdFTP::Abort()
{
    if (AbortRunningTransfer())
        return;
    if (TIdIOHandler* control = IOHandler(); control && control->Opened())
        control->WriteLine("ABOR");
    ReadReply();
}

// --- file transfers ---

bool TIdFTP::SupportsRestart()
{
    if (restartProbed_)
        return restartSupported_;
    restartProbed_ = true;
    restartSupported_ = false;
    restartSupported_ = SendRawCommand("REST 1") == 350;
    SendRawCommand("REST 0");
    return restartSupported_;
}

void TIdFTP::DownloadToStream(const std::string& remoteName, TStream& target, bool resume)
{
    CheckCommandText(remoteName);
    resume = resume && SupportsRestart();
    const std::int64_t start = target.Position();
    const bool atEnd = target.Size() == start;
    std::vector<std::int64_t> expected;
    TIdLimitedStream counted(
        target,
        [&] {
            expected = ExpectedDownloadSizes(remoteName);
            return expected.empty() ? std::int64_t(-1) : *std::max_element(expected.begin(), expected.end());
        },
        [&] {
            if (transferRestart_ > 0)
                throw EIdFTPRestartIgnored();
            throw EIdFTPTransferSizeMismatch("More than the announced " + std::to_string(expected.front()) +
                                             " bytes received.");
        });
    try {
        DownloadOverDataChannel("RETR " + remoteName, counted, resume);
        if (counted.Written() == 0)
            expected = ExpectedDownloadSizes(remoteName);
        CheckDownloadSize(counted.Written(), expected);
    } catch (const EIdFTPRestartIgnored&) {
        // What came is the file from its start, not the rest: the partial copy stays as it was.
        if (atEnd)
            target.SetSize(start);
        throw;
    }
}

std::vector<std::int64_t> TIdFTP::ExpectedDownloadSizes(const std::string& remoteName)
{
    std::vector<std::int64_t> sizes;
    // In ASCII type the line ends may change on the way.
    if (TransferType() != ftBinary)
        return sizes;
    const std::int64_t restart = transferRestart_;
    // Servers announce either the whole file or what is left of it after a restart.
    if (announcedSize_ >= 0) {
        sizes.push_back(announcedSize_);
        if (restart > 0 && announcedSize_ >= restart)
            sizes.push_back(announcedSize_ - restart);
    }
    if (sizeValue_ >= 0 && sizeName_ == remoteName && sizeValue_ >= restart) {
        const std::int64_t rest = sizeValue_ - restart;
        if (sizes.empty() || std::find(sizes.begin(), sizes.end(), rest) != sizes.end())
            sizes = {rest};
    }
    return sizes;
}

void TIdFTP::CheckDownloadSize(std::int64_t received, const std::vector<std::int64_t>& expected)
{
    if (expected.empty() || std::find(expected.begin(), expected.end(), received) != expected.end())
        return;
    throw EIdFTPTransferSizeMismatch(std::to_string(received) + " bytes received, " +
                                     std::to_string(expected.front()) + " announced.");
}

void TIdFTP::DownloadToFile(const std::string& remoteName, const std::string& localName, bool overwrite,
                            bool resume)
{
    CheckCommandText(remoteName);
    resume = resume && SupportsRestart();
    std::unique_ptr<TFileStream> file;
    if (overwrite && !resume) {
        DeleteFile(localName);
        file = std::make_unique<TFileCreateStream>(localName);
    } else if (resume && !overwrite) {
        file = std::make_unique<TAppendFileStream>(localName);
    } else {
        if (FileExists(localName))
            throw EIdFTPFileAlreadyExists();
        file = std::make_unique<TFileCreateStream>(localName);
    }
    // The probe's answer is kept, so DownloadToStream does not ask the server again.
    DownloadToStream(remoteName, *file, resume);
    file->Flush();
}

void TIdFTP::UploadFromStream(TStream& source, const std::string& remoteName, bool append)
{
    if (remoteName.empty())
        throw EIdFTPUploadFileNameCanNotBeEmpty();
    CheckCommandText(remoteName);
    NotifyBeforeUpload(source);
    if (append)
        UploadOverDataChannel("APPE " + remoteName, source, false);
    else
        UploadOverDataChannel("STOR " + remoteName, source, true);
    NotifyAfterUpload();
}

void TIdFTP::UploadFromFile(const std::string& localName, const std::string& remoteName, bool append)
{
    std::string name = remoteName;
    if (name.empty()) {
        const std::size_t slash = localName.rfind('/');
        name = slash == std::string::npos ? localName : localName.substr(slash + 1);
    }
    CheckCommandText(name);
    TReadFileNonExclusiveStream file(localName);
    UploadFromStream(file, name, append);
}

// --- server-to-server ---

void TIdFTP::CheckSiteToSite(TIdFTP& source)
{
    if (NATFastTrackActive())
        throw EIdFTPSToSNATFastTrack();
    if (IPVersion() != source.IPVersion())
        throw EIdFTPSToSIPProtoMustBeSame();
    if (TransferMode() != source.TransferMode())
        throw EIdFTPSToSTransModesMustBeSame();
    if (TLSActive() != source.TLSActive())
        throw EIdFTPSToSNoDataProtection();
}

void TIdFTP::PairDataPorts(TIdFTP& source)
{
    std::string address;
    int port = 0;
    source.RequestPassiveAddress(address, port);
    // The announced address goes on unchanged: pointing one server at the other is the point.
    if (ExtDataPortActive())
        SendEprt(address, port, IPVersion());
    else
        SendPort(address, port);
}

void TIdFTP::RunSiteToSiteCommands(TIdFTP& source, const std::string& sourceName, const std::string& targetName)
{
    // Tells a server to stop the command it was sent; the failure that made it necessary is the
    // one reported.
    const auto abandon = [](TIdFTP& client) {
        std::exception_ptr ignored;
        KeepFirstFailure(ignored, [&client] { client.AbandonTransferCommand(); });
    };
    const std::string target = targetName.empty() ? sourceName : targetName;
    WriteTransferCommand("STOR " + target);
    try {
        source.WriteTransferCommand("RETR " + sourceName);
    } catch (...) {
        abandon(*this);
        throw;
    }

    // Preliminary replies: when one side refuses, the other is told to stop, so that neither
    // server keeps waiting for a data connection and neither control connection is left owing.
    std::exception_ptr failure;
    for (const auto& [reader, other] : {std::pair<TIdFTP*, TIdFTP*>{this, &source}, {&source, this}}) {
        KeepFirstFailure(failure, [side = reader] { side->AwaitReply({110, 125, 150}); });
        if (failure) {
            abandon(*other);
            std::rethrow_exception(failure);
        }
    }

    // Final replies: both are read whatever the first says.
    KeepFirstFailure(failure, [this] { AwaitReply({225, 226, 250}); });
    KeepFirstFailure(failure, [&source] { source.AwaitReply({225, 226, 250}); });
    if (failure)
        std::rethrow_exception(failure);
}

bool TIdFTP::TransferFromSite(TIdFTP& source, const std::string& sourceName, const std::string& targetName)
{
    CheckCommandText(sourceName);
    CheckCommandText(targetName);
    CheckSiteToSite(source);
    PairDataPorts(source);
    RunSiteToSiteCommands(source, sourceName, targetName);
    return true;
}

} // namespace vekftp
