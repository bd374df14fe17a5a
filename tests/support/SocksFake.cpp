/*
 * Plays a SOCKS 4, 4A or 5 proxy inside the test process, with options that force refusals,
 * silence or unusual answers. One thread accepts connections and gives each its own session
 * thread, where Serve parses the handshake, records the request under mutex_, replies, and relays
 * bytes until one side ends. wakeFd_ is written once by the destructor and never read, so it stays
 * readable and ends the polls of all threads, which the destructor then joins.
 */
#include "support/SocksFake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/TestSockets.h"

namespace vekftp::test {

namespace {

// Bounds each single wait for handshake bytes or for a BIND peer, not a whole session; Relay waits
// without a limit.
constexpr int WaitMs = 5000;

bool IsLoopback(const std::string& host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Connects to a loopback target; -1 on failure.
int ConnectTo(const std::string& host, int port)
{
    const std::string ip = host == "localhost" ? "127.0.0.1" : host;
    sockaddr_storage s{};
    socklen_t len;
    if (ip.find(':') != std::string::npos) {
        auto& a = reinterpret_cast<sockaddr_in6&>(s);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET6, ip.c_str(), &a.sin6_addr) != 1)
            return -1;
        len = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(s);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1)
            return -1;
        len = sizeof a;
    }
    const int fd = socket(s.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&s), len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Socks4Reply(int code, const sockaddr_in& addr)
{
    std::string r(8, '\0');
    r[1] = char(code);
    std::memcpy(&r[2], &addr.sin_port, 2);
    std::memcpy(&r[4], &addr.sin_addr, 4);
    return r;
}

// Ten bytes: version 5, code, a reserved zero, address type 1 (IPv4), address, port. Here the
// address precedes the port, unlike in SOCKS 4. The explicit lengths matter, as a plain literal
// would end at its zero byte.
std::string Socks5Reply(int code, const sockaddr_in& addr)
{
    std::string r = std::string("\5", 1) + char(code) + std::string("\0\1", 2);
    r.append(reinterpret_cast<const char*>(&addr.sin_addr), 4);
    r.append(reinterpret_cast<const char*>(&addr.sin_port), 2);
    return r;
}

int ListenLoopback()
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0)
        throw std::runtime_error("socks fake cannot listen");
    return fd;
}

sockaddr_in LocalOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
}

} // namespace

SocksFake::SocksFake() : SocksFake(Options())
{
}

SocksFake::SocksFake(Options options) : options_(std::move(options))
{
    listenFd_ = ListenLoopback();
    port_ = ntohs(LocalOf(listenFd_).sin_port);
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    // Started last, since Run uses listenFd_ and wakeFd_ as soon as it runs.
    thread_ = std::thread([this] { Run(); });
}

SocksFake::~SocksFake()
{
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    // Run is the only one that adds to sessions_, so once it has been joined the list is stable
    // and can be walked without a lock.
    thread_.join();
    for (auto& t : sessions_)
        t.join();
    // The descriptors are closed only after the joins, because sessions poll wakeFd_ until they
    // end.
    close(listenFd_);
    close(wakeFd_);
}

std::vector<SocksFake::Request> SocksFake::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// n counts the requests since the fake started, so those that arrived before the call count too.
// Returns false when the time runs out first.
bool SocksFake::WaitForRequests(std::size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

void SocksFake::Run()
{
    while (!stop_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0 || fds[1].revents)
            return;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            sessions_.emplace_back([this, fd] {
                Serve(fd);
                close(fd);
            });
    }
}

// Loops because recv may deliver fewer bytes than asked for. A length of 0 succeeds without
// waiting, which covers empty user names and method lists. Timeout, a closed connection and
// shutdown all give false, possibly with part of buf filled.
bool SocksFake::ReadExact(int fd, void* buf, std::size_t len)
{
    auto* p = static_cast<char*>(buf);
    while (len > 0) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, WaitMs) <= 0 || fds[1].revents)
            return false;
        const ssize_t n = recv(fd, p, len, 0);
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies in both directions between a and b. The end of either side ends both, with no half-closed
// state, and the callers close the sockets.
void SocksFake::Relay(int a, int b)
{
    char buf[65536];
    for (;;) {
        pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 3, -1) <= 0 || fds[2].revents)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents)
                continue;
            const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
            // The test of n comes first, so the cast to size_t never sees -1.
            if (n <= 0 || !SendAll(fds[1 - i].fd, std::string(buf, static_cast<std::size_t>(n))))
                return;
        }
    }
}

