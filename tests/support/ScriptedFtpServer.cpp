/*
 * Plays the server side of FTP on a thread of its own, one control connection at a time, by
 * matching the client's command lines with a list of steps that the test builds. Run accepts,
 * Serve cuts the input into lines and picks the step, RunStep copies out its actions and RunAction
 * carries them out. The script and the records are shared with the test's thread under mutex_,
 * while a Session belongs to the server thread and is read by its background send. The place in
 * the script carries over from one connection to the next. The destructor writes wakeFd_ once and
 * nothing reads it, so it stays ready and ends each WaitFd from then on.
 */
#include "support/ScriptedFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/TestSockets.h"

namespace vekftp::test {

namespace {

// storage has room for either address family; len is the size of the one in use, as bind and
// connect expect it.
struct Address {
    sockaddr_storage storage{};
    socklen_t len = 0;
};

// A colon marks the address as IPv6. Only numeric addresses pass, since inet_pton looks up no
// names; others throw.
Address MakeAddress(const std::string& ip, int port)
{
    Address a;
    if (ip.find(':') != std::string::npos) {
        auto& s = reinterpret_cast<sockaddr_in6&>(a.storage);
        s.sin6_family = AF_INET6;
        s.sin6_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET6, ip.c_str(), &s.sin6_addr) != 1)
            throw std::runtime_error("bad address " + ip);
        a.len = sizeof s;
    } else {
        auto& s = reinterpret_cast<sockaddr_in&>(a.storage);
        s.sin_family = AF_INET;
        s.sin_port = htons(static_cast<std::uint16_t>(port));
        if (inet_pton(AF_INET, ip.c_str(), &s.sin_addr) != 1)
            throw std::runtime_error("bad address " + ip);
        a.len = sizeof s;
    }
    return a;
}

std::string IPOf(const sockaddr_storage& s)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (s.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(s).sin6_addr, text, sizeof text);
    else
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(s).sin_addr, text, sizeof text);
    return text;
}

// Gives the local port of a bound socket, which is how the number the kernel picked for port 0 in
// Listen becomes known.
int PortOf(int fd)
{
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len);
    return s.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(s).sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in&>(s).sin_port);
}

int Listen(const std::string& ip)
{
    const Address a = MakeAddress(ip, 0);
    const int fd = socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.len) != 0 || listen(fd, 8) != 0)
        throw std::runtime_error(std::string("scripted server cannot listen: ") + std::strerror(errno));
    return fd;
}

// Waits for fd (and never past wake); True when fd is ready.
bool WaitFd(int fd, short events, int wake, int timeoutMs)
{
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    for (;;) {
        const int r = poll(fds, 2, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        // A ready wake descriptor wins even when fd is ready too. A hang-up or error on fd also
        // counts as ready, so that the caller's next recv reports it.
        return r > 0 && fds[1].revents == 0 && fds[0].revents != 0;
    }
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    // The -1 marks the descriptor as gone, so closing it again does nothing and cannot hit a
    // number that was given out anew.
    fd = -1;
}

} // namespace

// What one control connection needs, living on the stack of Serve. The next data connection comes
// either from dataListener or from activeIP and activePort; Passive clears the port and Active
// closes the listener, so the two ways do not mix.
struct ScriptedFtpServer::Session {
    int control = -1;
    // Bytes received but not yet cut into lines.
    std::string input;
    std::string command; // the line being served
    int dataListener = -1;
    int data = -1;
    std::string activeIP;
    int activePort = 0;
    std::thread background;
    // Set by the server thread and read by the background send, hence atomic.
    std::atomic<bool> stopBackground{false};

    // Must run before data is closed, because the background thread still uses that descriptor and
    // its number could be reused. The flag keeps the thread from starting another chunk, shutdown
    // frees it from a send to a client that does not read, and the join waits it out. The flag is
    // then cleared for the next send.
    void StopBackground()
    {
        stopBackground = true;
        if (data >= 0)
            shutdown(data, SHUT_RDWR);
        if (background.joinable())
            background.join();
        stopBackground = false;
    }
    ~Session()
    {
        StopBackground();
        CloseFd(data);
        CloseFd(dataListener);
        CloseFd(control);
    }
};

