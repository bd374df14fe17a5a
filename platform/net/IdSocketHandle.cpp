/*
 * Runs a non-blocking TCP socket behind calls that appear to block, with time-outs, cancellation
 * and closing from another thread. Accept, Receive and SendSome try the system call first and go
 * to WaitFor only when it would block; WaitFor polls the socket together with the wake descriptor
 * and the cancel source. A Use object counts each running call, so Close can shut the socket down
 * at once while the last call out releases the descriptor. New sockets enter through Adopt, which
 * also resets the state left by the previous one.
 */
#include "platform/net/IdSocketHandle.h"

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/IdException.h"

namespace vekftp {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, never below 0, and caps at INT_MAX because poll takes an int.
int MsLeft(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0;
}

// Milliseconds left until deadline for a wait of timeoutMs (< 0 stays "no limit").
int Remaining(int timeoutMs, Clock::time_point deadline)
{
    return timeoutMs < 0 ? -1 : MsLeft(deadline);
}

// An address of another family gives an empty text and port 0.
void AddressText(const sockaddr_storage& addr, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    } else if (addr.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else {
        port = 0;
    }
    ip = text;
}

int Family(TIdIPVersion version)
{
    return version == Id_IPv6 ? AF_INET6 : AF_INET;
}

// Every socket is non-blocking, so no system call on it can sleep outside WaitFor, where a close
// or a cancel request would go unnoticed.
int NewSocket(TIdIPVersion version)
{
    const int fd = ::socket(Family(version), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        RaiseSocketError(errno);
    return fd;
}

// A reset instead of a FIN after the queued data: the peer sees the transfer fail rather than end,
// and is not fed what we still held. The zero linger makes the final close send the reset; the
// read side is shut now, which ends a read running on another thread at once without sending a
// FIN, so the close (when that call has let go of the descriptor) comes right after.
void ResetConnection(int fd)
{
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::shutdown(fd, SHUT_RD);
}

} // namespace

// Takes the number as an argument because errno may be overwritten by a Close that comes first. On
// Linux, 111 gives "Socket Error # 111", a line break and the system's text for it.
void RaiseSocketError(int error)
{
    throw EIdSocketError(error, "Socket Error # " + std::to_string(error) + "\r\n" + std::strerror(error));
}

// Holds the descriptor for one call so that a concurrent Close leaves it valid until the call ends.
class TIdSocketHandle::Use {
public:
    // The check and the count happen under one lock, so Close sees either no user or this one.
    // When the constructor throws, the count is untouched and no destructor runs to lower it.
    explicit Use(TIdSocketHandle& handle) : handle_(handle)
    {
        std::lock_guard<std::mutex> lock(handle.mutex_);
        if (handle.fd_ < 0 || handle.closePending_) {
            if (handle.closedByUs_)
                throw EIdClosedSocket();
            throw EIdNotConnected();
        }
        ++handle.users_;
        fd = handle.fd_;
    }
    ~Use() { handle_.Release(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    int fd;

private:
    TIdSocketHandle& handle_;
};

// The wake descriptor lives as long as the object and serves each socket it holds in turn.
TIdSocketHandle::TIdSocketHandle()
{
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        RaiseSocketError(errno);
}

// Does not look at users_, so the object must outlive all calls running on it.
TIdSocketHandle::~TIdSocketHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
    ::close(wakeFd_);
}

void TIdSocketHandle::Release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the last call to finish closes the descriptor, and only if Close ran meanwhile;
    // otherwise the socket stays open for the next call.
    if (--users_ == 0 && closePending_) {
        ::close(fd_);
        fd_ = -1;
        closePending_ = false;
    }
}

void TIdSocketHandle::Adopt(int fd, TIdIPVersion ipVersion)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    std::uint64_t drained;
    // A wake left over from an earlier Close would make the first wait on the new socket raise
    // EIdClosedSocket. One read empties the counter and the next fails, which ends the loop.
    while (::read(wakeFd_, &drained, sizeof drained) > 0) {
    }
    fd_ = fd;
    closePending_ = false;
    closedByUs_ = false;
    ipVersion_ = ipVersion;
    ip_.clear();
    peerIP_.clear();
    port_ = peerPort_ = 0;
}

