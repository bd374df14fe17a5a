// An FTP server driven by a script, in-process on loopback and an ephemeral port, for wire-order
// and fault tests. Each step names the command it expects and what to do then: reply lines, raw
// bytes, stalls, drops, passive or active data connections that send or take bytes. It records
// everything received, and every wait is bounded so a test never hangs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vekftp::test {

class ScriptedFtpServer {
public:
    class Step;
    struct Action {
        enum Kind {
            Reply, // text: lines joined with CR LF, written in one block
            Raw, // text: bytes as given
            Stall, // ms
            Drop, // close the control connection
            Passive, // listen for a data connection; reply 227 announcing text (or the own address)
            ExtPassive, // listen; reply 229 (|||port|)
            Active, // take the PORT/EPRT address of the command; reply 200
            SendData, // over the data connection: text, then close (ms > 0: chunk pauses)
            SendDataAsync, // the same on a background thread, so commands can arrive meanwhile
            ReceiveData, // take bytes until the client closes
            CloseData, // close the data connection (and stop a background send)
            Stranger, // connect to the active address from text (a local address) first
            OpenData, // make the data connection and hold it open, sending and taking nothing
            DropHolding, // close the control connection, keep the data connection open ms, then end
            ResetData, // over the data connection: text, then a reset (RST) in place of a close
        };
        Kind kind = Reply;
        std::string text;
        int ms = 0;
        std::size_t chunk = 0;
    };

    // Listens on 127.0.0.1 (or ::1 with ipv6) on an ephemeral port; the script runs on its own
    // thread from the first connection on.
    explicit ScriptedFtpServer(bool ipv6 = false);
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    std::string Host() const { return ipv6_ ? "::1" : "127.0.0.1"; }
    int Port() const { return port_; }

    // Steps run when a control connection is accepted (the greeting), before any command.
    Step& OnConnect();
    // A step for the next command: its line must equal command, or begin with command's text
    // before a trailing "*". A command that does not match is recorded as a mismatch and answered
    // "500 Unexpected command." without consuming the step.
    Step& On(const std::string& command);
    // The answer to commands after the script's end (default "502 Not scripted.").
    void SetUnscriptedReply(const std::string& line);

    // What the server received, in order: command lines without CR LF, and the raw bytes.
    std::vector<std::string> Received() const;
    // The command lines up to (not including) a QUIT at the end, which a client's disconnect sends.
    std::vector<std::string> ReceivedBeforeQuit() const;
    std::string ReceivedBytes() const;
    std::vector<std::string> Mismatches() const;
    // Bytes taken by each ReceiveData action, in order.
    std::vector<std::string> DataReceived() const;
    // Addresses that data connections (passive) came from, and whether strangers were turned away.
    std::vector<std::string> DataPeers() const;
    std::vector<bool> StrangerRefusals() const;
    // Waits (bounded) until n command lines have arrived / every step has run.
    bool WaitForCommands(std::size_t n, int timeoutMs = 5000) const;
    bool WaitForScriptEnd(int timeoutMs = 5000) const;
    // Control connections accepted so far.
    int Connections() const;

    // Bounds of the server's own waits.
    int AcceptTimeoutMs = 5000;
    int DataTimeoutMs = 5000;

private:
    struct Session;
    Step& AddStep(const std::string& command, bool onConnect);
    void Run();
    bool Serve(int control);
    bool RunStep(Session& s, const Step& step);
    bool RunAction(Session& s, const Action& a);
    int DataConnection(Session& s);
    void Record(std::function<void()> change);

    bool ipv6_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    int wakeFd_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::unique_ptr<Step>> steps_;
    std::size_t next_ = 0;
    std::string unscripted_ = "502 Not scripted.";
    std::vector<std::string> received_;
    std::string receivedBytes_;
    std::vector<std::string> mismatches_;
    std::vector<std::string> dataReceived_;
    std::vector<std::string> dataPeers_;
    std::vector<bool> strangerRefusals_;
    int connections_ = 0;

public:
    class Step {
    public:
        Step& Reply(const std::string& line);
        Step& Reply(const std::vector<std::string>& lines);
        Step& Raw(const std::string& bytes);
        Step& Stall(int ms);
        Step& Drop();
        // 227 "Entering Passive Mode (h1,h2,h3,h4,p1,p2)" with announcedHost in place of the own
        // address when given; the data listener is always on loopback.
        Step& Passive(const std::string& announcedHost = "");
        Step& ExtendedPassive();
        Step& Active();
        Step& SendData(const std::string& bytes, std::size_t chunk = 0, int pauseMs = 0);
        Step& SendDataInBackground(const std::string& bytes, std::size_t chunk, int pauseMs);
        Step& ReceiveData();
        Step& CloseData();
        Step& StrangerConnect(const std::string& sourceIP = "127.0.0.2");
        // A server that stalls: the data connection is made and then left idle.
        Step& OpenData();
        // The control connection closed while the data connection is held open for ms.
        Step& DropHoldingData(int ms);
        // The data connection sends bytes and is then reset, as by a peer that crashed.
        Step& ResetData(const std::string& bytes);

    private:
        friend class ScriptedFtpServer;
        explicit Step(ScriptedFtpServer& server) : server_(server) {}
        Step& Add(Action action);

        ScriptedFtpServer& server_;
        std::string expect_;
        bool onConnect_ = false;
        std::vector<Action> actions_;
    };
};

// A client's login scripted on server: the banner, USER u, PASS p, FEAT answered with the features
// (refused when there are none) and TYPE type ('I' or 'A').
void ScriptLogin(ScriptedFtpServer& server, const std::vector<std::string>& features = {}, char type = 'I');
// A folder's and a file's line of a Unix listing for a scripted LIST to send, dated 10 January 2021.
std::string ListedDirLine(const std::string& name);
std::string ListedFileLine(const std::string& name, std::int64_t size);
// The commands of that login: USER, PASS, FEAT, TYPE.
constexpr std::size_t LoginCommands = 4;
// The commands the server received after that login.
std::vector<std::string> AfterLogin(const ScriptedFtpServer& server);

} // namespace vekftp::test