// --- script building ---

ScriptedFtpServer::Step& ScriptedFtpServer::AddStep(const std::string& command, bool onConnect)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Steps are held by pointer so that the references handed to the test, and the step the server
    // is running, stay valid while the vector grows. The constructor is private to Step's friend,
    // which rules out make_unique.
    steps_.push_back(std::unique_ptr<Step>(new Step(*this)));
    steps_.back()->expect_ = command;
    steps_.back()->onConnect_ = onConnect;
    return *steps_.back();
}

// Such a step may also stand later in the script: it then waits for the next connection, and a
// command that arrives before that counts as a mismatch.
ScriptedFtpServer::Step& ScriptedFtpServer::OnConnect()
{
    return AddStep("", true);
}

ScriptedFtpServer::Step& ScriptedFtpServer::On(const std::string& command)
{
    return AddStep(command, false);
}

void ScriptedFtpServer::SetUnscriptedReply(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    unscripted_ = line;
}

using Step = ScriptedFtpServer::Step;
// The server thread may already be running this step, so an action is added under its lock.
Step& Step::Add(Action action)
{
    std::lock_guard<std::mutex> lock(server_.mutex_);
    // RunStep looks at the count again before each action, so one added while the step runs is
    // still carried out. One added after the step has ended is not.
    actions_.push_back(std::move(action));
    return *this;
}
Step& Step::Reply(const std::string& line)
{
    return Reply(std::vector<std::string>{line});
}
Step& Step::Reply(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    // The braces fill kind, text, ms and chunk, in that order.
    return Add({Action::Reply, text, 0, 0});
}
Step& Step::Raw(const std::string& bytes)
{
    return Add({Action::Raw, bytes, 0, 0});
}
Step& Step::Stall(int ms)
{
    return Add({Action::Stall, "", ms, 0});
}
Step& Step::Drop()
{
    return Add({Action::Drop, "", 0, 0});
}
Step& Step::Passive(const std::string& announcedHost)
{
    return Add({Action::Passive, announcedHost, 0, 0});
}
Step& Step::ExtendedPassive()
{
    return Add({Action::ExtPassive, "", 0, 0});
}
Step& Step::Active()
{
    return Add({Action::Active, "", 0, 0});
}
Step& Step::SendData(const std::string& bytes, std::size_t chunk, int pauseMs)
{
    return Add({Action::SendData, bytes, pauseMs, chunk});
}
Step& Step::SendDataInBackground(const std::string& bytes, std::size_t chunk, int pauseMs)
{
    return Add({Action::SendDataAsync, bytes, pauseMs, chunk});
}
Step& Step::ReceiveData()
{
    return Add({Action::ReceiveData, "", 0, 0});
}
Step& Step::CloseData()
{
    return Add({Action::CloseData, "", 0, 0});
}
Step& Step::StrangerConnect(const std::string& sourceIP)
{
    return Add({Action::Stranger, sourceIP, 0, 0});
}
Step& Step::OpenData()
{
    return Add({Action::OpenData, "", 0, 0});
}
Step& Step::DropHoldingData(int ms)
{
    return Add({Action::DropHolding, "", ms, 0});
}
Step& Step::ResetData(const std::string& bytes)
{
    return Add({Action::ResetData, bytes, 0, 0});
}

// --- records ---

void ScriptedFtpServer::Record(std::function<void()> change)
{
    {
        // change runs with mutex_ held, so it must not call a method that locks it again.
        std::lock_guard<std::mutex> lock(mutex_);
        change();
    }
    // Notified after the lock is released, so that a woken waiter can take it at once.
    changed_.notify_all();
}

