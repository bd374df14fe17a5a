// The engine through its interface against the scripted server: values and maps, the event order
// of connect and of each single-step operation, handler failures, refusals while busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/IdFTP.h"

#include "support/ScriptedFtpServer.h"
#include "support/TestHost.h"

using namespace vekftp;
using namespace vekftp::test;

namespace {

// These tests drive the engine through its interface, with a scripted FTP server at one end and a
// recording host at the other. The value tests need no server: they set something on a fresh
// engine and read it back. The operation tests share a fixture that scripts replies, calls a Start
// method, waits for the host's report, and then compares the recorded events with the commands the
// server received. Replies must be queued before the operation starts, and the host's record is
// cleared between operations so that earlier events do not mix in. The numbers in Succeeded and
// Failed identify the operation or, for a refused login, the kind of failure.
TEnginePtr NewEngine()
{
    return TEnginePtr(EngineLibrary(VEKFTP_ENGINE_LIBRARY).CreateEngine());
}

// One row of the value table. Getters widen their result to 64 bits so that flags, ports and enum
// values fit the same comparison.
struct NumberCase {
    const char* what;
    std::function<void(IVekFTPBase&)> set;
    std::function<std::int64_t(IVekFTPBase&)> get;
    std::int64_t expected;
};

TEST(EngineValues, DefaultsAndValueMaps)
{
    const auto none = [](IVekFTPBase&) {};
    const auto port = [](IVekFTPBase& e) { return std::int64_t(e.GetPort()); };
    const auto proxyType = [](IVekFTPBase& e) { return std::int64_t(e.GetProxyType()); };
    const auto socksVersion = [](IVekFTPBase& e) { return std::int64_t(e.GetSocksVersion()); };
    const auto socksAuth = [](IVekFTPBase& e) { return std::int64_t(e.GetSocksAuthentication()); };
    // Rows using none check defaults. Proxy types and SOCKS settings treat unknown numbers
    // differently: an unknown proxy type falls back to 1, while an unknown SOCKS version or
    // authentication leaves the old value in place. The two proxy kinds set directly on the client
    // read back as -1.
    const std::vector<NumberCase> cases = {
        {"port", none, port, 21},
        {"send buffer", none, [](IVekFTPBase& e) { return std::int64_t(e.GetSendBufferSize()); }, 1024},
        {"receive buffer", none, [](IVekFTPBase& e) { return std::int64_t(e.GetRecvBufferSize()); }, 1024},
        {"passive", none, [](IVekFTPBase& e) { return std::int64_t(e.GetPassive()); }, 0},
        {"timeout", none, [](IVekFTPBase& e) { return std::int64_t(e.GetTimeout()); }, 0},
        {"proxy port", none, [](IVekFTPBase& e) { return std::int64_t(e.GetProxyPort()); }, 0},
        {"proxy type", none, proxyType, 1},
        {"socks version", none, socksVersion, 20},
        {"socks authentication", none, socksAuth, 10},
        {"socks port", none, [](IVekFTPBase& e) { return std::int64_t(e.GetSocksPort()); }, 1080},
        {"idle", none, [](IVekFTPBase& e) { return std::int64_t(e.IsIdle()); }, 1},
        {"stop", none, [](IVekFTPBase& e) { return std::int64_t(e.GetStop()); }, 0},
        {"stop worker", none, [](IVekFTPBase& e) { return std::int64_t(e.StopWorker()); }, 1},
        {"connected", none, [](IVekFTPBase& e) { return std::int64_t(e.IsConnected()); }, 0},
        {"login message", none, [](IVekFTPBase& e) { return std::int64_t(e.HasLoginMessage()); }, 0},
        {"port set", [](IVekFTPBase& e) { e.SetPort(2121); }, port, 2121},
        {"timeout set", [](IVekFTPBase& e) { e.SetTimeout(1500); },
         [](IVekFTPBase& e) { return std::int64_t(e.GetTimeout()); }, 1500},
        {"send buffer set", [](IVekFTPBase& e) { e.SetSendBufferSize(4096); },
         [](IVekFTPBase& e) { return std::int64_t(e.GetSendBufferSize()); }, 4096},
        {"stop set", [](IVekFTPBase& e) { e.SetStop(true); }, [](IVekFTPBase& e) { return std::int64_t(e.GetStop()); },
         1},
        {"proxy type 2", [](IVekFTPBase& e) { e.SetProxyType(2); }, proxyType, 2},
        {"proxy type 8", [](IVekFTPBase& e) { e.SetProxyType(8); }, proxyType, 8},
        {"proxy type 1",
         [](IVekFTPBase& e) {
             // Setting 5 first makes the change back to 1 visible, since 1 is also the default.
             e.SetProxyType(5);
             e.SetProxyType(1);
         },
         proxyType, 1},
        {"proxy type 0",
         [](IVekFTPBase& e) {
             e.SetProxyType(5);
             e.SetProxyType(0);
         },
         proxyType, 1},
        {"proxy type 99",
         [](IVekFTPBase& e) {
             // Starting from 5 tells a fallback from an ignored call: if 99 were ignored, the
             // getter would return 5 and not 1.
             e.SetProxyType(5);
             e.SetProxyType(99);
         },
         proxyType, 1},
        {"proxy site", [](IVekFTPBase& e) { e.GetFTPClient()->ProxySettings().ProxyType = fpcmSite; }, proxyType, -1},
        {"proxy novell", [](IVekFTPBase& e) { e.GetFTPClient()->ProxySettings().ProxyType = fpcmNovellBorder; },
         proxyType, -1},
        {"socks 5", [](IVekFTPBase& e) { e.SetSocksVersion(23); }, socksVersion, 23},
        {"socks 24 ignored",
         [](IVekFTPBase& e) {
             // 22 differs from the default of 20, so reading 22 afterwards shows that 24 neither
             // replaced the value nor reset it.
             e.SetSocksVersion(22);
             e.SetSocksVersion(24);
         },
         socksVersion, 22},
        {"socks user auth", [](IVekFTPBase& e) { e.SetSocksAuthentication(11); }, socksAuth, 11},
        {"socks auth 12 ignored", [](IVekFTPBase& e) { e.SetSocksAuthentication(12); }, socksAuth, 10},
        {"transfer type 2 ignored", [](IVekFTPBase& e) { e.SetTransferType(2); },
         [](IVekFTPBase& e) { return std::int64_t(e.GetFTPClient()->TransferType()); }, ftBinary},
        {"transfer type ascii offline", [](IVekFTPBase& e) { e.SetTransferType(0); },
         [](IVekFTPBase& e) { return std::int64_t(e.GetFTPClient()->TransferType()); }, ftASCII},
    };
    for (const auto& c : cases) {
        // A new engine for each row keeps one setting from leaking into the next row's defaults.
        auto engine = NewEngine();
        c.set(*engine);
        EXPECT_EQ(c.get(*engine), c.expected) << c.what;
    }
}

// One row of the text table. The setter and getter are member pointers, so one loop can run
// through the different properties.
struct TextCase {
    const char* what;
    void (IVekFTPBase::*set)(BSTR);
    BSTR (IVekFTPBase::*get)();
    std::string value;
    std::string expected;
};

TEST(EngineValues, TextsRoundTripAsWideStrings)
{
    // Most texts come back unchanged, non-ASCII letters and inner spaces included. The client name
    // and version are cut to their first word, so "  Tool Pro  " gives "Tool" and " 2.1 beta"
    // gives "2.1". The platform text keeps even its outer spaces.
    const std::vector<TextCase> cases = {
        {"host", &IVekFTPBase::SetHost, &IVekFTPBase::GetHost, "ftp.dömäin.example", "ftp.dömäin.example"},
        {"user", &IVekFTPBase::SetUsername, &IVekFTPBase::GetUsername, "jürgen 日本", "jürgen 日本"},
        {"password", &IVekFTPBase::SetPassword, &IVekFTPBase::GetPassword, "pä ss", "pä ss"},
        {"proxy host", &IVekFTPBase::SetProxyHost, &IVekFTPBase::GetProxyHost, "proxy", "proxy"},
        {"proxy user", &IVekFTPBase::SetProxyUsername, &IVekFTPBase::GetProxyUsername, "pu", "pu"},
        {"proxy password", &IVekFTPBase::SetProxyPassword, &IVekFTPBase::GetProxyPassword, "pp", "pp"},
        {"socks host", &IVekFTPBase::SetSocksHost, &IVekFTPBase::GetSocksHost, "socks", "socks"},
        {"socks user", &IVekFTPBase::SetSocksUsername, &IVekFTPBase::GetSocksUsername, "su", "su"},
        {"socks password", &IVekFTPBase::SetSocksPassword, &IVekFTPBase::GetSocksPassword, "sp", "sp"},
        {"client name", &IVekFTPBase::SetClientName, &IVekFTPBase::GetClientName, "  Tool Pro  ", "Tool"},
        {"client version", &IVekFTPBase::SetClientVersion, &IVekFTPBase::GetClientVersion, " 2.1 beta", "2.1"},
        {"platform", &IVekFTPBase::SetPlatformDescription, &IVekFTPBase::GetPlatformDescription, " Linux x86 ",
         " Linux x86 "},
    };
    for (const auto& c : cases) {
        auto engine = NewEngine();
        (engine.get()->*c.set)(W(c.value));
        EXPECT_EQ(Take((engine.get()->*c.get)()), c.expected) << c.what;
    }
    EXPECT_EQ(Take(NewEngine()->GetReportText()), "");
}

// Fixture for the operation tests. The session supplies the server, the engine and the host, and
// the members below give short names to its parts. Every test ends with the checks in TearDown, so
// a command that strays from the script fails a test even when its own expectations hold.
class EngineOps : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The engine must be idle before the script is judged, because a worker still running
        // could send another command.
        EXPECT_TRUE(host.WaitIdle());
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    }

    void ScriptLogin(const std::string& passReply = "230 Logged in") { session.ScriptLogin(passReply); }
    // ASSERT_TRUE returns from the enclosing function without a value, so this helper has to be
    // void.
    void Connect() { ASSERT_TRUE(session.Connect()); }
    // Leaves out the login dialogue, so expected lists name just the commands a test causes
    // itself.
    std::vector<std::string> CommandsAfterLogin() const { return session.CommandsAfterLogin(); }

    // Must stay ahead of the references below: members are initialised in the order they are
    // declared, and the references bind to parts of the session.
    TScriptedSession session{VEKFTP_ENGINE_LIBRARY};
    ScriptedFtpServer& server = session.server;
    TEnginePtr& engine = session.engine;
    TTestHost& host = session.host;
};