// Needs the addresses cleared by Adopt: on a listening socket getpeername fails and the peer
// fields simply stay empty. After a bind to port 0 this is where the port chosen by the system
// becomes known.
void TIdSocketHandle::UpdateAddresses()
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        AddressText(addr, ip_, port_);
    len = sizeof addr;
    addr = {};
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        AddressText(addr, peerIP_, peerPort_);
}

// Returns 1 when the socket is ready and 0 on time-out. The caller must hold a Use but not mutex_,
// since CutByCancel ends in Close, which locks it.
int TIdSocketHandle::WaitFor(int fd, short events, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = Remaining(timeoutMs, deadline);
        const bool cancelled = CancelSource && CancelSource->Cancelled();
        bool graceBounds = false;
        if (cancelled) {
            const int graceLeft = MsLeft(CancelSource->GraceEnd());
            // The shorter limit wins. With 10000 ms left and 3000 ms of grace, the wait is 3000
            // and its end cuts the connection; with 200 ms left it is an ordinary time-out.
            graceBounds = wait < 0 || graceLeft < wait;
            if (graceBounds)
                wait = graceLeft;
        }
        // Once a request stands its handle stays readable, so it is watched only until then.
        const int cancelHandle = CancelSource && !cancelled ? CancelSource->WakeHandle() : -1;
        // poll skips an entry whose descriptor is negative, which is how an absent or already
        // noticed cancel source is left out.
        pollfd fds[3] = {{fd, events, 0}, {wakeFd_, POLLIN, 0}, {cancelHandle, POLLIN, 0}};
        const int r = ::poll(fds, 3, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            RaiseSocketError(errno);
        }
        // Tested before readiness, because the shutdown in Close also makes the socket ready and
        // would pass for input or room.
        if (fds[1].revents != 0 || closedByUs_)
            throw EIdClosedSocket();
        // Errors and hang-ups count as ready too; the caller's next system call reports them.
        if (fds[0].revents != 0)
            return 1;
        // A cancel request has just arrived: the next pass sees it and limits the wait to the
        // grace.
        if (fds[2].revents != 0)
            continue;
        if (graceBounds)
            CutByCancel();
        return 0;
    }
}

// Covers calls that never have to wait: a peer that keeps sending would otherwise hold Receive out
// of WaitFor, and so past the grace.
void TIdSocketHandle::CheckGrace()
{
    if (CancelSource && CancelSource->Cancelled() && Clock::now() >= CancelSource->GraceEnd())
        CutByCancel();
}

void TIdSocketHandle::CutByCancel()
{
    // What the peer still owes can no longer be told from what it sends next.
    Close();
    throw EIdCancelled();
}

bool TIdSocketHandle::HandleAllocated() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0 && !closePending_;
}

void TIdSocketHandle::Close(bool abortive)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The first close decides: while it is pending, a later abortive one changes nothing.
    if (fd_ < 0 || closePending_)
        return;
    // Set before the shutdown and the wake, so that a thread they rouse finds the flag and raises
    // EIdClosedSocket instead of reporting an end of stream or a socket error.
    closedByUs_ = true;
    if (abortive)
        ResetConnection(fd_);
    else
        ::shutdown(fd_, SHUT_RDWR);
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    if (users_ == 0) {
        ::close(fd_);
        fd_ = -1;
    } else {
        closePending_ = true;
    }
}