std::vector<std::string> ScriptedFtpServer::Received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}
std::vector<std::string> ScriptedFtpServer::ReceivedBeforeQuit() const
{
    // Received takes the lock itself; holding it here as well would deadlock. Only the copy is
    // shortened.
    auto lines = Received();
    if (!lines.empty() && lines.back() == "QUIT")
        lines.pop_back();
    return lines;
}
std::string ScriptedFtpServer::ReceivedBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return receivedBytes_;
}
std::vector<std::string> ScriptedFtpServer::Mismatches() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mismatches_;
}
std::vector<std::string> ScriptedFtpServer::DataReceived() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dataReceived_;
}
std::vector<std::string> ScriptedFtpServer::DataPeers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dataPeers_;
}
std::vector<bool> ScriptedFtpServer::StrangerRefusals() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return strangerRefusals_;
}
int ScriptedFtpServer::Connections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}
bool ScriptedFtpServer::WaitForCommands(std::size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before the first wait, so commands that are already in return true
    // without delay. After the time-out the result is the condition's last value.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
}
bool ScriptedFtpServer::WaitForScriptEnd(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // next_ counts the steps that Serve has taken up, and it moves before the actions of a step
    // are run.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return next_ >= steps_.size(); });
}

// --- the server ---

ScriptedFtpServer::ScriptedFtpServer(bool ipv6) : ipv6_(ipv6)
{
    // The socket listens before the constructor returns, so Port is valid and a client may connect
    // even before the thread gets to accept. The thread starts last because it uses both
    // descriptors.
    listenFd_ = Listen(Host());
    port_ = PortOf(listenFd_);
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

ScriptedFtpServer::~ScriptedFtpServer()
{
    // Set before the write, so that the woken thread finds it true. The descriptors are closed
    // only after the join, when nothing waits on them any more.
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    thread_.join();
    CloseFd(listenFd_);
    CloseFd(wakeFd_);
}

void ScriptedFtpServer::Run()
{
    // A second client is not served until Serve returns; meanwhile it waits in the listen queue.
    while (!stop_) {
        if (!WaitFd(listenFd_, POLLIN, wakeFd_, -1))
            return;
        const int control = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (control < 0)
            continue;
        // Replies go out at once: a reply written while the last one is still unacknowledged would
        // otherwise wait for the peer's delayed acknowledgement.
        const int on = 1;
        setsockopt(control, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Record([&] { ++connections_; });
        if (!Serve(control))
            return;
    }
}

// Serves one control connection; False when the server is stopping.
bool ScriptedFtpServer::Serve(int control)
{
    // Its destructor runs on every return below and closes the control and data sockets.
    Session s;
    s.control = control;
    for (;;) {
        const Step* step = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Connect steps that follow one another all run here, up to the first step that
            // expects a command. The pointer remains good after the unlock, as steps are not
            // removed.
            if (next_ < steps_.size() && steps_[next_]->onConnect_)
                step = steps_[next_++].get();
        }
        if (!step)
            break;
        changed_.notify_all();
        // A step that ends the connection is no reason to stop the server: unless it is stopping,
        // true sends Run back to accept.
        if (!RunStep(s, *step))
            return !stop_;
    }
    for (;;) {
        // One recv may bring several commands or part of one. From "NOOP\r\nQU" the line "NOOP" is
        // served, and "QU" stays in input until its line feed arrives.
        const std::size_t lf = s.input.find('\n');
        if (lf == std::string::npos) {
            if (!WaitFd(s.control, POLLIN, wakeFd_, -1))
                return false;
            char buf[4096];
            const ssize_t n = recv(s.control, buf, sizeof buf, 0);
            if (n <= 0)
                return !stop_;
            s.input.append(buf, static_cast<std::size_t>(n));
            // Stored before the cut into lines, so line ends and an unfinished last line are kept
            // here.
            Record([&] { receivedBytes_.append(buf, static_cast<std::size_t>(n)); });
            continue;
        }
        std::string line = s.input.substr(0, lf);
        s.input.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Active reads the client's address from this line.
        s.command = line;
        const Step* step = nullptr;
        std::string answer;
        {
            // The line is recorded and the step chosen under one lock, so a waiting test sees both
            // changes together.
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(line);
            if (next_ >= steps_.size()) {
                answer = unscripted_ + "\r\n";
            } else {
                const std::string& expect = steps_[next_]->expect_;
                // For "RETR *" the first five characters are compared: "RETR a" matches, "RETR"
                // without the space does not. A lone "*" matches any command.
                const bool wildcard = !expect.empty() && expect.back() == '*';
                const bool match =
                    wildcard ? line.compare(0, expect.size() - 1, expect, 0, expect.size() - 1) == 0 : line == expect;
                // On a mismatch next_ stays where it is, so the expected command can still come
                // later.
                if (match && !steps_[next_]->onConnect_) {
                    step = steps_[next_++].get();
                } else {
                    mismatches_.push_back(line);
                    answer = "500 Unexpected command.\r\n";
                }
            }
        }
        changed_.notify_all();
        if (!step) {
            SendAll(s.control, answer);
            continue;
        }
        if (!RunStep(s, *step))
            return !stop_;
    }
}

// Each action is copied under the lock, since the test may still be adding to the step.
bool ScriptedFtpServer::RunStep(Session& s, const Step& step)
{
    for (std::size_t i = 0;; ++i) {
        Action a;
        {
            // Held only for the copy: RunAction may call Record, which takes the same lock.
            std::lock_guard<std::mutex> lock(mutex_);
            if (i >= step.actions_.size())
                return true;
            a = step.actions_[i];
        }
        if (stop_ || !RunAction(s, a))
            return false;
    }
}

// Makes the data connection when an action first needs it and returns its descriptor, or -1 when
// there is none. An open one is reused, so OpenData can be followed by SendData on the same
// connection.
int ScriptedFtpServer::DataConnection(Session& s)
{
    if (s.data >= 0)
        return s.data;
    if (s.dataListener >= 0) {
        if (!WaitFd(s.dataListener, POLLIN, wakeFd_, DataTimeoutMs))
            return -1;
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        s.data = accept4(s.dataListener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        // A listener serves one connection; the next transfer needs a new Passive or ExtPassive.
        // An active address is kept instead, and can be connected to again.
        CloseFd(s.dataListener);
        if (s.data >= 0)
            Record([&] { dataPeers_.push_back(IPOf(peer)); });
    } else if (s.activePort > 0) {
        const Address a = MakeAddress(s.activeIP, s.activePort);
        s.data = socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // CloseFd also sets s.data to -1, which is what the caller then gets.
        if (connect(s.data, reinterpret_cast<const sockaddr*>(&a.storage), a.len) != 0)
            CloseFd(s.data);
    }
    return s.data;
}

// False ends the control connection. A data connection that could not be made still gives true, so
// the script goes on and its next reply reaches the client.
bool ScriptedFtpServer::RunAction(Session& s, const Action& a)
{
    switch (a.kind) {
    case Action::Reply:
    case Action::Raw: SendAll(s.control, a.text); return true;
    // With wakeFd_ in both places WaitFd is a plain sleep of ms that ends early when the server
    // stops.
    case Action::Stall: WaitFd(wakeFd_, POLLIN, wakeFd_, a.ms); return !stop_;
    case Action::Drop: return false;
    case Action::OpenData: DataConnection(s); return true;
    case Action::DropHolding:
        // The client sees the control connection close first; the data socket stays open through
        // the wait, until false lets the Session be destroyed.
        CloseFd(s.control);
        WaitFd(wakeFd_, POLLIN, wakeFd_, a.ms);
        return false;
    case Action::Passive:
    case Action::ExtPassive: {
        // What is left of an earlier transfer goes first, the sending thread before its socket.
        s.StopBackground();
        CloseFd(s.data);
        CloseFd(s.dataListener);
        s.activePort = 0;
        // Listening starts before the reply is sent, so the client can connect as soon as it has
        // read the port.
        s.dataListener = Listen(Host());
        const int port = PortOf(s.dataListener);
        std::string reply;
        if (a.kind == Action::ExtPassive) {
            reply = "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
        } else {
            std::string host = a.text.empty() ? "127.0.0.1" : a.text;
            for (char& c : host)
                if (c == '.')
                    c = ',';
            // Port 50000 is announced as 195,80, since 195 * 256 + 80 = 50000.
            reply = "227 Entering Passive Mode (" + host + "," + std::to_string(port / 256) + "," +
                    std::to_string(port % 256) + ")";
        }
        SendAll(s.control, reply + "\r\n");
        return true;
    }
    case Action::Active: {
        s.StopBackground();
        CloseFd(s.data);
        CloseFd(s.dataListener);
        const std::string& c = s.command;
        if (c.rfind("EPRT ", 0) == 0 && c.size() > 6) {
            const char d = c[5];
            const std::size_t p1 = c.find(d, 6), p2 = c.find(d, p1 + 1), p3 = c.find(d, p2 + 1);
            s.activeIP = c.substr(p1 + 1, p2 - p1 - 1);
            s.activePort = std::stoi(c.substr(p2 + 1, p3 - p2 - 1));
        } else {
            std::vector<int> f;
            std::string rest = c.substr(c.find(' ') + 1);
            // The last field has no comma, so min ends it at the end of the text; start then lies
            // past the end and stops the loop.
            for (std::size_t start = 0; start <= rest.size();) {
                const std::size_t comma = std::min(rest.find(',', start), rest.size());
                f.push_back(std::stoi(rest.substr(start, comma - start)));
                start = comma + 1;
            }
            if (f.size() != 6)
                return SendAll(s.control, "501 Bad PORT.\r\n");
            s.activeIP = std::to_string(f[0]) + "." + std::to_string(f[1]) + "." + std::to_string(f[2]) + "." +
                         std::to_string(f[3]);
            // "PORT 127,0,0,1,195,80" gives port 195 * 256 + 80 = 50000.
            s.activePort = f[4] * 256 + f[5];
        }
        // Only the address is stored here; the connection is made by the first action that needs
        // it, after this reply.
        SendAll(s.control, "200 Command okay.\r\n");
        return true;
    }
    case Action::SendData:
    case Action::SendDataAsync: {
        const int fd = DataConnection(s);
        if (fd < 0)
            return true;
        // The action is captured by value because RunStep's copy is gone while a background send
        // still runs. The session may be captured by reference, since its destructor joins the
        // thread first.
        auto send = [this, &s, fd, a] {
            // A chunk of 0 sends the text in one piece. Ten bytes in chunks of 4 go out as 4, 4
            // and 2, as substr stops at the end.
            const std::size_t chunk = a.chunk > 0 ? a.chunk : a.text.size();
            for (std::size_t done = 0; done < a.text.size() && !s.stopBackground && !stop_; done += chunk) {
                if (!SendAll(fd, a.text.substr(done, chunk)))
                    break;
                if (a.ms > 0)
                    WaitFd(wakeFd_, POLLIN, wakeFd_, a.ms);
            }
        };
        // A new thread may be assigned only when the last one has been joined, which Passive,
        // ExtPassive, Active and CloseData do.
        if (a.kind == Action::SendData) {
            send();
            CloseFd(s.data);
        } else {
            // fd, not s.data: s.data belongs to the server thread, which resets it.
            s.background = std::thread([send, fd] {
                send();
                // Closing the sending half tells the client that the data has ended, while the
                // descriptor stays open for the server thread to close.
                shutdown(fd, SHUT_WR);
            });
        }
        return true;
    }
    case Action::ReceiveData: {
        const int fd = DataConnection(s);
        std::string bytes;
        char buf[65536];
        // The time-out applies to each wait, not to the whole transfer, so a slow client may take
        // longer as long as bytes keep coming.
        while (fd >= 0 && WaitFd(fd, POLLIN, wakeFd_, DataTimeoutMs)) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            bytes.append(buf, static_cast<std::size_t>(n));
        }
        CloseFd(s.data);
        // Recorded even when no connection was made or nothing came, so entry k belongs to the
        // k-th ReceiveData action.
        Record([&] { dataReceived_.push_back(bytes); });
        return true;
    }
    case Action::ResetData: {
        const int fd = DataConnection(s);
        if (fd < 0)
            return true;
        SendAll(fd, a.text);
        // Time for the bytes to leave before the reset throws away what is still queued.
        WaitFd(wakeFd_, POLLIN, wakeFd_, 100);
        // Lingering for zero seconds makes close send a reset instead of an orderly end.
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        CloseFd(s.data);
        return true;
    }
    case Action::CloseData:
        s.StopBackground();
        CloseFd(s.data);
        // With the listener closed too, a client that has not connected yet can no longer do so.
        CloseFd(s.dataListener);
        return true;
    // Connects to the client's announced port from another local address, on a socket of its own,
    // so s.data is left for the real transfer. The result is true only if the connection was made
    // and the client then ended it without sending a byte; one left open until the time-out counts
    // as not refused.
    case Action::Stranger: {
        const Address from = MakeAddress(a.text, 0);
        const Address to = MakeAddress(s.activeIP, s.activePort);
        int fd = socket(to.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool refused = false;
        if (bind(fd, reinterpret_cast<const sockaddr*>(&from.storage), from.len) == 0 &&
            connect(fd, reinterpret_cast<const sockaddr*>(&to.storage), to.len) == 0 &&
            WaitFd(fd, POLLIN, wakeFd_, DataTimeoutMs)) {
            char c;
            refused = recv(fd, &c, 1, 0) <= 0;
        }
        CloseFd(fd);
        Record([&] { strangerRefusals_.push_back(refused); });
        return true;
    }
    }
    return true;
}

std::string ListedDirLine(const std::string& name)
{
    return "drwxr-xr-x   2 ftp ftp   4096 Jan 10  2021 " + name + "\r\n";
}

std::string ListedFileLine(const std::string& name, std::int64_t size)
{
    // Each line brings its own CR LF, so several can be joined into the text of one SendData.
    return "-rw-r--r--   1 ftp ftp " + std::to_string(size) + " Jan 10  2021 " + name + "\r\n";
}

// The steps are appended in the order the client must send its commands, so this goes before the
// steps of the test itself. Both FEAT branches add one step; the number of On calls must stay
// equal to LoginCommands, by which AfterLogin cuts.
void ScriptLogin(ScriptedFtpServer& server, const std::vector<std::string>& features, char type)
{
    server.OnConnect().Reply("220 Scripted");
    server.On("USER u").Reply("331 Password");
    server.On("PASS p").Reply("230 Logged in");
    if (features.empty()) {
        server.On("FEAT").Reply("500 No features");
    } else {
        // For the feature SIZE the reply is "211-Features:", " SIZE" and "211 End"; the leading
        // space marks the lines between.
        std::vector<std::string> lines{"211-Features:"};
        for (const auto& f : features)
            lines.push_back(" " + f);
        lines.push_back("211 End");
        server.On("FEAT").Reply(lines);
    }
    server.On(std::string("TYPE ") + type).Reply("200 Type set");
}

std::vector<std::string> AfterLogin(const ScriptedFtpServer& server)
{
    const auto all = server.Received();
    // min keeps the start within the list: with fewer than four commands received the result is
    // empty. The cut goes by count alone, so a login on a second connection stays in the result.
    return std::vector<std::string>(all.begin() + std::min(all.size(), LoginCommands), all.end());
}

} // namespace vekftp::test
