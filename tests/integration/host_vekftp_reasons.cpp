// What vekftp says when an operation fails: the cause itself (a full disk, a folder it cannot
// write, a refused or reset connection, a host not found, a time-out and its length, the server's
// refusal), never a positive reply that happened to come last. And secrets: no password in any
// message, none left in the process's argument list while it runs, the proxy passwords from the
// environment.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ProgramRun.h"
#include "support/ScriptedFtpServer.h"
#include "support/ServerLaunchers.h"
#include "support/SocksFake.h"
#include "support/TestFiles.h"

using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

const fs::path Program = fs::path(VEKFTP_BINARY_DIR) / "vekftp";

std::string UrlOf(const ScriptedFtpServer& server)
{
    return "ftp://u:p@127.0.0.1:" + std::to_string(server.Port());
}

// A small file system of its own mounted on a folder (root only), unmounted again at the end.
class TMount {
public:
    TMount(const fs::path& at, const char* options) : at_(at)
    {
        fs::create_directories(at);
        mounted_ = geteuid() == 0 && mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    ~TMount()
    {
        if (mounted_)
            umount2(at_.c_str(), MNT_DETACH);
    }
    TMount(const TMount&) = delete;
    TMount& operator=(const TMount&) = delete;
    bool Mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// The reason after "error: CODE ": it must not be a positive reply.
bool StartsWithPositiveReply(const std::string& err)
{
    const std::size_t reason = err.find(' ', err.find("error: ") + 7);
    if (reason == std::string::npos || err.size() < reason + 5)
        return false;
    const auto digit = [&](std::size_t at) { return err[at] >= '0' && err[at] <= '9'; };
    return (err[reason + 1] == '1' || err[reason + 1] == '2') && digit(reason + 2) && digit(reason + 3) &&
           err[reason + 4] == ' ';
}

class HostReasons : public testing::Test {
protected:
    // Without the rights that let root write anywhere, so that a folder's mode binds vekftp.
    TRun Run(const ScriptedFtpServer& server, const std::vector<std::string>& command,
             const std::vector<std::string>& options = {"-q", "--timeout", "1000"})
    {
        std::vector<std::string> args = options;
        args.push_back(UrlOf(server));
        args.insert(args.end(), command.begin(), command.end());
        TRunOptions run;
        run.WithoutFileRights = geteuid() == 0; // others are bound by it anyway
        return RunProgram(Program, args, local_.Path(), run);
    }

    TempFolder local_;
};

// One download of a.bin whose data the server sends as the script says.
void ScriptRetr(ScriptedFtpServer& server, const std::function<void(ScriptedFtpServer::Step&)>& data)
{
    ScriptLogin(server);
    server.On("PASV").Passive();
    data(server.On("RETR a.bin").Reply("150 Opening BINARY mode data connection"));
}

TEST_F(HostReasons, EachFailureNamesItsCause)
{
    TMount small(local_ / "small", "size=64k");
    fs::create_directory(local_ / "ro");
    fs::permissions(local_ / "ro", fs::perms(0555));
    const std::string big(300 * 1024, 'x');
    const int closedPort = PickFreePort();

    struct TCase {
        const char* What;
        bool NeedsMount;
        std::function<void(ScriptedFtpServer&)> Script;
        std::vector<std::string> Command;
        std::string Reason; // standard error is "error: " + Reason + "\n"
    };
    const std::vector<TCase> cases = {
        {"disk full",
         true,
         [&](ScriptedFtpServer& s) {
             ScriptRetr(s, [&](ScriptedFtpServer::Step& st) { st.SendData(big).Reply("226 Transfer complete."); });
         },
         {"get", "a.bin", "small/a.bin"},
         "118 Cannot write file \"small/a.bin\". No space left on device"},
        {"a folder it may not write",
         false,
         [](ScriptedFtpServer& s) { ScriptLogin(s); },
         {"get", "a.bin", "ro/a.bin"},
         "118 Cannot create file \"ro/a.bin\". Permission denied"},
        {"no such local folder",
         false,
         [](ScriptedFtpServer& s) { ScriptLogin(s); },
         {"get", "a.bin", "missing/a.bin"},
         "118 Cannot create file \"missing/a.bin\". No such file or directory"},
        {"the target exists",
         false,
         [](ScriptedFtpServer& s) { ScriptLogin(s); },
         {"get", "a.bin", "here.bin"},
         "118 here.bin exists; --overwrite replaces it, --resume continues it"},
        {"nothing listens on the passive port",
         false,
         [&](ScriptedFtpServer& s) {
             ScriptLogin(s);
             s.On("PASV").Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(closedPort / 256) + "," +
                                std::to_string(closedPort % 256) + ")");
         },
         {"get", "a.bin"},
         "118 Connection refused."},
        {"the data connection is reset",
         false,
         [](ScriptedFtpServer& s) {
             ScriptRetr(s, [](ScriptedFtpServer::Step& st) { st.ResetData("abc").Reply("426 Connection closed"); });
         },
         {"get", "a.bin"},
         "118 Connection reset by peer."},
        {"no data for the time-out",
         false,
         [](ScriptedFtpServer& s) { ScriptRetr(s, [](ScriptedFtpServer::Step& st) { st.OpenData().Stall(5000); }); },
         {"get", "a.bin"},
         "118 Read timed out after 1000 ms."},
        {"no greeting",
         false,
         [](ScriptedFtpServer& s) { s.OnConnect().Stall(5000); },
         {"pwd"},
         "110 Read timed out after 1000 ms."},
        {"the server refuses",
         false,
         [](ScriptedFtpServer& s) {
             ScriptLogin(s);
             s.On("PASV").Passive();
             s.On("RETR a.bin").Reply("550 a.bin: No such file");
         },
         {"get", "a.bin"},
         "118 550 a.bin: No such file"},
        {"the server refuses a synchronous PWD",
         false,
         [](ScriptedFtpServer& s) {
             ScriptLogin(s);
             s.On("PWD").Reply("550 Permission denied");
         },
         {"mkdir", "x"},
         "112 550 Permission denied"},
        {"proxy type 7",
         false,
         [](ScriptedFtpServer& s) { s.OnConnect().Reply("220 Proxy ready"); },
         {"pwd"},
         "133 Command not supported."},
        {"proxy type 8",
         false,
         [](ScriptedFtpServer& s) { s.OnConnect().Reply("220 Proxy ready"); },
         {"pwd"},
         "133 OnCustomFTPProxy required but not assigned"},
    };
    WriteFile(local_ / "here.bin", "kept");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.NeedsMount && !small.Mounted()) {
            if (geteuid() == 0)
                ADD_FAILURE() << "cannot mount a small file system";
            else
                std::cout << "[  SKIPPED ] " << c.What << ": mounting a small file system needs root\n";
            continue;
        }
        ScriptedFtpServer server;
        c.Script(server);
        std::vector<std::string> options = {"-q", "--timeout", "1000"};
        const std::string what = c.What;
        if (what.starts_with("proxy type"))
            options.insert(options.end(), {"--proxy-type", what.substr(what.size() - 1), "--proxy",
                                           "127.0.0.1:" + std::to_string(server.Port())});
        const TRun r = Run(server, c.Command, options);
        EXPECT_EQ(r.Status, 1) << r;
        EXPECT_EQ(r.Err, "error: " + c.Reason + "\n") << r;
        EXPECT_FALSE(StartsWithPositiveReply(r.Err)) << r;
    }
    EXPECT_EQ(ReadFile(local_ / "here.bin"), "kept");
    EXPECT_FALSE(fs::exists(local_ / "small/a.bin"));
}