// Handles one client from version byte to relay; Run closes fd afterwards, so each return here
// hangs up. A request is recorded when it was parsed in full or when authentication was refused. A
// handshake that breaks off or names another version leaves no record.
void SocksFake::Serve(int fd)
{
    Request req;
    unsigned char version;
    if (!ReadExact(fd, &version, 1))
        return;
    req.version = version;
    unsigned char b[4];
    if (version == 5) {
        unsigned char count;
        if (!ReadExact(fd, &count, 1))
            return;
        std::string methods(count, '\0');
        if (!ReadExact(fd, methods.data(), count))
            return;
        for (unsigned char m : methods)
            req.methods.push_back(m);
        // A forced methodChoice wins, then 2 (user and password) or 0 (none). What the client
        // offered is recorded but not consulted, so a test can answer with a method that was never
        // offered.
        const int choice = options_.methodChoice >= 0 ? options_.methodChoice : options_.requirePassword ? 2 : 0;
        SendAll(fd, std::string("\5", 1) + char(choice));
        if (choice == 0xFF) {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(req);
            changed_.notify_all();
            return;
        }
        if (choice == 2) {
            // User name and password each follow a length byte; len is reused for the second one.
            unsigned char ver, len;
            if (!ReadExact(fd, &ver, 1) || !ReadExact(fd, &len, 1))
                return;
            req.username.resize(len);
            if (!ReadExact(fd, req.username.data(), len) || !ReadExact(fd, &len, 1))
                return;
            req.password.resize(len);
            if (!ReadExact(fd, req.password.data(), len))
                return;
            const bool ok = req.username == options_.username && req.password == options_.password;
            SendAll(fd, std::string("\1", 1) + char(ok ? 0 : 1));
            if (!ok) {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(req);
                changed_.notify_all();
                return;
            }
        }
        // The four bytes are version, command, a reserved byte and the address type; only the
        // command and the type are used.
        if (!ReadExact(fd, b, 4))
            return;
        req.command = b[1];
        unsigned char addr[256];
        if (b[3] == 1) {
            if (!ReadExact(fd, addr, 4))
                return;
            char text[INET_ADDRSTRLEN];
            req.host = inet_ntop(AF_INET, addr, text, sizeof text);
        } else if (b[3] == 4) {
            if (!ReadExact(fd, addr, 16))
                return;
            char text[INET6_ADDRSTRLEN];
            req.host = inet_ntop(AF_INET6, addr, text, sizeof text);
        } else {
            // Type 3, like anything other than 1 and 4, is read as a name after one length byte.
            // At most 255 bytes follow, which fits addr.
            unsigned char len;
            if (!ReadExact(fd, &len, 1) || !ReadExact(fd, addr, len))
                return;
            req.host.assign(reinterpret_cast<char*>(addr), len);
        }
        unsigned char port[2];
        if (!ReadExact(fd, port, 2))
            return;
        // High byte first: 1F 90 gives 31 * 256 + 144 = 8080.
        req.port = (port[0] << 8) | port[1];
    } else if (version == 4) {
        unsigned char head[7];
        if (!ReadExact(fd, head, 7))
            return;
        req.command = head[0];
        req.port = (head[1] << 8) | head[2];
        char text[INET_ADDRSTRLEN];
        req.host = inet_ntop(AF_INET, head + 3, text, sizeof text);
        // Reads byte by byte up to the zero, so nothing behind the text is taken from the stream.
        auto readText = [&](std::string& out) {
            char c;
            while (ReadExact(fd, &c, 1)) {
                if (c == 0)
                    return true;
                out += c;
            }
            return false;
        };
        if (!readText(req.userId))
            return;
        if (head[3] == 0 && head[4] == 0 && head[5] == 0 && head[6] != 0) {
            req.host.clear();
            if (!readText(req.host))
                return;
        }
    } else {
        return;
    }
    {
        // Recorded before the answer to the request goes out, so a test that has seen the reply
        // finds the request in the list.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
    }
    changed_.notify_all();
    // The read also ends after WaitMs or when the client sends a byte, so the silence lasts five
    // seconds at most.
    if (options_.silent) {
        ReadExact(fd, b, 1); // until the client gives up or the fake stops
        return;
    }
    auto reply = [&](int code, const sockaddr_in& addr) {
        SendAll(fd, version == 5 ? Socks5Reply(code, addr) : Socks4Reply(code, addr));
    };
    const int success = version == 5 ? 0 : 90;
    sockaddr_in none{};
    none.sin_family = AF_INET;
    // A forced code is the whole answer: even a success code is followed by hanging up, without a
    // connection or relay.
    if (options_.replyCode >= 0)
        return reply(options_.replyCode, none);
    if (req.command == 1) {
        // Targets outside loopback are refused without being tried, with the same code as a failed
        // connect.
        const int target = IsLoopback(req.host) ? ConnectTo(req.host, req.port) : -1;
        if (target < 0)
            return reply(version == 5 ? 5 : 91, none);
        reply(success, LocalOf(target));
        Relay(fd, target);
        close(target);
    } else if (req.command == 2) {
        // BIND answers twice: first with the address to connect to, then with the address of the
        // peer that came. If none comes within WaitMs, the session ends without the second reply.
        const int listener = ListenLoopback();
        sockaddr_in bound = LocalOf(listener);
        if (options_.announceAnyAddress)
            bound.sin_addr.s_addr = htonl(INADDR_ANY);
        reply(success, bound);
        pollfd fds[2] = {{listener, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int in = poll(fds, 2, WaitMs) > 0 && !fds[1].revents
                           ? accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC)
                           : -1;
        // One peer is all a BIND takes, so the listener is closed before the relay starts.
        close(listener);
        if (in < 0)
            return;
        reply(success, peer);
        Relay(fd, in);
        close(in);
    } else {
        reply(version == 5 ? 7 : 91, none);
    }
}

} // namespace vekftp::test
