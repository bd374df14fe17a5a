// A connection with the command and reply exchange, and the TCP client that opens one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/net/IdComponent.h"
#include "platform/net/IdIOHandler.h"
#include "platform/net/IdReply.h"

namespace vekftp {

class TIdTCPConnection : public TIdComponent {
public:
    // replyClass makes the last reply and the greeting (TIdReplyRFC when null).
    explicit TIdTCPConnection(TIdReplyClass replyClass = nullptr);
    ~TIdTCPConnection() override;

    // Not owned, unless the connection created it itself (TIdTCPClient.Connect without one).
    TIdIOHandler* IOHandler() const { return ioHandler_; }
    virtual void SetIOHandler(TIdIOHandler* handler);
    // The handler as a socket handler, or null.
    TIdIOHandlerSocket* Socket() const;

    TIdReply& LastReply() { return *lastReply_; }
    TIdReply& ServerGreeting() { return *greeting_; }

    // Writes line + CR LF, then AwaitReply(codes). CR, LF or NUL in line raises
    // EIdInvalidCommandText, and a standing cancel request EIdCancelled, before anything is written.
    int SendCommand(const std::string& line, const std::vector<int>& codes);
    // One accepted code; -1 accepts any.
    int SendCommandExpecting(const std::string& line, int code);
    // ReadReply, then the check: an empty list accepts any code; a code outside a non-empty list
    // raises through RaiseLastReply.
    int AwaitReply(const std::vector<int>& codes = {});
    // Reads one reply into LastReply without a check; returns its code. Leading blank lines are
    // skipped; a multi-line reply ends only at a line starting with its code and a blank. A wait
    // longer than the handler's read time-out, or a reply not complete within the read time-out
    // of its first byte, raises EIdReadTimeout.
    int ReadReply();
    // The same, with the whole read, waiting included, bounded by timeoutMs.
    int ReadReplyWithin(int timeoutMs);
    [[noreturn]] void RaiseLastReply();

    // There is a handler and it is connected (see TIdIOHandler.Connected).
    virtual bool Connected();
    bool IsConnected() { return Connected(); }
    // AnnounceDisconnect when connected, then close; statuses hsDisconnecting, hsDisconnected.
    // Thread-safe against a read or write running on another thread.
    virtual void Disconnect();

protected:
    // Run by Disconnect before an open connection is closed (a protocol's goodbye).
    virtual void AnnounceDisconnect() {}
    // Run by SendCommand once the reply to line is read, before its code is checked: what a
    // protocol learns from the exchange.
    virtual void CommandAnswered(const std::string& line) { (void)line; }
    void ReleaseOwnedIOHandler();
    // SendCommand for a command that puts back what a cut operation changed: sent even while a
    // cancel request stands, as the connection is left usable only with it (its reply still has
    // only the request's grace).
    int SendRestoringCommand(const std::string& line, const std::vector<int>& codes);
    std::unique_ptr<TIdIOHandler> ownedIOHandler_;

private:
    int SendCommandLine(const std::string& line, const std::vector<int>& codes, bool restoring);
    std::string ReadReplyLine(TIdReadClock& clock);
    int ReadReplyBy(TIdReadClock clock);
    void CheckReplyCode(int code, const std::vector<int>& codes);
    // The most one reply may take, blank lines before it and line ends included.
    static constexpr std::size_t MaxReplySize = 1024 * 1024;
    TIdIOHandler* ioHandler_ = nullptr;
    std::unique_ptr<TIdReply> lastReply_;
    std::unique_ptr<TIdReply> greeting_;
};

class TIdTCPClient : public TIdTCPConnection {
public:
    using TIdTCPConnection::TIdTCPConnection;

    const std::string& Host() const { return host_; }
    virtual void SetHost(const std::string& host);
    int Port() const { return port_; }
    virtual void SetPort(int port);
    int ConnectTimeout() const { return connectTimeout_; }
    virtual void SetConnectTimeout(int ms) { connectTimeout_ = ms; }
    int ReadTimeout() const { return readTimeout_; }
    virtual void SetReadTimeout(int ms) { readTimeout_ = ms; }
    TIdIPVersion IPVersion() const { return ipVersion_; }
    // Forwarded to the handler.
    virtual void SetIPVersion(TIdIPVersion version);

    // EIdAlreadyConnected, EIdHostRequired, EIdPortRequired; creates a default handler when none
    // is set; copies host, port, time-outs and IP version into it and opens it (through its SOCKS
    // proxy when enabled). Statuses hsResolving, hsConnecting, hsConnected.
    virtual void Connect();

private:
    std::string host_;
    int port_ = 0;
    int connectTimeout_ = 0;
    int readTimeout_ = 0;
    TIdIPVersion ipVersion_ = Id_IPv4;
};

} // namespace vekftp