// Without a server: the connection refused, and a host name that cannot exist.
TEST(HostReasonsConnect, ConnectFailuresSayWhy)
{
    TempFolder local;
    struct TCase {
        const char* What;
        std::string Url;
        std::string Err;
    };
    const std::vector<TCase> cases = {
        {"refused", "ftp://127.0.0.1:" + std::to_string(PickFreePort()), "error: 110 Connection refused.\n"},
        {"unknown host", "ftp://no-such-host.invalid",
         "error: 110 Could not resolve host name: no-such-host.invalid\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TRun r = RunProgram(Program, {"-q", "--timeout", "5000", c.Url, "pwd"}, local.Path());
        EXPECT_EQ(r.Status, 1) << r;
        EXPECT_EQ(r.Err, c.Err) << r;
    }
}

// A folder below the depth bound fails with that reason, not with the last listing's 226.
TEST_F(HostReasons, ATreeTooDeepSaysSo)
{
    constexpr int DepthBound = 128;
    ScriptedFtpServer server;
    ScriptLogin(server);
    server.On("PWD").Reply("257 \"/\"");
    std::string path;
    for (int level = 0; level < DepthBound; ++level) {
        path += "/d";
        server.On("CWD " + path).Reply("250 OK");
        server.On("PWD").Reply("257 \"" + path + "\"");
        server.On("TYPE A").Reply("200 Type set");
        server.On("PASV").Passive();
        server.On("LIST")
            .Reply("150 Listing")
            .SendData("drwxr-xr-x 2 ftp ftp 0 Jan 10  2021 d\r\n")
            .Reply("226 Transfer complete.");
        server.On("TYPE I").Reply("200 Type set");
    }
    for (int level = 0; level < DepthBound; ++level)
        server.On("CWD ..").Reply("250 OK");
    const TRun r = Run(server, {"find", "/d", "*"});
    EXPECT_EQ(r.Status, 1) << r;
    EXPECT_NE(r.Out.find("\tFolder tree too deep: " + path + "/d\n"), std::string::npos) << r;
    EXPECT_TRUE(r.Err.starts_with("error: 129 ")) << r;
    EXPECT_FALSE(StartsWithPositiveReply(r.Err)) << r;
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// The arguments of a running vekftp, as the process list shows them.
std::string CommandLineOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// While vekftp waits on a server that never answers, its argument list holds none of the
// passwords it was given; once it gives up, no message holds one either.
TEST(HostSecrets, PasswordsLeaveTheArgumentListAndNoMessageHoldsOne)
{
    TempFolder local;
    SocksFake::Options silent;
    silent.silent = true;
    SocksFake socks(silent);
    ScriptedFtpServer stalled;
    stalled.OnConnect().Stall(4000);
    const std::string socksAddress = "127.0.0.1:" + std::to_string(socks.Port());
    const std::string stalledUrl = "ftp://u:url%41secret@127.0.0.1:" + std::to_string(stalled.Port());
    struct TCase {
        const char* What;
        std::vector<std::string> Args;
        std::vector<std::string> Secrets;
        std::function<bool()> Waiting; // the program has reached the server that stalls
    };
    const auto connected = [&stalled] {
        for (int i = 0; i < 500 && stalled.Connections() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return stalled.Connections() > 0;
    };
    const std::vector<TCase> cases = {
        {"URL, FTP proxy and SOCKS passwords",
         {"--timeout",
          "2000",
          "--proxy-type",
          "2",
          "--proxy",
          socksAddress,
          "--proxy-user",
          "pu",
          "--proxy-pass",
          "proxysecret",
          "--socks",
          "5",
          "--socks-host",
          socksAddress,
          "--socks-user",
          "su",
          "--socks-pass",
          "sockssecret",
          "ftp://u:urlsecret@127.0.0.1:21",
          "pwd"},
         {"urlsecret", "proxysecret", "sockssecret"},
         [&socks] { return socks.WaitForRequests(1); }},
        {"both servers of fxp",
         {"--timeout", "2000", stalledUrl, "fxp", "ftp://v:fxpsecret@127.0.0.1:21", "a", "b"},
         {"url%41secret", "urlAsecret", "fxpsecret"},
         connected},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string seen;
        TRunOptions run;
        run.Watch = [&](int pid) {
            if (c.Waiting())
                seen = CommandLineOf(pid);
        };
        const TRun r = RunProgram(Program, c.Args, local.Path(), run);
        EXPECT_EQ(r.Status, 1) << r;
        ASSERT_NE(seen.find("127.0.0.1"), std::string::npos) << "no argument list read";
        for (const std::string& secret : c.Secrets) {
            EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
            EXPECT_EQ(r.Err.find(secret), std::string::npos) << secret << "\n" << r;
        }
    }
}

TEST(HostSecrets, AMalformedEscapeInThePasswordIsNotEchoed)
{
    TempFolder local;
    const TRun r = RunProgram(Program, {"ftp://u:my%zzsecretpw@127.0.0.1", "pwd"}, local.Path());
    EXPECT_EQ(r.Status, 2) << r;
    EXPECT_TRUE(r.Err.starts_with("vekftp: malformed percent escape in the URL's password\n")) << r;
    EXPECT_EQ(r.Err.find("secretpw"), std::string::npos) << r;
    const TRun option = RunProgram(Program, {"--proxy-pass=secretpw", "ftp://127.0.0.1", "pwd"}, local.Path());
    EXPECT_EQ(option.Status, 2) << option;
    EXPECT_EQ(option.Err.find("secretpw"), std::string::npos) << option;
}

// The FTP proxy's and the SOCKS proxy's passwords from the environment reach their logins.
TEST(HostSecrets, ProxyPasswordsComeFromTheEnvironment)
{
    TempFolder local;
    SocksFake::Options auth;
    auth.requirePassword = true;
    auth.username = "su";
    auth.password = "socks-env";
    SocksFake socks(auth);
    ScriptedFtpServer proxy;
    proxy.OnConnect().Reply("220 Proxy ready");
    proxy.On("USER u@pu@127.0.0.1").Reply("331 Password");
    proxy.On("PASS p@proxy-env").Reply("230 Logged in");
    proxy.On("FEAT").Reply("500 No features");
    proxy.On("TYPE I").Reply("200 Type set");
    proxy.On("PWD").Reply("257 \"/\"");
    TRunOptions run;
    run.Env = {{"VEKFTP_PROXY_PASSWORD", "proxy-env"}, {"VEKFTP_SOCKS_PASSWORD", "socks-env"}};
    const TRun r =
        RunProgram(Program,
                   {"-q", "--timeout", "5000", "--proxy-type", "4", "--proxy",
                    "127.0.0.1:" + std::to_string(proxy.Port()), "--proxy-user", "pu", "--socks", "5", "--socks-host",
                    "127.0.0.1:" + std::to_string(socks.Port()), "--socks-user", "su", "ftp://u:p@127.0.0.1", "pwd"},
                   local.Path(), run);
    EXPECT_EQ(r.Status, 0) << r;
    EXPECT_EQ(r.Out, "/\n") << r;
    EXPECT_TRUE(proxy.Mismatches().empty());
}

} // namespace
