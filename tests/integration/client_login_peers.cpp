// Connect and login against real servers on loopback: pyftpdlib (anonymous, user and password,
// CLNT/LANG/SITE ZONE, a one-time-password challenge) and through real and fake SOCKS proxies.
// vsftpd's login runs with its commands in client_commands_peers.cpp.
#include <gtest/gtest.h>

#include <string>

#include "client/IdFTP.h"
#include "platform/net/IdSocks.h"
#include "support/ServerLaunchers.h"
#include "support/SocksFake.h"

using namespace vekftp;
using namespace vekftp::test;

namespace {

// Logs an FTP client into servers started on loopback and checks that the session is usable before
// leaving. Point sets address, account and timeouts and must run before Connect. The login then
// happens inside Connect, or as a separate call when automatic login is off, and
// ExpectWorkingSession follows. The proxy tests do the same through SocksClient, which puts a
// SOCKS-aware handler under the client. Each test starts its own servers, so accounts and options
// do not carry over.
void Point(TIdFTP& ftp, const std::string& host, int port, const std::string& user, const std::string& password)
{
    ftp.SetHost(host);
    ftp.SetPort(port);
    ftp.SetUsername(user);
    ftp.SetPassword(password);
    ftp.SetConnectTimeout(5000);
    ftp.SetReadTimeout(5000);
}

// After a login: the client is in step with the server.
void ExpectWorkingSession(TIdFTP& ftp)
{
    // The login reply has its own accessor because the probes sent after an automatic login
    // replace the last reply.
    EXPECT_EQ(ftp.LoginReply().CodeValue(), 230);
    std::string folder;
    ftp.QueryCurrentDir(folder);
    EXPECT_EQ(folder, "/");
    // A reply still waiting from an earlier command would be read here in place of the 200.
    EXPECT_EQ(ftp.SendRawCommand("NOOP"), 200);
}

// Turns anonymous access off, so a session that works proves the account was used. Callers may
// change the returned options before they start a server with them.
PyFtpdServer::Options WithUser()
{
    PyFtpdServer::Options o;
    o.anonymous = false;
    o.users = {{"alice", "wonder land"}};
    return o;
}

} // namespace

TEST(ClientLoginPeers, PyftpdlibAnonymousWithProbes)
{
    PyFtpdServer server;
    TIdFTP ftp;
    Point(ftp, server.Host(), server.Port(), "anonymous", "guest@example");
    ftp.Connect(); // AutoLogin: login, FEAT, TYPE, SYST
    ExpectWorkingSession(ftp);
    EXPECT_EQ(ftp.SystemDescription(), "UNIX Type: L8");
    EXPECT_TRUE(ftp.HasFeature("MLST"));
    EXPECT_TRUE(ftp.HasFeature("EPSV"));
    // CLNT is absent under the default options; the languages test switches it on and expects the
    // opposite.
    EXPECT_FALSE(ftp.HasFeature("CLNT"));
    ftp.Disconnect();
    EXPECT_EQ(ftp.LastReply().CodeValue(), 221);
    EXPECT_FALSE(ftp.IsConnected());
}

TEST(ClientLoginPeers, PyftpdlibUserAndPassword)
{
    PyFtpdServer server(WithUser());
    TIdFTP ftp;
    Point(ftp, server.Host(), server.Port(), "alice", "wonder land");
    ftp.SetAutoLogin(false); // the engine's way: connect, then login
    ftp.SetUseExtensionDataPort(true);
    ftp.SetUseMLIS(true);
    ftp.Connect();
    ftp.Login();
    ExpectWorkingSession(ftp);
    EXPECT_TRUE(ftp.ExtDataPortActive());
    EXPECT_TRUE(ftp.ListWithMLSD());
    // With automatic login off, SYST has not been sent, so the description is still empty, unlike
    // in the anonymous test.
    EXPECT_EQ(ftp.SystemDescription(), "");
    ftp.Disconnect();

    // The same object again, with a wrong password: the login fails and the connection stays.
    ftp.SetPassword("wrong");
    // Automatic login is still off, so Connect succeeds and the refusal comes from Login alone.
    ftp.Connect();
    try {
        ftp.Login();
        ADD_FAILURE() << "login with a wrong password succeeded";
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode(), 530);
    }
    EXPECT_TRUE(ftp.IsConnected());
    ftp.Disconnect();
}