TEST_F(EngineOps, ConnectReportsBeforeSuccessAfterOnTheWorker)
{
    ScriptLogin();
    engine->StartConnect();
    // The engine has to count as busy as soon as the start call returns, not just once the worker
    // gets going.
    EXPECT_FALSE(engine->IsIdle());
    ASSERT_TRUE(host.WaitReport());

    const auto calls = host.Calls();
    std::vector<std::string> events;
    for (const auto& call : calls) {
        // Log calls come in between the events, and their number follows the dialogue, so they are
        // left out of the order check.
        if (call.Name == "LogSent" || call.Name == "LogReceived" || call.Name == "LogStatus")
            continue;
        events.push_back(call.Describe());
        // Handlers run on the engine's worker thread, so a host must not assume its own thread
        // here.
        EXPECT_NE(call.Thread, std::this_thread::get_id()) << call.Name;
        // The engine still counts as busy inside these handlers, the success and after events
        // included.
        EXPECT_FALSE(call.EngineIdle) << call.Name;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeConnect", "Succeeded(110)", "AfterConnect"}));
    EXPECT_TRUE(engine->IsConnected());
    EXPECT_TRUE(engine->HasLoginMessage());

    // The log saw the dialogue, stamped with a time, and never the password.
    const std::string log = host.LogText();
    EXPECT_NE(log.find("220 Ready"), std::string::npos);
    EXPECT_NE(log.find("PASS ****"), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
    const auto sent = host.CallsNamed("LogSent");
    ASSERT_FALSE(sent.empty());
    EXPECT_FALSE(sent.front().Text1.empty());
}

TEST_F(EngineOps, RefusedPasswordReports133AndKeepsTheConnection)
{
    ScriptLogin("530 Login incorrect");
    engine->StartConnect();
    ASSERT_TRUE(host.WaitReport());
    // A refused login has its own code, 133, while a connection that fails before the login
    // reports 110. The after event is skipped in both cases.
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeConnect", "Failed(133)"}));
    EXPECT_TRUE(engine->IsConnected());

    // The next connect goes straight to the login on the open connection.
    host.Clear();
    // No greeting is scripted here, since a second connection is not expected. The dialogue
    // resumes at USER, and the connection count of 1 below confirms it.
    server.On("USER user").Reply("331 Password required");
    server.On("PASS secret").Reply("230 Logged in");
    server.On("FEAT").Reply("500 Unknown");
    server.On("TYPE I").Reply("200 Type set");
    engine->StartConnect();
    ASSERT_TRUE(host.WaitReport());
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeConnect", "Succeeded(110)", "AfterConnect"}));
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(EngineOps, FailedConnectReports110WithoutAfterEvent)
{
    // The server turns the client away in its greeting, so no login command is scripted.
    server.OnConnect().Reply("421 Too many users");
    engine->StartConnect();
    ASSERT_TRUE(host.WaitReport());
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeConnect", "Failed(110)"}));
    EXPECT_FALSE(engine->IsConnected());
}

TEST_F(EngineOps, DisconnectReportsInOrderAndKeepsQuitOutOfTheLog)
{
    Connect();
    server.On("QUIT").Reply("221 Bye");
    engine->StartDisconnect();
    ASSERT_TRUE(host.WaitReport());
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeDisconnect", "Succeeded(111)", "AfterDisconnect"}));
    EXPECT_EQ(host.LogText().find("QUIT"), std::string::npos);
    EXPECT_FALSE(engine->IsConnected());

    // Not connected: nothing is sent and it still succeeds.
    host.Clear();
    engine->StartDisconnect();
    ASSERT_TRUE(host.WaitReport());
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeDisconnect", "Succeeded(111)", "AfterDisconnect"}));
    // The list covers both disconnects. A single QUIT shows that the second one sent nothing.
    EXPECT_EQ(CommandsAfterLogin(), (std::vector<std::string>{"QUIT"}));
}

struct Exchange {
    std::string command;
    std::string reply;
};

// One row of the operation table: the replies to script, the call to make, and the events and
// commands expected from it. With both script and sent empty, the row demands that nothing reaches
// the server.
struct OperationCase {
    const char* what;
    std::vector<Exchange> script;
    std::function<void(IVekFTPBase&)> start;
    std::vector<std::string> events;
    std::vector<std::string> sent; // empty: the commands of the script
};

TEST_F(EngineOps, SingleStepOperations)
{
    // The rows share one connection and run in order, so "resume test remembered" must stay behind
    // "resume test", whose answer it reuses. StartRename stops when RNFR is refused.
    // StartRenameByCommands sends RNTO regardless and takes its result from that second reply. A
    // raw command succeeds even on a 500 reply, but one containing a line break fails after its
    // before event and is not sent. Chmod takes the mode as plain decimal digits, so 644 goes out
    // as "644", and both 200 and 253 count as success.
    const std::vector<OperationCase> cases = {
        {"current folder",
         {{"PWD", "257 \"/home/a b\" is current"}},
         [](IVekFTPBase& e) { e.StartReadCurrentDir(); },
         {"CurrentDir(/home/a b)", "Succeeded(112)"},
         {}},
        {"change folder as written",
         {{"CWD ..", "250 OK"}},
         [](IVekFTPBase& e) { e.StartChangeDir(W("..")); },
         {"DirChanged(..)", "Succeeded(113)"},
         {}},
        {"change folder refused",
         {{"CWD nowhere", "550 No such folder"}},
         [](IVekFTPBase& e) { e.StartChangeDir(W("nowhere")); },
         {"Failed(113)"},
         {}},
        {"make folder inside",
         {{"CWD /pub", "250 OK"}, {"MKD new", "257 \"/pub/new\" created"}},
         [](IVekFTPBase& e) { e.StartMakeDir(W("/pub"), W("new")); },
         {"DirMade(/pub)", "Succeeded(114)"},
         {}},
        {"make folder, CWD refused",
         {{"CWD /pub", "550 No"}},
         [](IVekFTPBase& e) { e.StartMakeDir(W("/pub"), W("new")); },
         {"Failed(114)"},
         {}},
        {"remove folder",
         {{"RMD old", "250 Removed"}},
         [](IVekFTPBase& e) { e.StartRemoveDir(W("old")); },
         {"DirRemoved(old)", "Succeeded(115)"},
         {}},
        {"delete file",
         {{"DELE f.txt", "250 Deleted"}},
         [](IVekFTPBase& e) { e.StartDeleteFile(W("f.txt")); },
         {"FileDeleted(f.txt)", "Succeeded(116)"},
         {}},
        {"rename",
         {{"RNFR a", "350 Ready"}, {"RNTO b", "250 Renamed"}},
         [](IVekFTPBase& e) { e.StartRename(W("a"), W("b")); },
         {"NameChanged(a,b)", "Succeeded(117)"},
         {}},
        {"rename, RNFR refused",
         {{"RNFR a", "550 No such file"}},
         [](IVekFTPBase& e) { e.StartRename(W("a"), W("b")); },
         {"Failed(117)"},
         {}},
        {"rename by commands",
         {{"RNFR a", "550 No such file"}, {"RNTO b", "250 Renamed"}},
         [](IVekFTPBase& e) { e.StartRenameByCommands(W("a"), W("b")); },
         {"Succeeded(126)"},
         {}},
        {"rename by commands refused",
         {{"RNFR a", "350 Ready"}, {"RNTO b", "553 Not allowed"}},
         [](IVekFTPBase& e) { e.StartRenameByCommands(W("a"), W("b")); },
         {"Failed(126)"},
         {}},
        {"raw command, any reply",
         {{"NOOP", "500 What"}},
         [](IVekFTPBase& e) { e.StartSendCommand(W("NOOP")); },
         {"BeforeCommand(NOOP)", "Succeeded(122)", "AfterCommand(NOOP)"},
         {}},
        {"raw command with a line break",
         {},
         [](IVekFTPBase& e) { e.StartSendCommand(W("NOOP\r\nDELE x")); },
         {"BeforeCommand(NOOP\r\nDELE x)", "Failed(122)"},
         {}},
        {"chmod 253",
         {{"SITE CHMOD 644 index.html", "253 Changed"}},
         [](IVekFTPBase& e) { e.StartChmod(W("index.html"), 644); },
         {"Succeeded(127)"},
         {}},
        {"chmod 200",
         {{"SITE CHMOD 755 bin", "200 SITE CHMOD command successful"}},
         [](IVekFTPBase& e) { e.StartChmod(W("bin"), 755); },
         {"Succeeded(127)"},
         {}},
        {"chmod refused",
         {{"SITE CHMOD 644 x", "550 Not permitted"}},
         [](IVekFTPBase& e) { e.StartChmod(W("x"), 644); },
         {"Failed(127)"},
         {}},
        {"resume test",
         {{"REST 1", "350 Restarting"}, {"REST 0", "350 Restarting"}},
         [](IVekFTPBase& e) { e.StartCheckResume(); },
         {"Succeeded(123)", "ResumeSupport(1)"},
         {}},
        {"resume test remembered",
         {},
         [](IVekFTPBase& e) { e.StartCheckResume(); },
         {"Succeeded(123)", "ResumeSupport(1)"},
         {}},
        {"non-ASCII folder",
         {{"CWD /pub/日本 ü", "250 OK"}},
         [](IVekFTPBase& e) { e.StartChangeDir(W("/pub/日本 ü")); },
         {"DirChanged(/pub/日本 ü)", "Succeeded(113)"},
         {}},
    };
    Connect();
    std::size_t seen = 0;
    for (const auto& c : cases) {
        for (const auto& x : c.script)
            server.On(x.command).Reply(x.reply);
        // Clearing must come before the start: afterwards it could wipe events the worker has
        // already raised.
        host.Clear();
        c.start(*engine);
        ASSERT_TRUE(host.WaitReport()) << c.what;
        EXPECT_EQ(host.Events(), c.events) << c.what;
        // An empty sent list is filled from the script, so a row need not repeat its commands.
        std::vector<std::string> expected = c.sent;
        if (expected.empty())
            for (const auto& x : c.script)
                expected.push_back(x.command);
        const auto all = CommandsAfterLogin();
        // Stops the test before begin() + seen could point past the end of the list.
        ASSERT_GE(all.size(), seen) << c.what;
        EXPECT_EQ(std::vector<std::string>(all.begin() + seen, all.end()), expected) << c.what;
        // The command list grows over the whole connection, so seen marks where the next row
        // begins. The first three rows send one command each, giving 3. "make folder inside" then
        // brings the total to 5, and its slice holds CWD and MKD.
        seen = all.size();
    }
}

// Every failure report comes right after a status text of the log that says why: the refusing
// reply, or the local or network cause; a positive reply that came last is never the reason.
TEST_F(EngineOps, AFailureReportFollowsItsReason)
{
    struct TCase {
        const char* what;
        std::function<void()> script;
        std::function<void(IVekFTPBase&)> start;
        std::string reason;
    };
    const std::vector<TCase> cases = {
        {"a refusal",
         [&] {
             server.On("CWD nowhere").Reply(std::vector<std::string>{"550-No such", "550 folder"});
         },
         [](IVekFTPBase& e) { e.StartChangeDir(W("nowhere")); }, "550 No such folder"},
        {"a positive reply out of turn", [&] { server.On("RNFR a").Reply("250 Renamed already"); },
         [](IVekFTPBase& e) { e.StartRename(W("a"), W("b")); }, "Unexpected reply: 250 Renamed already"},
        {"a local folder that is not there", [] {},
         [](IVekFTPBase& e) { e.StartDownload(W("a.bin"), W("/nonexistent/folder/a.bin"), false); },
         "Cannot create file \"/nonexistent/folder/a.bin\". No such file or directory"},
        {"a command the engine refuses to send", [] {}, [](IVekFTPBase& e) { e.StartSendCommand(W("NOOP\r\nDELE x")); },
         "Command text holds CR, LF or NUL."},
    };
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.script();
        host.Clear();
        c.start(*engine);
        ASSERT_TRUE(host.WaitReport());
        const auto calls = host.Calls();
        const auto failed = std::find_if(calls.begin(), calls.end(), [](const auto& x) { return x.Name == "Failed"; });
        ASSERT_NE(failed, calls.end());
        ASSERT_NE(failed, calls.begin());
        EXPECT_EQ((failed - 1)->Name, "LogStatus");
        EXPECT_EQ((failed - 1)->Text1, std::string(FailureStatusPrefix) + c.reason);
    }
    // A success says nothing of failure.
    server.On("PWD").Reply("257 \"/\"");
    host.Clear();
    engine->StartReadCurrentDir();
    ASSERT_TRUE(host.WaitReport());
    for (const auto& call : host.CallsNamed("LogStatus"))
        EXPECT_FALSE(call.Text1.starts_with(FailureStatusPrefix)) << call.Text1;
}

// These calls do their work before returning and raise no events, so results and errors go
// straight to the caller.
TEST_F(EngineOps, QuickMethodsOnTheCallersThread)
{
    Connect();
    server.On("PWD").Reply("257 \"/srv/ftp\"");
    EXPECT_EQ(Take(engine->ReadCurrentDir()), "/srv/ftp");
    // REST 0 is sent even though REST 1 was refused, so both need a reply in the script.
    server.On("REST 1").Reply("502 No");
    server.On("REST 0").Reply("502 No");
    EXPECT_FALSE(engine->IsResumeSupported());
    EXPECT_FALSE(engine->IsResumeSupported()); // remembered: sent once

    engine->SetTransferType(1); // unchanged: nothing sent
    // Connected, a changed transfer type is sent at once. Offline, as the value table shows, it is
    // just stored.
    server.On("TYPE A").Reply("200 Type set");
    engine->SetTransferType(0);
    server.On("PWD").Reply("550 Gone");
    // Without a worker there is no failure report, so the refused PWD surfaces as an exception.
    EXPECT_THROW(Take(engine->ReadCurrentDir()), vekftp::Exception);
    EXPECT_EQ(CommandsAfterLogin(), (std::vector<std::string>{"PWD", "REST 1", "REST 0", "TYPE A", "PWD"}));
    EXPECT_TRUE(host.Events().empty());
}

TEST_F(EngineOps, ServerCloseIsNoticed)
{
    Connect();
    server.On("NOOP").Reply("421 Closing").Drop();
    engine->StartSendCommand(W("NOOP"));
    ASSERT_TRUE(host.WaitReport());
    // Waits until the server has played its script, including the drop, so the loop below does not
    // start too early.
    ASSERT_TRUE(server.WaitForScriptEnd());
    bool connected = true;
    // The client may notice the closed connection a little late, so the check repeats up to 200
    // times with 5 ms pauses, about one second, and stops at the first negative answer.
    for (int i = 0; i < 200 && connected; ++i) {
        connected = engine->IsConnected();
        if (connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(connected);
    EXPECT_TRUE(engine->IsClosedGracefully());
}

TEST_F(EngineOps, HandlerExceptionsBecomeTheFailureReport)
{
    // One row: the handler that throws, the events expected in order, and whether the command
    // still reaches the server.
    struct HandlerCase {
        const char* throwIn;
        std::vector<std::string> events;
        bool sent;
    };
    const std::vector<HandlerCase> cases = {
        // Before event: the work is not done.
        {"BeforeCommand", {"BeforeCommand(NOOP)", "Failed(122)"}, false},
        // Success handler: the failure follows it and the after event is skipped.
        {"Succeeded", {"BeforeCommand(NOOP)", "Succeeded(122)", "Failed(122)"}, true},
        {"AfterCommand", {"BeforeCommand(NOOP)", "Succeeded(122)", "AfterCommand(NOOP)", "Failed(122)"}, true},
        // A failing failure handler is not reported again, and the engine still ends idle.
        {"Failed", {"BeforeCommand(NOOP)", "Succeeded(122)", "AfterCommand(NOOP)", "Failed(122)"}, true},
    };
    Connect();
    for (const auto& c : cases) {
        const std::string name = c.throwIn;
        // The failure handler runs only after something else has failed. For that row the after
        // handler throws as well: AfterCommand throws, Failed(122) is raised, and its own
        // exception must not produce a second Failed.
        const bool alsoAfter = name == "Failed";
        // The hook outlives this pass of the loop body, so it captures copies and not references
        // to the locals.
        host.Hook = [name, alsoAfter](const TRecordedCall& call) {
            if (call.Name == name || (alsoAfter && call.Name == "AfterCommand"))
                throw vekftp::Exception("host failure");
        };
        // The script gets a NOOP only when one is expected. An unused entry would stay queued and
        // confuse the rows that follow.
        if (c.sent)
            server.On("NOOP").Reply("200 OK");
        const auto before = server.Received().size();
        host.Clear();
        engine->StartSendCommand(W("NOOP"));
        ASSERT_TRUE(host.WaitReport()) << name;
        EXPECT_EQ(host.Events(), c.events) << name;
        // Compares the number of commands before and after, so a command sent despite a throwing
        // before handler shows up.
        EXPECT_EQ(server.Received().size(), before + (c.sent ? 1 : 0)) << name;
    }
    host.Hook = nullptr;
}

TEST_F(EngineOps, NoHandlersStillEndsIdle)
{
    Connect();
    // The failure handler is left in place, so an error would still be recorded and break the
    // empty events check at the end.
    engine->SetOnSucceeded({});
    engine->SetOnBeforeCommand({});
    engine->SetOnAfterCommand({});
    server.On("NOOP").Reply("200 OK");
    engine->StartSendCommand(W("NOOP"));
    // With no success handler there is no report to wait for, so the test waits for the engine to
    // become idle.
    ASSERT_TRUE(host.WaitIdle());
    // USER, PASS, FEAT and TYPE from the login plus this NOOP make five commands.
    ASSERT_TRUE(server.WaitForCommands(5));
    EXPECT_TRUE(host.Events().empty());
}

TEST_F(EngineOps, StartingWhileBusyIsRefusedAndChangesNothing)
{
    Connect();
    // The stall holds back the reply, so the engine is still busy when the next calls arrive.
    // Without it the command could finish first and the refusals would not happen.
    server.On("NOOP").Stall(300).Reply("200 OK");
    engine->StartSendCommand(W("NOOP"));
    EXPECT_THROW(engine->StartChangeDir(W("/elsewhere")), vekftp::Exception);
    EXPECT_THROW(engine->StartUpload(W("/nonexistent"), W("x"), false), vekftp::Exception);
    EXPECT_FALSE(engine->IsIdle());
    ASSERT_TRUE(host.WaitReport());
    // The refused calls leave no event of their own, and the running command finishes as if they
    // had not been made.
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeCommand(NOOP)", "Succeeded(122)", "AfterCommand(NOOP)"}));
    EXPECT_EQ(CommandsAfterLogin(), (std::vector<std::string>{"NOOP"}));
    // With the work finished, stopping the worker reports success, as it does on a new engine.
    EXPECT_TRUE(engine->StopWorker());
}

TEST_F(EngineOps, AbortDuringACommandIsRefusedAndSendsNothing)
{
    Connect();
    server.On("NOOP").Stall(300).Reply("200 OK");
    engine->StartSendCommand(W("NOOP"));
    engine->Abort();
    ASSERT_TRUE(host.WaitReport());
    const auto failures = host.CallsNamed("Failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Number, 119);
    EXPECT_EQ(failures[0].Thread, std::this_thread::get_id());
    EXPECT_EQ(host.CallsNamed("Succeeded").size(), 1u);
    EXPECT_EQ(CommandsAfterLogin(), (std::vector<std::string>{"NOOP"}));
    // Its reason came first, as for every failure report.
    const auto calls = host.Calls();
    const auto reason = std::find_if(calls.begin(), calls.end(), [](const auto& x) {
        return x.Name == "LogStatus" &&
               x.Text1 == std::string(FailureStatusPrefix) + "An operation is already running.";
    });
    const auto failed = std::find_if(calls.begin(), calls.end(), [](const auto& x) { return x.Name == "Failed"; });
    EXPECT_LT(reason, failed);
}

TEST_F(EngineOps, ConnectAndChangeFolderReportsTheHostsCode)
{
    // A fresh client logs in by itself, then changes folder.
    server.OnConnect().Reply("220 Ready");
    server.On("USER user").Reply("331 Password required");
    server.On("PASS secret").Reply("230 Logged in");
    server.On("FEAT").Reply("500 Unknown");
    server.On("TYPE I").Reply("200 Type set");
    // The client's own login also asks for SYST, which the dialogue of StartConnect does not, so
    // this script needs the extra line.
    server.On("SYST").Reply("215 UNIX Type: L8");
    server.On("CWD /pub").Reply("250 OK");
    // The host's number, 7 here, comes back in the success report. A failure of this operation
    // reports 110 whatever number was passed.
    engine->StartConnectAndChangeDir(7, W("/pub"));
    ASSERT_TRUE(host.WaitReport());
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"Succeeded(7)"}));

    // Already connected: the client's connect refuses and drops the connection.
    host.Clear();
    engine->StartConnectAndChangeDir(7, W("/pub"));
    ASSERT_TRUE(host.WaitReport());
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"Failed(110)"}));
    EXPECT_FALSE(engine->IsConnected());
}

