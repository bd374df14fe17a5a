#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "client/IdFTP.h"
#include "support/ScriptedFtpServer.h"

using namespace vekftp;
using vekftp::test::ScriptedFtpServer;

namespace {

// One step of a dialogue: the full command line expected from the client and the lines the server
// answers with. The same list both scripts the server and yields the expected commands, so the two
// can't drift apart.
struct Exchange {
    std::string command;
    std::vector<std::string> reply;
};

class ClientLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server member already exists when SetUp runs, so its host and port can be asked for
        // here.
        ftp.SetHost(server.Host());
        ftp.SetPort(server.Port());
        ftp.SetReadTimeout(5000);
        ftp.SetConnectTimeout(5000);
        // With AutoLogin on, Connect would also log in. Turning it off lets a test check the state
        // between Connect and Login; tests of the automatic path switch it back on before
        // connecting.
        ftp.SetAutoLogin(false);
        ftp.SetUsername("user");
        ftp.SetPassword("secret");
    }
    void TearDown() override
    {
        // Tests that end in a failed connect or a refused login may already be disconnected, so
        // QUIT is tried only on a live connection.
        if (ftp.IsConnected())
            ftp.Disconnect();
        // The streamed front() is evaluated only when the expectation fails, and then the list has
        // at least one entry. This covers the fixture's server only; a test with its own server
        // has to look at Mismatches itself.
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    }

    void Greet(const std::vector<std::string>& lines = {"220 Ready"}) { server.OnConnect().Reply(lines); }
    void Script(const std::vector<Exchange>& exchanges)
    {
        for (const auto& e : exchanges)
            server.On(e.command).Reply(e.reply);
    }
    // What follows every login sequence: FEAT refused, TYPE I.
    void ScriptTail() { Script({{"FEAT", {"500 Unknown"}}, {"TYPE I", {"200 Type set"}}}); }
    // Builds the expected list from the scripted one and adds FEAT and TYPE I, which a successful
    // login sends after its own commands. For USER and PASS the result is USER, PASS, FEAT, TYPE
    // I.
    std::vector<std::string> Commands(const std::vector<Exchange>& exchanges, bool withTail = true)
    {
        std::vector<std::string> out;
        for (const auto& e : exchanges)
            out.push_back(e.command);
        if (withTail) {
            out.push_back("FEAT");
            out.push_back("TYPE I");
        }
        return out;
    }

    // Declared before ftp so that it is built first and destroyed last: the client goes away while
    // its server still exists.
    ScriptedFtpServer server;
    TIdFTP ftp;
};

// A client whose socket goes to s: directly for fpcmNone and fpcmTransparent, else with s as the
// FTP proxy in front of ftp.example:2121.
void Prepare(TIdFTP& client, ScriptedFtpServer& s, TIdFtpProxyType type, const std::string& proxyUser = "pu",
             const std::string& proxyPass = "pp")
{
    client.SetAutoLogin(false);
    client.SetReadTimeout(5000);
    client.SetUsername("user");
    client.SetPassword("secret");
    // Decides which address the client is told to use as its server. For the two direct types that
    // is the scripted server; for the others it is a name that is never dialled, as the socket
    // goes to the proxy address set below.
    const bool direct = type == fpcmNone || type == fpcmTransparent;
    client.SetHost(direct ? s.Host() : "ftp.example");
    client.SetPort(direct ? s.Port() : 2121);
    // The proxy fields are filled for every type, fpcmNone included. The "none" case thereby also
    // shows that a proxy user and password are left unused when no proxy is chosen.
    client.ProxySettings().ProxyType = type;
    client.ProxySettings().Host = s.Host();
    client.ProxySettings().Port = s.Port();
    client.ProxySettings().UserName = proxyUser;
    client.ProxySettings().Password = proxyPass;
    // Queues the greeting here, so callers add only the commands and must do so before Connect.
    s.OnConnect().Reply("220 Ready");
}

// A client of its own for s, its waits bounded by readTimeoutMs.
void AimAt(TIdFTP& client, const ScriptedFtpServer& s, int readTimeoutMs)
{
    client.SetHost(s.Host());
    client.SetPort(s.Port());
    client.SetReadTimeout(readTimeoutMs);
}

// The list without FEAT and TYPE I, for logins that are expected to stop early.
std::vector<std::string> CommandsOf(const std::vector<Exchange>& exchanges)
{
    std::vector<std::string> out;
    for (const auto& e : exchanges)
        out.push_back(e.command);
    return out;
}

} // namespace