TEST(ClientLoginPeers, PyftpdlibClientLanguagesAndZone)
{
    PyFtpdServer::Options o = WithUser();
    o.clnt = true;
    o.languages = "EN*;FR";
    o.siteZone = true;
    o.siteZoneMinutes = -300;
    PyFtpdServer server(o);
    TIdFTP ftp;
    Point(ftp, server.Host(), server.Port(), "alice", "wonder land");
    // The client's name and version are set before Connect, because the login runs inside it.
    ftp.ClientInfo().SetClientName("Tool Pro");
    ftp.ClientInfo().SetClientVersion("2.1");
    ftp.Connect();
    ExpectWorkingSession(ftp);
    EXPECT_TRUE(ftp.HasFeature("CLNT"));
    ASSERT_EQ(ftp.ServerLanguages().Count(), 2u);
    EXPECT_EQ(ftp.ServerLanguages()[0], "EN*");
    EXPECT_EQ(ftp.ServerLanguages()[1], "FR");
    ASSERT_TRUE(ftp.ServerTimeZone().GMTOffsetAvailable);
    // The offset is a fraction of a day with the sign opposite to the server's minutes: -300
    // minutes becomes +5/24, and times 24 gives 5. The tolerance is there because 5/24 has no
    // exact binary form.
    EXPECT_NEAR(ftp.ServerTimeZone().GMTOffset * 24.0, 5.0, 1e-9);
    ftp.Disconnect();
}

TEST(ClientLoginPeers, PyftpdlibOneTimePassword)
{
    PyFtpdServer::Options o = WithUser();
    o.users = {{"otpuser", "unused"}};
    o.otpChallenge = "otp-md5 99 TeSt";
    o.otpAnswer = "BAIL TUFT BITS GANG CHEF THY";
    PyFtpdServer server(o);
    TIdFTP ftp;
    // The password given here is the pass phrase, not what goes to the server: the client works
    // out six words from it, the count 99 and the seed TeSt, and they must match otpAnswer.
    Point(ftp, server.Host(), server.Port(), "otpuser", "This is a test.");
    ftp.Connect();
    ExpectWorkingSession(ftp);
    ftp.Disconnect();
}

// One FTP client whose control connection goes through a SOCKS proxy.
struct SocksClient {
    // The handler points at socks and the client at the handler. Both are members of this object,
    // so nothing is handed over.
    SocksClient(const std::string& proxyHost, int proxyPort, TSocksVersion version, const std::string& user)
    {
        socks.Host = proxyHost;
        socks.Port = proxyPort;
        socks.Version = version;
        socks.Username = user;
        handler.TransparentProxy = &socks;
        ftp.SetIOHandler(&handler);
    }
    // Takes the handler away from the client while both still exist.
    ~SocksClient() { ftp.SetIOHandler(nullptr); }

    // Logs into the target through the proxy, checks the session works, and leaves.
    void LoginAndLeave(const std::string& host, int port)
    {
        Point(ftp, host, port, "alice", "wonder land");
        ftp.Connect();
        ExpectWorkingSession(ftp);
        ftp.Disconnect();
    }

    // The order matters: destruction runs backwards, so the client goes before the handler and the
    // handler before the proxy settings it points to.
    TIdSocksInfo socks;
    TIdIOHandlerStack handler;
    TIdFTP ftp;
};

TEST(ClientLoginPeers, Socks5WithPasswordThroughMicrosocks)
{
    PyFtpdServer server(WithUser());
    MicrosocksServer proxy("sockuser", "sock pass");
    SocksClient client(proxy.Host(), proxy.Port(), svSocks5, "sockuser");
    client.socks.Authentication = saUsernamePassword;
    client.socks.Password = "sock pass";
    client.LoginAndLeave(server.Host(), server.Port());

    // The handler holds a pointer to these settings, so the changed password counts at the next
    // Connect without building a new client.
    client.socks.Password = "wrong";
    EXPECT_THROW(client.ftp.Connect(), EIdSocksError);
    EXPECT_FALSE(client.ftp.IsConnected());
}

TEST(ClientLoginPeers, Socks4ThroughDante)
{
    if (const std::string why = DanteServer::SkipReason(); !why.empty())
        GTEST_SKIP() << why;
    PyFtpdServer server(WithUser());
    DanteServer proxy;
    // The temporary client lives to the end of the statement, which covers the whole login and its
    // clean-up.
    SocksClient(proxy.Host(), proxy.Port(), svSocks4, "tester").LoginAndLeave("127.0.0.1", server.Port());
}

TEST(ClientLoginPeers, Socks4AThroughTheFakeNamesTheHost)
{
    PyFtpdServer server(WithUser());
    SocksFake proxy;
    SocksClient(proxy.Host(), proxy.Port(), svSocks4A, "tester").LoginAndLeave("localhost", server.Port());
    // One control connection and no transfer make exactly one proxy request.
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // SOCKS 4A requests carry version number 4 too; the host name is what tells them apart.
    EXPECT_EQ(proxy.Requests()[0].version, 4);
    EXPECT_EQ(proxy.Requests()[0].host, "localhost"); // 4A: the proxy resolves the name
    EXPECT_EQ(proxy.Requests()[0].port, server.Port());
}
