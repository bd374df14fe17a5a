// One socket, safe to close from another thread: Close shuts the socket down and wakes any wait
// on it, and the descriptor is released only once no call is using it, so a blocked read or
// write on the owning thread ends with a clear state instead of touching a reused descriptor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/net/IdCancelSource.h"
#include "platform/net/IdComponent.h"

namespace vekftp {

class TIdSocketHandle {
public:
    TIdSocketHandle();
    TIdSocketHandle(const TIdSocketHandle&) = delete;
    TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;
    ~TIdSocketHandle();

    // Waits: timeoutMs < 0 no limit, 0 no wait, > 0 at most that long. Close from another thread
    // wakes every wait, and so does a request of CancelSource: from then on no wait lasts past the
    // request's grace, and one that would closes the socket and raises EIdCancelled.
    TIdCancelSource* CancelSource = nullptr; // not owned

    // Non-blocking connect with a deadline (timeoutMs <= 0: no limit of ours): EIdConnectTimeout
    // "Connect timed out.", EIdResolveError, EIdSocketError.
    void Connect(const std::string& host, int port, TIdIPVersion ipVersion, int timeoutMs);
    // Binds ip (empty: any) and one of the ports (port, or portMin..portMax when port is 0 and the
    // range is set) and listens.
    void Listen(const std::string& ip, int port, int portMin, int portMax, TIdIPVersion ipVersion);
    // Waits up to timeoutMs for a connection and moves it into target.
    // Returns False on time-out; raises EIdClosedSocket when closed meanwhile.
    bool Accept(TIdSocketHandle& target, int timeoutMs);
    // Takes over other's open socket and addresses; other is left closed.
    void TakeOver(TIdSocketHandle& other);

    // Reads up to len bytes. Returns the count, 0 at the peer's end of stream, -1 on time-out.
    // Raises EIdClosedSocket when we closed it, EIdNotConnected when not open, EIdSocketError.
    std::ptrdiff_t Receive(void* buffer, std::size_t len, int timeoutMs);
    // Reads exactly len bytes (for protocol negotiation): EIdReadTimeout, EIdConnClosedGracefully.
    void ReceiveExact(void* buffer, std::size_t len, int timeoutMs);
    // Writes all bytes (MSG_NOSIGNAL). Raises EIdClosedSocket when we closed it, EIdSocketError.
    void Send(const void* buffer, std::size_t len);
    // Writes what the socket takes, waiting at most timeoutMs for room: the count, 0 when the wait
    // ran out. Raises as Send.
    std::size_t SendSome(const void* buffer, std::size_t len, int timeoutMs);
    // True when data (or the end of stream) can be read within timeoutMs; False when not open.
    bool Readable(int timeoutMs);
    // True when the peer has ended its side of the connection; reads nothing, waits for nothing.
    bool PeerHungUp();

    // Thread-safe: shuts the socket down, wakes waits; marks it closed by us. A normal close
    // still delivers what is queued for the peer; an abortive one (a transfer cut short) resets
    // the connection at once, discarding what is queued, even while another call holds it.
    void Close(bool abortive = false);
    bool HandleAllocated() const;
    // Set by Close while the socket was open; cleared when a new socket is opened.
    bool ClosedByUs() const { return closedByUs_.load(); }

    const std::string& IP() const { return ip_; }
    int Port() const { return port_; }
    const std::string& PeerIP() const { return peerIP_; }
    int PeerPort() const { return peerPort_; }
    TIdIPVersion IPVersion() const { return ipVersion_; }
    // Overrides the local address reported (a proxy listening on our behalf).
    void SetBoundAddress(const std::string& ip, int port)
    {
        ip_ = ip;
        port_ = port;
    }
    void SetPeerAddress(const std::string& ip, int port)
    {
        peerIP_ = ip;
        peerPort_ = port;
    }

private:
    class Use;
    void Adopt(int fd, TIdIPVersion ipVersion);
    void UpdateAddresses();
    int WaitFor(int fd, short events, int timeoutMs);
    // Raises as a wait would once the grace of a cancel request has ended.
    void CheckGrace();
    [[noreturn]] void CutByCancel();
    void Release();

    mutable std::mutex mutex_;
    int fd_ = -1;
    int wakeFd_ = -1;
    int users_ = 0;
    bool closePending_ = false;
    std::atomic<bool> closedByUs_{false};
    std::string ip_;
    int port_ = 0;
    std::string peerIP_;
    int peerPort_ = 0;
    TIdIPVersion ipVersion_ = Id_IPv4;
};

} // namespace vekftp