TEST_F(ClientLogin, DirectLoginWireOrder)
{
    Greet();
    const std::vector<Exchange> seq = {{"USER user", {"331 Password please"}}, {"PASS secret", {"230 Logged in"}}};
    Script(seq);
    ScriptTail();
    ftp.Connect();
    EXPECT_EQ(ftp.ServerGreeting().Code(), "220");
    ftp.Login();
    // Login returns after the reply to TYPE I, so the server has received the whole list by now.
    EXPECT_EQ(server.ReceivedBeforeQuit(), Commands(seq));
    EXPECT_EQ(ftp.LoginReply().CodeValue(), 230);
    EXPECT_TRUE(ftp.ServerFeatures().Empty());
    EXPECT_EQ(ftp.SystemDescription(), ""); // no SYST without AutoLogin
}

TEST_F(ClientLogin, UserAnswered230SendsNoPassword)
{
    Greet();
    // PASS is left out of the script as well as out of the expected list, so a client that sent it
    // after the 230 would fail the comparison.
    const std::vector<Exchange> seq = {{"USER user", {"230 Welcome back"}}};
    Script(seq);
    ScriptTail();
    ftp.Connect();
    ftp.Login();
    EXPECT_EQ(server.ReceivedBeforeQuit(), Commands(seq));
    EXPECT_EQ(ftp.LoginReply().CodeValue(), 230);
    // Fatal on purpose: the next line indexes the text and needs an entry to be there.
    ASSERT_EQ(ftp.LoginReply().Text().Count(), 1u);
    EXPECT_EQ(ftp.LoginReply().Text()[0], "Welcome back");
}

namespace {

// One row of the proxy table. The sequence holds login commands only, with the tail added by the
// test; the last reply in it also supplies the expected login code.
struct ProxyCase {
    const char* name;
    TIdFtpProxyType type;
    std::string proxyUser, proxyPass;
    std::vector<Exchange> sequence;
};

} // namespace

