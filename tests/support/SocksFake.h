// A scripted SOCKS 4 / 4A / 5 proxy on loopback (ephemeral port): records each request, answers
// with success or a chosen refusal, relays CONNECT to loopback targets only, and serves BIND with a
// listener of its own. Every wait is bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vekftp::test {

class SocksFake {
public:
    struct Options {
        // SOCKS 5: pick user/password (RFC 1929) and check these credentials.
        bool requirePassword = false;
        std::string username;
        std::string password;
        int methodChoice = -1; // SOCKS 5: answer this method instead (0xFF: none acceptable)
        int replyCode = -1; // first reply's code instead of success (SOCKS 4: 91..93, 5: 1..8)
        bool announceAnyAddress = false; // BIND: announce 0.0.0.0 as the bound address
        bool silent = false; // read the request and never answer
    };
    struct Request {
        int version = 0;
        int command = 0; // 1 CONNECT, 2 BIND
        std::string host; // address or name as requested
        int port = 0;
        std::string userId; // SOCKS 4
        std::vector<int> methods; // SOCKS 5 methods offered
        std::string username, password; // SOCKS 5 sub-negotiation
    };

    SocksFake();
    explicit SocksFake(Options options);
    ~SocksFake();
    SocksFake(const SocksFake&) = delete;
    SocksFake& operator=(const SocksFake&) = delete;

    std::string Host() const { return "127.0.0.1"; }
    int Port() const { return port_; }
    std::vector<Request> Requests() const;
    bool WaitForRequests(std::size_t n, int timeoutMs = 5000) const;

private:
    void Run();
    void Serve(int fd);
    bool ReadExact(int fd, void* buf, std::size_t len);
    void Relay(int a, int b);

    Options options_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> sessions_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Request> requests_;
};

} // namespace vekftp::test