TEST_F(EngineOps, ConnectAndChangeFolderAfterConnectDoesNotLogIn)
{
    // Connect and log in switches the client's own login off; only a folder change turns it on.
    Connect();
    server.On("QUIT").Reply("221 Bye");
    engine->StartDisconnect();
    ASSERT_TRUE(host.WaitReport());
    server.OnConnect().Reply("220 Ready");
    // CWD is the first command on the new connection. The server answers 530 because no login came
    // before it, and that makes the operation fail.
    server.On("CWD /pub").Reply("530 Please login with USER and PASS");
    host.Clear();
    engine->StartConnectAndChangeDir(7, W("/pub"));
    ASSERT_TRUE(host.WaitReport());
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"Failed(110)"}));
    // No USER or PASS follows QUIT, which proves that the login was left out.
    EXPECT_EQ(CommandsAfterLogin(), (std::vector<std::string>{"QUIT", "CWD /pub"}));
}

TEST_F(EngineOps, LastReplyIsTheServersAnswer)
{
    Connect();
    // A reply of several lines: "214-" opens it, and a line with "214" and a space ends it.
    server.On("SITE HELP").Reply(std::vector<std::string>{"214-Commands:", " CHMOD", "214 End"});
    engine->StartSendCommand(W("SITE HELP"));
    ASSERT_TRUE(host.WaitReport());
    TIdReplyFTP* reply = engine->GetLastReply();
    // Stops the test here on a null reply, because the next lines dereference the pointer.
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->Code(), "214");
    // The first and last lines count as text too, so this reply has three lines.
    EXPECT_EQ(reply->Text().Count(), 3u);
}

} // namespace