// Every scheme with a proxy user and password; the server is at ftp.example:2121 behind the proxy,
// which the scripted server plays (for transparent, the scripted server is the one dialled).
TEST_F(ClientLogin, ProxySchemesWireOrder)
{
    const std::string site = "ftp.example:2121";
    const ProxyCase cases[] = {
        {"none", fpcmNone, "pu", "pp", {{"USER user", {"331 p"}}, {"PASS secret", {"230 ok"}}}},
        {"user site",
         fpcmUserSite,
         "pu",
         "pp",
         {{"USER pu", {"331 proxy pass"}},
          {"PASS pp", {"230 proxy ok"}},
          {"USER user@" + site, {"331 p"}},
          {"PASS secret", {"230 ok"}}}},
        {"user site, no proxy user",
         fpcmUserSite,
         "",
         "pp",
         {{"USER user@" + site, {"331 p"}}, {"PASS secret", {"331 odd but accepted"}}}},
        {"site",
         fpcmSite,
         "pu",
         "pp",
         {{"USER pu", {"331 proxy pass"}},
          {"PASS pp", {"230 proxy ok"}},
          {"SITE " + site, {"200 connected"}},
          {"USER user", {"331 p"}},
          {"PASS secret", {"230 ok"}}}},
        {"open",
         fpcmOpen,
         "pu",
         "pp",
         {{"USER pu", {"331 proxy pass"}},
          {"PASS pp", {"230 proxy ok"}},
          {"OPEN " + site, {"200 connected"}},
          {"USER user", {"331 p"}},
          {"PASS secret", {"230 ok"}}}},
        {"user pass", fpcmUserPass, "pu", "pp", {{"USER user@pu@" + site, {"331 p"}}, {"PASS secret@pp", {"230 ok"}}}},
        {"user pass, no proxy password",
         fpcmUserPass,
         "pu",
         "",
         {{"USER user@pu@" + site, {"331 p"}}, {"PASS secret", {"230 ok"}}}},
        {"transparent",
         fpcmTransparent,
         "pu",
         "pp",
         {{"USER pu", {"331 proxy pass"}},
          {"PASS pp", {"230 proxy ok"}},
          {"USER user", {"331 p"}},
          {"PASS secret", {"230 ok"}}}},
        {"user host firewall id",
         fpcmUserHostFireWallID,
         "pu",
         "pp",
         {{"USER user@" + site + " pu", {"331 p"}}, {"PASS secret", {"332 account"}}, {"ACCT pp", {"230 ok"}}}},
        {"user host firewall id, no proxy user",
         fpcmUserHostFireWallID,
         "",
         "pp",
         {{"USER user@" + site, {"331 p"}}, {"PASS secret", {"230 ok"}}}},
        {"novell border",
         fpcmNovellBorder,
         "pu",
         "pp",
         {{"USER pu$user$" + site, {"331 p"}}, {"PASS pp$secret", {"230 ok"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and client for each row, so no scripted answer or login state carries over
        // to the next scheme.
        ScriptedFtpServer proxy;
        TIdFTP client;
        Prepare(client, proxy, c.type, c.proxyUser, c.proxyPass);
        // Has to follow the same rule as the direct flag in Prepare, since it decides which host
        // name the client should report after connecting.
        const bool dialsServer = c.type == fpcmNone || c.type == fpcmTransparent;
        for (const auto& e : c.sequence)
            proxy.On(e.command).Reply(e.reply);
        proxy.On("FEAT").Reply("500 Unknown");
        proxy.On("TYPE I").Reply("200 ok");

        client.Connect();
        // The socket went to the proxy; the settings name the server again.
        EXPECT_EQ(client.Host(), dialsServer ? proxy.Host() : "ftp.example");
        client.Login();
        // Taken before Disconnect, so QUIT is not in the list and needs no filtering.
        auto got = proxy.Received();
        EXPECT_EQ(got, Commands(c.sequence));
        EXPECT_TRUE(proxy.Mismatches().empty());
        // Cuts the code out of the last scripted reply: "331 odd but accepted" gives "331". That
        // row shows that a 331 to the final PASS also completes the login under user site.
        EXPECT_EQ(client.LoginReply().Code(), c.sequence.back().reply.back().substr(0, 3));
        client.Disconnect();
    }
}

TEST_F(ClientLogin, ProxyHostRestoredAfterFailedConnect)
{
    // Nothing listens on the proxy's address once this server is gone.
    int deadPort;
    {
        // The inner block ends the server's life but keeps its port number, which gives an address
        // that was just in use and now has no listener.
        ScriptedFtpServer gone;
        deadPort = gone.Port();
    }
    ftp.SetHost("ftp.example");
    ftp.SetPort(2121);
    ftp.ProxySettings().ProxyType = fpcmUserSite;
    ftp.ProxySettings().Host = "127.0.0.1";
    ftp.ProxySettings().Port = deadPort;
    EXPECT_THROW(ftp.Connect(), EIdException);
    // The failed connect must not leave the proxy's address in the client's own settings, or a
    // retry would take the proxy for the target server.
    EXPECT_EQ(ftp.Host(), "ftp.example");
    EXPECT_EQ(ftp.Port(), 2121);
}

TEST_F(ClientLogin, RefusedCodesEndTheLogin)
{
    struct Case {
        const char* name;
        TIdFtpProxyType type;
        std::vector<Exchange> sequence;
        int code;
    };
    // Covers a refusal at each stage: at USER, at the final PASS and at the proxy's own PASS. The
    // 332 row uses user site, where that code ends the login; in a direct login it starts the
    // account step instead, as AccountStep shows.
    const Case cases[] = {
        {"direct, user refused", fpcmNone, {{"USER user", {"530 No"}}}, 530},
        {"direct, password refused",
         fpcmNone,
         {{"USER user", {"331 p"}}, {"PASS secret", {"530 Login incorrect"}}},
         530},
        {"user site, 332 is not accepted",
         fpcmUserSite,
         {{"USER user@ftp.example:2121", {"331 p"}}, {"PASS secret", {"332 account"}}},
         332},
        {"site, proxy password refused", fpcmSite, {{"USER pu", {"331 p"}}, {"PASS pp", {"530 no"}}}, 530},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer s;
        TIdFTP client;
        Prepare(client, s, c.type, c.type == fpcmUserSite ? "" : "pu");
        for (const auto& e : c.sequence)
            s.On(e.command).Reply(e.reply);
        client.Connect();
        try {
            client.Login();
            // Reached only if Login returns normally. The failure is recorded without leaving the
            // test, so the checks below still run.
            ADD_FAILURE() << "login did not raise";
        } catch (const EIdReplyRFCError& e) {
            EXPECT_EQ(e.ReplyCode(), c.code);
        }
        EXPECT_TRUE(client.IsConnected()); // a failed login leaves the connection to the caller
        EXPECT_EQ(client.LastReply().CodeValue(), c.code);
        // Nothing may follow the refused command, so the expected list has no FEAT or TYPE I.
        EXPECT_EQ(s.Received(), CommandsOf(c.sequence));
        client.Disconnect();
    }
}

TEST_F(ClientLogin, AccountStep)
{
    struct Case {
        const char* name;
        std::string account;
        bool handler;
        std::vector<Exchange> sequence;
        bool fails;
    };
    // Two replies lead to ACCT. A 332 demands it: the set account is used, else the handler is
    // asked, and with neither the login fails with 332. A 230 whose text names ACCOUNT merely
    // offers it: ACCT goes out if an account is set, and even a 500 to it doesn't spoil the login.
    const Case cases[] = {
        {"332 with an account",
         "acc",
         false,
         {{"USER user", {"331 p"}}, {"PASS secret", {"332 Need account"}}, {"ACCT acc", {"230 ok"}}},
         false},
        {"332 asks the handler",
         "",
         true,
         {{"USER user", {"331 p"}}, {"PASS secret", {"332 Need account"}}, {"ACCT fromhandler", {"202 ok"}}},
         false},
        {"332 without any account", "", false, {{"USER user", {"331 p"}}, {"PASS secret", {"332 Need account"}}}, true},
        {"230 naming ACCOUNT with an account set",
         "acc",
         false,
         {{"USER user", {"331 p"}}, {"PASS secret", {"230 ACCOUNT may be given"}}, {"ACCT acc", {"500 ignored"}}},
         false},
        {"230 naming ACCOUNT without one",
         "",
         false,
         {{"USER user", {"331 p"}}, {"PASS secret", {"230 ACCOUNT may be given"}}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer s;
        TIdFTP client;
        Prepare(client, s, fpcmNone);
        client.SetAccount(c.account);
        // The handler answers by writing to the string it gets by reference. It is installed only
        // where the row asks for it, so the third row has no source for an account.
        if (c.handler)
            client.OnNeedAccount = [](TIdComponent*, std::string& acct) { acct = "fromhandler"; };
        for (const auto& e : c.sequence)
            s.On(e.command).Reply(e.reply);
        s.On("FEAT").Reply("500 no");
        s.On("TYPE I").Reply("200 ok");
        client.Connect();
        if (c.fails) {
            try {
                client.Login();
                ADD_FAILURE() << "login did not raise";
            } catch (const EIdReplyRFCError& e) {
                // The error carries the server's 332, so a caller can tell a missing account from
                // a wrong password.
                EXPECT_EQ(e.ReplyCode(), 332);
            }
            EXPECT_EQ(s.Received(), CommandsOf(c.sequence));
        } else {
            client.Login();
            EXPECT_EQ(s.Received(), Commands(c.sequence));
        }
        client.Disconnect();
    }
}

TEST_F(ClientLogin, OneTimePasswordChallengeAnswered)
{
    Greet();
    ftp.SetPassword("This is a test.");
    // The 331 text carries a challenge: algorithm otp-md5, sequence number 99 and seed TeSt. The
    // client answers with six words computed from these and its password, which itself is never
    // sent. Here a blank ends the seed, so the "required." after it must stay out of the
    // computation.
    const std::vector<Exchange> seq = {{"USER user", {"331 Response to otp-md5 99 TeSt required."}},
                                       {"PASS BAIL TUFT BITS GANG CHEF THY", {"230 ok"}}};
    Script(seq);
    ScriptTail();
    ftp.Connect();
    ftp.Login();
    EXPECT_EQ(server.ReceivedBeforeQuit(), Commands(seq));
}

TEST_F(ClientLogin, OneTimePasswordSeedEndsAtLineBreak)
{
    // The seed is the reply's last word: the CR LF after it is no part of it.
    Greet();
    ftp.SetPassword("This is a test.");
    // Same password and seed with another algorithm and sequence number 0. A seed that took in the
    // line break would produce other words, and PASS would no longer match the script.
    const std::vector<Exchange> seq = {{"USER user", {"331 otp-sha1 0 TeSt"}},
                                       {"PASS MILT VARY MAST OK SEES WENT", {"230 ok"}}};
    Script(seq);
    ScriptTail();
    ftp.Connect();
    ftp.Login();
    EXPECT_EQ(server.ReceivedBeforeQuit(), Commands(seq));
}

TEST_F(ClientLogin, CustomProxyLogin)
{
    Greet();
    ftp.ProxySettings().ProxyType = fpcmCustomProxy;
    int fired = 0;
    ftp.OnCustomFTPProxy = [&](TIdComponent* sender) {
        ++fired;
        static_cast<TIdFTP*>(sender)->SendCommand("USER custom", {230});
    };
    const std::vector<Exchange> seq = {{"USER custom", {"230 ok"}}};
    Script(seq);
    ScriptTail();
    ftp.Connect();
    ftp.Login();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(server.ReceivedBeforeQuit(), Commands(seq));
}

TEST_F(ClientLogin, SchemesThatSendNothing)
{
    Greet();
    // Connects before a proxy type is set, so the socket goes straight to the fixture's server and
    // only Login meets the two types under test.
    ftp.Connect();
    ftp.ProxySettings().ProxyType = fpcmCustomProxy;
    try {
        ftp.Login();
        ADD_FAILURE();
    } catch (const EIdFTPOnCustomFTPProxyRequired& e) {
        EXPECT_STREQ(e.what(), "OnCustomFTPProxy required but not assigned");
    }
    // The first failed Login left the connection open, so the second type is tried on the same
    // one.
    ftp.ProxySettings().ProxyType = fpcmHttpProxyWithFtp;
    try {
        ftp.Login();
        ADD_FAILURE();
    } catch (const EIdSocksServerCommandError& e) {
        EXPECT_STREQ(e.what(), "Command not supported.");
    }
    // Both types have to be turned down before any command is written, or part of a login would
    // show up here.
    EXPECT_TRUE(server.ReceivedBeforeQuit().empty());
}

TEST_F(ClientLogin, FeatureNegotiation)
{
    Greet();
    ftp.SetUseExtensionDataPort(true);
    ftp.SetUseMLIS(true);
    TIdFTPClientIdentifier id;
    // Name and version hold a blank on purpose. Only the first word of each reaches the wire:
    // "Tool Pro" and "2.1 beta" become "CLNT Tool 2.1 Linux".
    id.SetClientName("Tool Pro");
    id.SetClientVersion("2.1 beta");
    id.SetPlatformDescription("Linux");
    ftp.SetClientInfo(id);
    ftp.SetTransferType(ftASCII);
    Script({{"USER user", {"331 p"}},
            {"PASS secret", {"230 ok"}},
            {"FEAT",
             {"211-Features:", " MDTM", " EPRT", " EPSV", " CLNT", " MLST type*;size*;", " LANG EN*;FR", "211 End"}},
            {"CLNT Tool 2.1 Linux", {"200 Noted"}},
            {"TYPE A", {"200 ok"}}});
    ftp.Connect();
    // Extended data ports count as active from the moment of connecting. FEAT then confirms them
    // here, or turns them off when it is refused.
    EXPECT_TRUE(ftp.ExtDataPortActive());
    ftp.Login();
    EXPECT_EQ(server.ReceivedBeforeQuit(),
              (std::vector<std::string>{"USER user", "PASS secret", "FEAT", "CLNT Tool 2.1 Linux", "TYPE A"}));
    // The reply has eight lines; the opening and closing 211 lines are not features, which leaves
    // six, stored without their leading blank.
    ASSERT_EQ(ftp.ServerFeatures().Count(), 6u);
    EXPECT_EQ(ftp.ServerFeatures()[0], "MDTM");
    EXPECT_TRUE(ftp.HasFeature("EPRT"));
    EXPECT_TRUE(ftp.ExtDataPortActive());
    EXPECT_TRUE(ftp.ListWithMLSD());
    // "LANG EN*;FR" is split at the semicolon into two entries. The star stays part of its entry.
    ASSERT_EQ(ftp.ServerLanguages().Count(), 2u);
    EXPECT_EQ(ftp.ServerLanguages()[0], "EN*");
    EXPECT_EQ(ftp.ServerLanguages()[1], "FR");
}

TEST_F(ClientLogin, FeatRefusedLeavesEverythingOff)
{
    Greet();
    ftp.SetUseExtensionDataPort(true);
    ftp.SetUseMLIS(true);
    // A client name is set, yet no CLNT is expected: without a feature list the client doesn't
    // announce itself.
    ftp.ClientInfo().SetClientName("Tool");
    Script({{"USER user", {"331 p"}}, {"PASS secret", {"230 ok"}}});
    ScriptTail();
    ftp.Connect();
    ftp.Login();
    EXPECT_EQ(server.ReceivedBeforeQuit(), (std::vector<std::string>{"USER user", "PASS secret", "FEAT", "TYPE I"}));
    // The option was requested, but a refused FEAT leaves no evidence of support, so the client
    // falls back to plain ports. The same goes for MLSD listings below.
    EXPECT_FALSE(ftp.ExtDataPortActive());
    EXPECT_FALSE(ftp.ListWithMLSD());
    EXPECT_TRUE(ftp.ServerLanguages().Empty());
}

TEST_F(ClientLogin, AutoLoginProbesSystemAndZone)
{
    Greet({"220 Serv-U FTP Server v6.4 ready"});
    ftp.SetAutoLogin(true);
    int afterLogin = 0;
    std::string status;
    // These handlers write to locals, while ftp outlives the test body and is disconnected in
    // TearDown. The count is raised by a finished login only, and the status handler ignores
    // events other than ftpReady, so a later disconnect doesn't reach the locals.
    ftp.OnAfterClientLogin = [&](TIdComponent*) { ++afterLogin; };
    ftp.OnStatus = [&](TIdComponent*, TIdStatus st, const std::string& text) {
        if (st == ftpReady)
            status = text;
    };
    Script({{"USER user", {"331 p"}},
            {"PASS secret", {"230 ok"}},
            {"FEAT", {"500 no"}},
            {"TYPE I", {"200 ok"}},
            {"SYST", {"215 UNIX Type: L8"}},
            {"SITE ZONE", {"210 UTC-300"}}});
    // With AutoLogin on, this single call runs the login, the tail and the two probes, so all of
    // the checks come after it with no Login call between.
    ftp.Connect();
    EXPECT_EQ(server.ReceivedBeforeQuit(),
              (std::vector<std::string>{"USER user", "PASS secret", "FEAT", "TYPE I", "SYST", "SITE ZONE"}));
    EXPECT_EQ(ftp.SystemDescription(), "UNIX Type: L8");
    EXPECT_TRUE(ftp.ServerTimeZone().GMTOffsetAvailable);
    // GMTOffset is a fraction of a day and has the opposite sign to the reply. "UTC-300" counts
    // minutes: 300 / 60 = 5 hours, kept as about 0.2083, and times 24 that is 5.0 again. The
    // tolerance absorbs the rounding.
    EXPECT_NEAR(ftp.ServerTimeZone().GMTOffset * 24.0, 5.0, 1e-9);
    EXPECT_EQ(afterLogin, 1);
    EXPECT_EQ(status, "Connection established");
}

TEST_F(ClientLogin, AutoLoginSystRefusedAndNoZoneWithMLSD)
{
    Greet({"220 Serv-U FTP Server"});
    ftp.SetAutoLogin(true);
    ftp.SetUseMLIS(true);
    ftp.SetTryNATFastTrack(true);
    // SITE ZONE is absent although the greeting names the same server software as in the test
    // above; the difference is that MLSD is offered and wanted here. EPSV ALL and ABOR come from
    // the NAT fast track and run before SYST.
    Script({{"USER user", {"331 p"}},
            {"PASS secret", {"230 ok"}},
            {"FEAT", {"211-Features:", " EPSV", " EPRT", " MLSD", "211 End"}},
            {"TYPE I", {"200 ok"}},
            {"EPSV ALL", {"229 Entering Extended Passive Mode (|||1025|)"}},
            {"ABOR", {"225 ok"}},
            {"SYST", {"500 unknown"}}});
    ftp.Connect();
    EXPECT_EQ(server.ReceivedBeforeQuit(),
              (std::vector<std::string>{"USER user", "PASS secret", "FEAT", "TYPE I", "EPSV ALL", "ABOR", "SYST"}));
    // A refused SYST doesn't fail the connect. The description becomes the fixed word "Unknown",
    // not the server's lower-case text.
    EXPECT_EQ(ftp.SystemDescription(), "Unknown");
    EXPECT_TRUE(ftp.NATFastTrackActive());
    EXPECT_FALSE(ftp.ServerTimeZone().GMTOffsetAvailable);
}

TEST_F(ClientLogin, AutoLoginFailureDisconnects)
{
    Greet();
    ftp.SetAutoLogin(true);
    Script({{"USER user", {"530 Not allowed"}}, {"QUIT", {"221 Bye"}}});
    // The login fails inside Connect, so the caller never gets a working connection and the client
    // closes it itself. This differs from a separate Login call, which leaves the connection open
    // after a refusal.
    EXPECT_THROW(ftp.Connect(), EIdReplyRFCError);
    EXPECT_FALSE(ftp.IsConnected());
    // The client can be done before the server has taken in QUIT, so the test waits until both
    // commands have arrived before comparing.
    ASSERT_TRUE(server.WaitForCommands(2));
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"USER user", "QUIT"}));
}

TEST_F(ClientLogin, BannersReceiveFormattedLines)
{
    Greet({"220-Welcome", "220-to the test", "220 server"});
    std::string before, after;
    ftp.OnBannerBeforeLogin = [&](TIdComponent*, const std::string& m) { before = m; };
    ftp.OnBannerAfterLogin = [&](TIdComponent*, const std::string& m) { after = m; };
    Script({{"USER user", {"230-Hello", "230 In"}}});
    ScriptTail();
    ftp.Connect();
    // The banner is the whole reply with its codes, and each line ends in CR LF, the last one too.
    // It arrives during Connect; the one after login comes from the reply that completed the
    // login, here the one to USER.
    EXPECT_EQ(before, "220-Welcome\r\n220-to the test\r\n220 server\r\n");
    ftp.Login();
    EXPECT_EQ(after, "230-Hello\r\n230 In\r\n");
}

TEST_F(ClientLogin, TLSNotAvailableHandlerCanRefuse)
{
    Greet();
    server.On("QUIT").Reply("221 Bye");
    bool asked = false;
    ftp.OnTLSNotAvailable = [&](TIdComponent*, bool& goOn) {
        asked = true;
        // The flag comes in as true, so a handler that does nothing lets the login go on without
        // TLS. Only setting it to false stops it.
        EXPECT_TRUE(goOn);
        goOn = false;
    };
    ftp.Connect();
    try {
        ftp.Login();
        ADD_FAILURE();
    } catch (const EIdTLSClientTLSNotAvailable& e) {
        EXPECT_STREQ(e.what(), "Start SSL negotiation command failed.");
    }
    EXPECT_TRUE(asked);
    EXPECT_FALSE(ftp.IsConnected());
    ASSERT_TRUE(server.WaitForCommands(1));
    // QUIT as the sole command shows that the refusal comes before USER, so neither name nor
    // password was sent in plain text.
    EXPECT_EQ(server.Received(), std::vector<std::string>{"QUIT"});
}

TEST_F(ClientLogin, GreetingOtherThan220Disconnects)
{
    Greet({"421 Too many users"});
    server.On("QUIT").Reply("221 Bye");
    try {
        ftp.Connect();
        ADD_FAILURE();
    } catch (const EIdReplyRFCError& e) {
        // The exception carries the code apart from the text, so what() holds the words without
        // "421".
        EXPECT_EQ(e.ReplyCode(), 421);
        EXPECT_STREQ(e.what(), "Too many users");
    }
    EXPECT_FALSE(ftp.IsConnected());
}

// A server still starting may send "120 Service ready in nnn minutes" first: the client waits for
// its 220 within the connect time-out, and any other final greeting still refuses the connection.
TEST_F(ClientLogin, A120GreetingIsFollowedByTheRealOne)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedFtpServer&)> script;
        int code; // the greeting the connect ends with; 0: it times out
    };
    const Case cases[] = {
        {"120 then 220",
         [](ScriptedFtpServer& s) {
             s.OnConnect().Reply("120 Service ready in 1 minutes").Stall(200).Reply("220 Ready");
         },
         220},
        {"two 120, the second multi-line, then 220",
         [](ScriptedFtpServer& s) {
             s.OnConnect()
                 .Reply("120 Service ready in 2 minutes")
                 .Reply(std::vector<std::string>{"120-Still starting", "120 Service ready in 1 minutes"})
                 .Reply("220 Ready");
         },
         220},
        {"120 then 421", [](ScriptedFtpServer& s) { s.OnConnect().Reply("120 Later").Reply("421 Too many users"); },
         421},
        {"120 and nothing within the connect time-out",
         [](ScriptedFtpServer& s) { s.OnConnect().Reply("120 Service ready in 9 minutes").Stall(5000); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer s;
        c.script(s);
        TIdFTP client;
        AimAt(client, s, 5000);
        client.SetAutoLogin(false);
        client.SetConnectTimeout(800);
        const auto start = std::chrono::steady_clock::now();
        if (c.code == 220) {
            client.Connect();
            EXPECT_EQ(client.ServerGreeting().Code(), "220");
            EXPECT_EQ(client.ServerGreeting().Text()[0], "Ready");
            EXPECT_TRUE(client.IsConnected());
            client.Disconnect();
        } else if (c.code == 0) {
            EXPECT_THROW(client.Connect(), EIdReadTimeout);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
        } else {
            try {
                client.Connect();
                ADD_FAILURE();
            } catch (const EIdReplyRFCError& e) {
                EXPECT_EQ(e.ReplyCode(), c.code);
            }
            EXPECT_FALSE(client.IsConnected());
        }
    }
}

TEST_F(ClientLogin, FaultyGreetingsAreBounded)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedFtpServer&)> script;
        std::function<void(TIdFTP&)> connect;
    };
    const Case cases[] = {
        {"stalled greeting", [](ScriptedFtpServer& s) { s.OnConnect().Stall(1500); },
         [](TIdFTP& f) { EXPECT_THROW(f.Connect(), EIdReadTimeout); }},
        {"stall in the middle of a reply", [](ScriptedFtpServer& s) { s.OnConnect().Raw("220-Hello\r\n").Stall(1500); },
         [](TIdFTP& f) { EXPECT_THROW(f.Connect(), EIdReadTimeout); }},
        {"line over 16384 characters",
         [](ScriptedFtpServer& s) { s.OnConnect().Raw("220 " + std::string(17000, 'x') + "\r\n"); },
         [](TIdFTP& f) { EXPECT_THROW(f.Connect(), EIdReadLnMaxLineLengthExceeded); }},
        {"close in the middle of a reply", [](ScriptedFtpServer& s) { s.OnConnect().Raw("220-Hello\r\n").Drop(); },
         [](TIdFTP& f) { EXPECT_THROW(f.Connect(), EIdConnClosedGracefully); }},
        {"greeting word instead of a code",
         [](ScriptedFtpServer& s) { s.OnConnect().Raw("Hello there\r\n220 Ready\r\n"); },
         [](TIdFTP& f) {
             try {
                 f.Connect();
                 ADD_FAILURE();
             } catch (const EIdException& e) {
                 EXPECT_STREQ(e.what(), "Reply Code is not valid: Hell");
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer s;
        c.script(s);
        TIdFTP client;
        AimAt(client, s, 300);
        const auto start = std::chrono::steady_clock::now();
        c.connect(client);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
        EXPECT_FALSE(client.IsConnected());
    }
}

TEST_F(ClientLogin, LineBreaksInArgumentsAreRefusedBeforeSending)
{
    Greet();
    // Sent as it stands, the CR LF would end the USER line and turn the rest into a command of its
    // own. Connect still works with such a name; the check comes with Login.
    ftp.SetUsername("user\r\nDELE important");
    ftp.Connect();
    EXPECT_THROW(ftp.Login(), EIdInvalidCommandText);
    // Each bad value is put right before the next is set, so every refusal has exactly one cause.
    ftp.SetUsername("user");
    // The length 9 is needed: 4 + 1 + 4 characters with the zero in the middle. Built from the
    // literal alone, the string would end at "pass" and be a valid password.
    ftp.SetPassword(std::string("pass\0word", 9));
    EXPECT_THROW(ftp.Login(), EIdInvalidCommandText);
    // A bad password stops the login before its USER goes out, as do a bad account and proxy text.
    ftp.SetPassword("pass");
    ftp.SetAccount("acct\n");
    EXPECT_THROW(ftp.Login(), EIdInvalidCommandText);
    ftp.SetAccount("");
    // The proxy user is checked even though the scheme in force here is a direct login that
    // doesn't send it.
    ftp.ProxySettings().UserName = "proxy\ruser";
    EXPECT_THROW(ftp.Login(), EIdInvalidCommandText);
    EXPECT_TRUE(server.ReceivedBeforeQuit().empty());
    // Looks at the raw bytes, so the text would be found even if it had not arrived as a complete
    // command.
    EXPECT_EQ(server.ReceivedBytes().find("DELE"), std::string::npos);
}

TEST_F(ClientLogin, DisconnectReadsAPromptQuitReply)
{
    Greet();
    server.On("QUIT").Reply("221 Goodbye");
    ftp.Connect();
    ftp.Disconnect();
    EXPECT_FALSE(ftp.IsConnected());
    // The reply to QUIT is read when it comes at once, which makes it the last reply.
    EXPECT_EQ(ftp.LastReply().CodeValue(), 221);
}

TEST_F(ClientLogin, DisconnectDoesNotWaitForASlowQuitReply)
{
    Greet();
    // The stall is longer than the 1000 ms allowed below, so a Disconnect that waited for the
    // reply would fail the time check.
    server.On("QUIT").Stall(1500).Reply("221 Too late");
    ftp.Connect();
    const auto start = std::chrono::steady_clock::now();
    ftp.Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(ftp.LastReply().CodeValue(), 220); // the greeting was the last reply read
    // Disconnect returned without an answer, so QUIT may still be on its way to the server.
    ASSERT_TRUE(server.WaitForCommands(1));
    EXPECT_EQ(server.Received(), std::vector<std::string>{"QUIT"});
}
