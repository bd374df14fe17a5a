#include "platform/net/IdTCPConnection.h"

#include <algorithm>

#include "platform/net/IdException.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {
std::unique_ptr<TIdReply> NewRFCReply()
{
    return std::make_unique<TIdReplyRFC>();
}

// "ddd-" opens a multi-line reply that ends at "ddd " (or "ddd" alone).
bool OpensMultiLineReply(const std::string& line)
{
    return line.size() >= 4 && IsDigitChar(line[0]) && IsDigitChar(line[1]) && IsDigitChar(line[2]) && line[3] == '-';
}

// For code "220", the lines "220 Ready" and "220" close the reply; "220-more" and "226 Done" do
// not. A line shorter than the code fails the compare, so line[3] is not reached.
bool ClosesMultiLineReply(const std::string& line, const std::string& code)
{
    return line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' ');
}
} // namespace

TIdTCPConnection::TIdTCPConnection(TIdReplyClass replyClass)
{
    const TIdReplyClass make = replyClass ? replyClass : &NewRFCReply;
    lastReply_ = make();
    greeting_ = make();
}

TIdTCPConnection::~TIdTCPConnection() = default;

void TIdTCPConnection::SetIOHandler(TIdIOHandler* handler)
{
    if (handler == ioHandler_)
        return;
    // The old handler may serve another connection by now; its target is cleared only if it is
    // still this one.
    if (ioHandler_ && ioHandler_->WorkTarget == this)
        ioHandler_->WorkTarget = nullptr;
    ioHandler_ = handler;
    if (handler)
        handler->WorkTarget = this;
    // Comes last, so ioHandler_ no longer points at the handler destroyed here. An owned handler
    // just being installed is kept.
    if (ownedIOHandler_ && ownedIOHandler_.get() != handler)
        ownedIOHandler_.reset();
}

void TIdTCPConnection::ReleaseOwnedIOHandler()
{
    // A handler set from outside stays in place.
    if (ownedIOHandler_ && ioHandler_ == ownedIOHandler_.get())
        ioHandler_ = nullptr;
    ownedIOHandler_.reset();
}

TIdIOHandlerSocket* TIdTCPConnection::Socket() const
{
    return dynamic_cast<TIdIOHandlerSocket*>(ioHandler_);
}

int TIdTCPConnection::SendCommand(const std::string& line, const std::vector<int>& codes)
{
    return SendCommandLine(line, codes, false);
}

int TIdTCPConnection::SendRestoringCommand(const std::string& line, const std::vector<int>& codes)
{
    return SendCommandLine(line, codes, true);
}

int TIdTCPConnection::SendCommandLine(const std::string& line, const std::vector<int>& codes, bool restoring)
{
    CheckCommandText(line);
    if (!ioHandler_ || !ioHandler_->Opened())
        throw EIdNotConnected();
    if (!restoring)
        ioHandler_->RaiseIfCancelled();
    ioHandler_->WriteLine(line);
    const int code = ReadReply();
    CommandAnswered(line);
    CheckReplyCode(code, codes);
    return code;
}

int TIdTCPConnection::SendCommandExpecting(const std::string& line, int code)
{
    return SendCommand(line, code == -1 ? std::vector<int>{} : std::vector<int>{code});
}

int TIdTCPConnection::AwaitReply(const std::vector<int>& codes)
{
    const int code = ReadReply();
    CheckReplyCode(code, codes);
    return code;
}

void TIdTCPConnection::CheckReplyCode(int code, const std::vector<int>& codes)
{
    if (!codes.empty() && std::find(codes.begin(), codes.end(), code) == codes.end())
        RaiseLastReply();
}

// ReadLn flags a time-out instead of raising; the throw keeps its result from passing as a reply
// line. The clock is shared by all lines of one reply.
std::string TIdTCPConnection::ReadReplyLine(TIdReadClock& clock)
{
    std::string line = ioHandler_->ReadLn(clock);
    if (ioHandler_->ReadLnTimedOut())
        throw EIdReadTimeout();
    return line;
}

int TIdTCPConnection::ReadReply()
{
    // A reply trickled a line at a time must not hold the reader for longer than one wait.
    TIdReadClock clock;
    clock.ArmMs = ioHandler_ && ioHandler_->ReadTimeout > 0 ? ioHandler_->ReadTimeout : 0;
    return ReadReplyBy(clock);
}