void TIdSocketHandle::Connect(const std::string& host, int port, TIdIPVersion ipVersion, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = Family(ipVersion);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        throw EIdResolveError("Could not resolve host name: " + host);
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

    // Here 0 means no limit, while for WaitFor it means no wait, so it is turned into -1.
    const int wait = timeoutMs > 0 ? timeoutMs : -1;
    // One deadline covers all addresses but not the name lookup above. With 5000 ms, a first
    // address refused after 1200 ms leaves 3800 ms for the others.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    int lastError = ECONNREFUSED;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        Adopt(NewSocket(ipVersion), ipVersion);
        {
            Use use(*this);
            int r = ::connect(use.fd, ai->ai_addr, ai->ai_addrlen);
            if (r < 0 && errno == EINPROGRESS) {
                // Running out of time ends the whole attempt, as no time is left for a further
                // address.
                if (WaitFor(use.fd, POLLOUT, Remaining(wait, deadline)) == 0) {
                    Close();
                    throw EIdConnectTimeout();
                }
                // The socket becomes writable when the attempt ends either way; SO_ERROR tells
                // success from failure, and errno is set from it so that both kinds of failure are
                // read alike below.
                int error = 0;
                socklen_t len = sizeof error;
                ::getsockopt(use.fd, SOL_SOCKET, SO_ERROR, &error, &len);
                r = error == 0 ? 0 : -1;
                errno = error;
            }
            if (r == 0) {
                UpdateAddresses();
                return;
            }
            lastError = errno;
        }
        // The Use has ended with the block above, so this releases the descriptor before the next
        // address gets a new socket.
        Close();
    }
    RaiseSocketError(lastError);
}

void TIdSocketHandle::Listen(const std::string& ip, int port, int portMin, int portMax, TIdIPVersion ipVersion)
{
    sockaddr_storage addr{};
    socklen_t len;
    const std::string anyAddress = ipVersion == Id_IPv6 ? "::" : "0.0.0.0";
    const std::string& bindIP = ip.empty() ? anyAddress : ip;
    // The address is parsed before Adopt, so an invalid one raises without touching a socket
    // already held.
    if (ipVersion == Id_IPv6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(addr);
        a.sin6_family = AF_INET6;
        if (::inet_pton(AF_INET6, bindIP.c_str(), &a.sin6_addr) != 1)
            throw EIdResolveError("Invalid address: " + bindIP);
        len = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(addr);
        a.sin_family = AF_INET;
        if (::inet_pton(AF_INET, bindIP.c_str(), &a.sin_addr) != 1)
            throw EIdResolveError("Invalid address: " + bindIP);
        len = sizeof a;
    }
    auto setPort = [&](int p) {
        if (ipVersion == Id_IPv6)
            reinterpret_cast<sockaddr_in6&>(addr).sin6_port = htons(static_cast<std::uint16_t>(p));
        else
            reinterpret_cast<sockaddr_in&>(addr).sin_port = htons(static_cast<std::uint16_t>(p));
    };

    Adopt(NewSocket(ipVersion), ipVersion);
    Use use(*this);
    const int on = 1;
    ::setsockopt(use.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool useRange = port == 0 && portMin > 0 && portMax >= portMin;
    bool bound = false;
    // Any bind failure moves on to the next port. A range of 50000 to 50002 gives up to three
    // tries; without a range the loop runs once, with port itself.
    for (int p = useRange ? portMin : port; !bound && p <= (useRange ? portMax : port); ++p) {
        setPort(p);
        bound = ::bind(use.fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    }
    if (!bound) {
        Close();
        if (useRange)
            throw EIdCanNotBindPortInRange("Can not bind in port range (" + std::to_string(portMin) + " - " +
                                           std::to_string(portMax) + ")");
        throw EIdCouldNotBindSocket();
    }
    if (::listen(use.fd, 8) != 0) {
        // Kept because the system calls in Close may overwrite errno.
        const int error = errno;
        Close();
        RaiseSocketError(error);
    }
    UpdateAddresses();
}

bool TIdSocketHandle::Accept(TIdSocketHandle& target, int timeoutMs)
{
    Use use(*this);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // Tried before any wait, so a time-out of 0 still takes a connection already queued. The
        // flags are given again because on Linux an accepted socket does not inherit them.
        const int fd = ::accept4(use.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            target.Adopt(fd, ipVersion_);
            target.UpdateAddresses();
            return true;
        }
        // ECONNABORTED means that a peer left before it was accepted; the listener is still good,
        // so the wait goes on.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
            if (closedByUs_)
                throw EIdClosedSocket();
            RaiseSocketError(errno);
        }
        if (WaitFor(use.fd, POLLIN, Remaining(timeoutMs, deadline)) == 0)
            return false;
    }
}

