// The I/O handler of a connection: buffered line reading, writing, stream transfer, and the
// socket underneath.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/IdComponent.h"
#include "platform/net/IdIntercept.h"
#include "platform/net/IdSocketHandle.h"
#include "platform/net/IdStream.h"

namespace vekftp {

class TIdSocksInfo;

constexpr int IdMaxLineLengthDefault = 16384;
constexpr int IdBufferSizeDefault = 32768;
// While a connection is watched, no wait lasts longer than this, so its close is seen soon.
constexpr int IdWatchSliceMs = 100;
// Once the watched connection has closed, a stream transfer idle this long ends.
constexpr int IdWatchedClosedGraceMs = 500;

// Text with CR, LF or NUL raises EIdInvalidCommandText: it would end a command line early.
void CheckCommandText(std::string_view text);

// The end of a read that may take several lines (one reply): once set, no wait goes past the
// deadline. ArmMs > 0 sets it that long after the first byte is in hand.
struct TIdReadClock {
    std::optional<std::chrono::steady_clock::time_point> Deadline;
    int ArmMs = 0;
};

class TIdIOHandler : public TIdComponent {
public:
    // The platform's default handler class (TIdIOHandlerStack).
    static std::unique_ptr<TIdIOHandler> CreateDefault();

    // Settings, copied in by the connection at connect (Host .. IPVersion).
    std::string Host;
    int Port = 0;
    int ConnectTimeout = 0; // ms; 0: the operating system's own connect time
    int ReadTimeout = 0; // ms; each wait for data; 0 and -1: no limit
    TIdIPVersion IPVersion = Id_IPv4;
    int SendBufferSize = IdBufferSizeDefault; // chunk of WriteStream, one work event each
    int RecvBufferSize = IdBufferSizeDefault; // chunk of ReceiveStream, one work event each
    int MaxLineLength = IdMaxLineLengthDefault;
    TIdConnectionIntercept* Intercept = nullptr; // not owned
    // Where work events are reported from (the connection); this handler when null.
    TIdComponent* WorkTarget = nullptr;
    // Not owned. While this handler moves a stream, the watched connection's close ends the
    // transfer (EIdConnClosedGracefully once idle for IdWatchedClosedGraceMs); see also
    // TIdSimpleServer::AcceptPeer.
    TIdIOHandler* WatchedConnection = nullptr;
    // Not owned. A request ends this handler's waits (see TIdCancelSource) and, through
    // RaiseIfCancelled, keeps new commands off the connection.
    TIdCancelSource* CancelSource = nullptr;

    // EIdCancelled while a request of CancelSource stands: a command sent now could only be cut.
    void RaiseIfCancelled() const;

    virtual void Open() = 0;
    // Thread-safe; a close from another thread ends a blocked read or write on the owner's thread.
    // A close that cuts a stream transfer short (a drop) is abortive: see TIdSocketHandle::Close.
    virtual void Close() = 0;
    // Moves bytes already waiting into the pending input (no wait, no raise on a closed peer);
    // True while the socket is open, and either not closed by the peer or unread input remains.
    virtual bool Connected() = 0;
    // True once a read found that the peer closed the connection.
    bool PeerClosed() const { return peerClosed_; }
    // True when our own side closed the connection (a drop or an abort).
    virtual bool ClosedByUs() const = 0;
    // True once the peer has ended its side; reads nothing (safe while another call reads).
    virtual bool PeerHungUp() { return peerClosed_; }
    // The socket is open (thread-safe; reads nothing).
    virtual bool Opened() const = 0;

    // Line ending at LF, CR before LF dropped. Longer than MaxLineLength:
    // EIdReadLnMaxLineLengthExceeded. An expired wait gives "" with ReadLnTimedOut True. Peer closed
    // with nothing buffered: EIdConnClosedGracefully.
    std::string ReadLn();
    // The same, with the waits bounded by clock (ReadTimeout per wait until its deadline is set).
    std::string ReadLn(TIdReadClock& clock);
    bool ReadLnTimedOut() const { return readLnTimedOut_; }