int TIdTCPConnection::ReadReplyWithin(int timeoutMs)
{
    TIdReadClock clock;
    // Fixed before the first read, so each line uses up the same allowance; a negative timeoutMs
    // counts as 0.
    clock.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    return ReadReplyBy(clock);
}

int TIdTCPConnection::ReadReplyBy(TIdReadClock clock)
{
    if (!ioHandler_)
        throw EIdNotConnected();
    // A server that keeps talking without ever ending its reply (blank lines, or continuation lines
    // without the closing one) must not hold the reader, and its memory, for ever.
    std::size_t received = 0;
    auto readLine = [&] {
        std::string line = ReadReplyLine(clock);
        // The 2 stands for the line end, so blank lines count too: 524288 of them reach 1 MiB
        // exactly and the next one raises.
        received += line.size() + 2;
        if (received > MaxReplySize)
            throw EIdReplyTooLong();
        return line;
    };
    TStringList lines;
    std::string first;
    do {
        first = TrimText(readLine());
    } while (first.empty());
    lines.Add(first);
    // A "220-" reply ends only on its own code, so an inner line "226 files" does not cut it
    // short. Other openings leave the decision to the reply class.
    if (!lastReply_->IsLastLine(first)) {
        const bool multiLine = OpensMultiLineReply(first);
        const std::string code = first.substr(0, 3);
        for (;;) {
            std::string line = readLine();
            const bool last = multiLine ? ClosesMultiLineReply(line, code) : lastReply_->IsLastLine(line);
            lines.Add(std::move(line));
            if (last)
                break;
        }
    }
    // Stored only when complete: a read that raises midway leaves the previous reply in place.
    lastReply_->SetReplyLines(lines);
    return lastReply_->CodeValue();
}

void TIdTCPConnection::RaiseLastReply()
{
    lastReply_->RaiseAsException();
}

bool TIdTCPConnection::Connected()
{
    return ioHandler_ && ioHandler_->Connected();
}

void TIdTCPConnection::Disconnect()
{
    // Without an open handler no status is reported, so a repeated call does nothing.
    TIdIOHandler* handler = ioHandler_;
    if (!handler || !handler->Opened())
        return;
    try {
        AnnounceDisconnect();
    } catch (const EIdException&) {
        // The goodbye is a courtesy; a peer that is already gone must not keep the socket open.
    }
    ReportStatus(hsDisconnecting, "Disconnecting.");
    handler->Close();
    ReportStatus(hsDisconnected, "Disconnected.");
}

void TIdTCPClient::SetHost(const std::string& host)
{
    host_ = host;
    if (IOHandler())
        IOHandler()->Host = host;
}

void TIdTCPClient::SetPort(int port)
{
    port_ = port;
    if (IOHandler())
        IOHandler()->Port = port;
}

void TIdTCPClient::SetIPVersion(TIdIPVersion version)
{
    ipVersion_ = version;
    if (IOHandler())
        IOHandler()->IPVersion = version;
}

void TIdTCPClient::Connect()
{
    // These checks precede any change to the handler.
    if (Connected())
        throw EIdAlreadyConnected();
    if (host_.empty())
        throw EIdHostRequired();
    if (port_ == 0)
        throw EIdPortRequired();
    if (!IOHandler()) {
        ownedIOHandler_ = TIdIOHandler::CreateDefault();
        TIdIOHandler* handler = ownedIOHandler_.get();
        // ownedIOHandler_ must be filled first, since SetIOHandler releases an owned handler that
        // differs from the one it installs.
        SetIOHandler(handler);
    }
    TIdIOHandler& handler = *IOHandler();
    handler.Host = host_;
    handler.Port = port_;
    // The base setters only store the time-outs, so a change reaches the handler here, at the next
    // Connect.
    handler.ConnectTimeout = connectTimeout_;
    handler.ReadTimeout = readTimeout_;
    handler.IPVersion = ipVersion_;
    ReportStatus(hsResolving, "Resolving hostname " + host_ + ".");
    ReportStatus(hsConnecting, "Connecting to " + host_ + ".");
    // If this raises, hsConnected is not reported.
    handler.Open();
    ReportStatus(hsConnected, "Connected.");
}

} // namespace vekftp