void TIdSocketHandle::TakeOver(TIdSocketHandle& other)
{
    int fd;
    {
        // Only other's lock is held here and only our own in Adopt, so two handles are never
        // locked together.
        std::lock_guard<std::mutex> lock(other.mutex_);
        fd = other.fd_;
        other.fd_ = -1;
    }
    if (fd < 0)
        throw EIdNotConnected();
    const std::string ip = other.ip_, peerIP = other.peerIP_;
    const int port = other.port_, peerPort = other.peerPort_;
    Adopt(fd, other.ipVersion_);
    // Restored after Adopt has cleared them, and copied rather than asked from the system, so that
    // addresses set by SetBoundAddress or SetPeerAddress carry over.
    ip_ = ip;
    port_ = port;
    peerIP_ = peerIP;
    peerPort_ = peerPort;
}

std::ptrdiff_t TIdSocketHandle::Receive(void* buffer, std::size_t len, int timeoutMs)
{
    Use use(*this);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        CheckGrace();
        const ssize_t n = ::recv(use.fd, buffer, len, 0);
        if (n > 0)
            return n;
        if (n == 0) {
            // Our own shutdown also reads as an end of stream; the flag keeps it apart from the
            // peer's.
            if (closedByUs_)
                throw EIdClosedSocket();
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            if (closedByUs_)
                throw EIdClosedSocket();
            RaiseSocketError(errno);
        }
        if (WaitFor(use.fd, POLLIN, Remaining(timeoutMs, deadline)) == 0)
            return -1;
    }
}

void TIdSocketHandle::ReceiveExact(void* buffer, std::size_t len, int timeoutMs)
{
    auto* p = static_cast<char*>(buffer);
    while (len > 0) {
        // The limit applies to each read, not to the total: if 4 of 10 bytes arrive, the remaining
        // 6 get the full timeoutMs again. Bytes already read are not put back when a later read
        // fails.
        const std::ptrdiff_t n = Receive(p, len, timeoutMs);
        if (n < 0)
            throw EIdReadTimeout();
        if (n == 0)
            throw EIdConnClosedGracefully();
        p += n;
        len -= static_cast<std::size_t>(n);
    }
}

void TIdSocketHandle::Send(const void* buffer, std::size_t len)
{
    const auto* p = static_cast<const char*>(buffer);
    while (len > 0) {
        // Without a limit SendSome returns at least 1 for a non-empty block or raises, so the loop
        // always advances.
        const std::size_t n = SendSome(p, len, -1);
        p += n;
        len -= n;
    }
}

std::size_t TIdSocketHandle::SendSome(const void* buffer, std::size_t len, int timeoutMs)
{
    // Comes before the Use, so an empty block succeeds even on a closed handle.
    if (len == 0)
        return 0;
    Use use(*this);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // Close may have run after the Use was taken; the descriptor is still valid then, but
        // nothing more should be sent on it.
        if (closedByUs_)
            throw EIdClosedSocket();
        CheckGrace();
        const ssize_t n = ::send(use.fd, buffer, len, MSG_NOSIGNAL);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitFor(use.fd, POLLOUT, Remaining(timeoutMs, deadline)) == 0)
                return 0;
            continue;
        }
        if (closedByUs_)
            throw EIdClosedSocket();
        // A send that returns 0 sets no errno, so EPIPE stands in for it.
        RaiseSocketError(n < 0 ? errno : EPIPE);
    }
}

// On a listening socket this tells that a connection is waiting. A close or the end of a cancel
// grace during the wait raises, as in the other waits.
bool TIdSocketHandle::Readable(int timeoutMs)
{
    if (!HandleAllocated())
        return false;
    Use use(*this);
    return WaitFor(use.fd, POLLIN, timeoutMs) > 0;
}

bool TIdSocketHandle::PeerHungUp()
{
    if (!HandleAllocated())
        return false;
    Use use(*this);
    // POLLRDHUP reports the peer's end of sending even while unread data is still queued, so True
    // does not mean that everything has been read.
    pollfd fd{use.fd, POLLRDHUP, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace vekftp