    // Text followed by CR LF, written under the write lock; text with CR, LF or NUL raises
    // EIdInvalidCommandText before anything is written.
    void WriteLine(const std::string& text);
    // Raw bytes, under the write lock. A peer that takes nothing for ReadTimeout (> 0) raises
    // EIdWriteTimeout.
    void Write(const std::string& data);

    // size 0: the whole stream from position 0; -1: from the position to the end; n > 0: n bytes
    // from the position. Chunks of SendBufferSize with a work event (wmWrite) per chunk. A stream
    // that ends before the bytes measured raises EIdSourceChanged. A peer that takes nothing for
    // ReadTimeout (> 0) raises EIdWriteTimeout; see WatchedConnection.
    void WriteStream(TStream& stream, std::int64_t size = 0);
    // size -1: until the peer closes (a normal end; a close by us raises EIdClosedSocket);
    // n >= 0: exactly n bytes. Written at the stream's position, chunks of RecvBufferSize with a
    // work event (wmRead) per chunk; at the end a longer stream is cut to the final position.
    // No data for ReadTimeout (> 0) raises EIdReadTimeout; see WatchedConnection.
    void ReceiveStream(TStream& stream, std::int64_t size = -1);

    bool InputBufferIsEmpty() const { return inputHead_ >= input_.size(); }
    // Bytes received and not yet read.
    std::size_t PendingInput() const { return input_.size() - inputHead_; }
    void ClearPendingInput();
    // Reads what arrives within timeoutMs into the pending input; True when something came.
    bool CheckForDataOnSource(int timeoutMs);
    // True when buffered input exists or data can be read within timeoutMs.
    bool WaitReadable(int timeoutMs);

protected:
    // Reads into buf; count, 0 at end of stream, -1 on time-out.
    virtual std::ptrdiff_t ReadFromSource(char* buf, std::size_t len, int timeoutMs) = 0;
    // Writes what the source takes within timeoutMs (< 0: no limit); 0 when the wait ran out.
    virtual std::size_t WriteToSource(const char* buf, std::size_t len, int timeoutMs) = 0;
    virtual bool SourceReadable(int timeoutMs) = 0;
    void ResetInput();
    void MarkPeerClosed() { peerClosed_ = true; }
    // True while WriteStream or ReceiveStream runs: a close now cuts the transfer short.
    bool Streaming() const { return streaming_.load(); }

private:
    // Appends what arrives within timeoutMs to the pending input: count, 0 at end, -1 time-out.
    std::ptrdiff_t FillInput(int timeoutMs);
    // The source calls, passing every block through the intercept.
    std::ptrdiff_t ReadSource(char* buf, std::size_t len, int timeoutMs);
    void WriteSource(const char* buf, std::size_t len);
    TIdComponent* Target() { return WorkTarget ? WorkTarget : this; }

    std::vector<char> input_;
    std::size_t inputHead_ = 0;
    bool readLnTimedOut_ = false;
    bool peerClosed_ = false;
    std::atomic<bool> streaming_{false};
    std::mutex writeLock_;
};

// A handler over one socket, with an optional SOCKS proxy.
class TIdIOHandlerSocket : public TIdIOHandler {
public:
    TIdSocksInfo* TransparentProxy = nullptr; // not owned; used when enabled

    void Close() override;
    bool Connected() override;
    bool ClosedByUs() const override { return binding_.ClosedByUs(); }
    bool PeerHungUp() override { return TIdIOHandler::PeerHungUp() || binding_.PeerHungUp(); }
    bool Opened() const override { return binding_.HandleAllocated(); }

    // The socket: local and peer address, port, IP version.
    TIdSocketHandle& Binding() { return binding_; }
    const TIdSocketHandle& Binding() const { return binding_; }
    // Takes over an accepted (or proxy-negotiated) socket.
    void AttachSocket(TIdSocketHandle& socket);

protected:
    std::ptrdiff_t ReadFromSource(char* buf, std::size_t len, int timeoutMs) override;
    std::size_t WriteToSource(const char* buf, std::size_t len, int timeoutMs) override;
    bool SourceReadable(int timeoutMs) override;

    TIdSocketHandle binding_;
};

// The socket handler that connects itself: directly, or through TransparentProxy (SOCKS CONNECT).
class TIdIOHandlerStack : public TIdIOHandlerSocket {
public:
    void Open() override;
};

} // namespace vekftp
