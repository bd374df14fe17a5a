// The data channel against a scripted server: wire order of the passive and active cores, PASV
// and EPSV reading, the EPSV/EPRT fall-backs, aborts and cut data connections, set-up failures,
// strangers on the active port, and server-to-server failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/IdFTP.h"
#include "platform/rtl/FileStreams.h"
#include "support/OddLocalFiles.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

using namespace vekftp;
using vekftp::test::LoginCommands;
using vekftp::test::ReadFile;
using vekftp::test::ScriptedFtpServer;
using vekftp::test::TempFolder;
using vekftp::test::WriteFile;

namespace {

// Applies every setting before Connect, then logs in as a step of its own. The caller must have
// scripted the login first, because both calls talk to the server. With the default for extended,
// data connections use PASV or PORT; passing true lets the client try EPSV or EPRT when the server
// offers them.
void ConnectAndLogin(TIdFTP& ftp, ScriptedFtpServer& server, bool passive, bool extended = false)
{
    ftp.SetHost(server.Host());
    ftp.SetPort(server.Port());
    // Five-second limits keep a script that has run dry from hanging the test run. The set-up
    // failure test relies on this value: its four-second bound lies below it.
    ftp.SetReadTimeout(5000);
    ftp.SetConnectTimeout(5000);
    ftp.SetTransferTimeout(5000);
    ftp.SetUsername("u");
    ftp.SetPassword("p");
    // Automatic login is off so that the Login call below is the one that logs in. The fast-track
    // test leaves it alone and gets by with Connect.
    ftp.SetAutoLogin(false);
    ftp.SetPassive(passive);
    ftp.SetUseExtensionDataPort(extended);
    ftp.Connect();
    ftp.Login();
}

// Serves as a probe of the control connection: a reply left unread by the transfer before it would
// be taken as the answer to PWD, and the directory would not match what the caller expects.
std::string Pwd(TIdFTP& ftp)
{
    std::string dir;
    ftp.QueryCurrentDir(dir);
    return dir;
}

// The control connection is in step when the next command gets its own reply.
void ScriptPwd(ScriptedFtpServer& server, const std::string& dir = "/here")
{
    // The path stands in quotes because a 257 reply carries it that way. Tests with two servers
    // pass different directories, so an answer from the wrong one shows.
    server.On("PWD").Reply("257 \"" + dir + "\" is current");
}

// A passive download of 1 MiB sent slowly, an ABOR that cuts it (426 then 226), then PWD.
void ScriptAbortedDownload(ScriptedFtpServer& server)
{
    ScriptLogin(server);
    server.On("PASV").Passive();
    // Sending in the background lets the script go on to ABOR while data is still flowing. At 1024
    // bytes a time the 1 << 20 bytes make 1024 pieces, which leaves plenty of time to abort in the
    // middle.
    server.On("RETR big").Reply("150 Opening").SendDataInBackground(std::string(1 << 20, 'x'), 1024, 5);
    // ABOR gets two replies here, 426 for the broken transfer and 226 for the abort itself. A
    // client that reads just one leaves the 226 to be mistaken for the answer to PWD.
    server.On("ABOR").CloseData().Reply("426 Transfer aborted").Reply("226 Abort successful");
    ScriptPwd(server);
}

TEST(TransferWire, PassiveDownloadOrderIsPretPasvConnectRestRetr)
{
    ScriptedFtpServer server;
    // Offering PRET is what makes the client announce the coming command before it asks for a
    // passive port.
    ScriptLogin(server, {"PRET"});
    // REST 1 followed by REST 0 is the client's probe for restart support, caused by the resume
    // argument. The second one sets the offset back to zero.
    server.On("REST 1").Reply("350 Restart ok");
    server.On("REST 0").Reply("350 Restart ok");
    server.On("PRET RETR f").Reply("200 Ready");
    server.On("PASV").Passive();
    // The offset is the three bytes the target already holds, so the server sends just the rest,
    // "lo!".
    server.On("REST 3").Reply("350 Restarting at 3");
    server.On("RETR f").Reply("150 Opening").SendData("lo!").Reply("226 Done");
    ScriptPwd(server);

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, true);
    std::vector<std::string> atCreate;
    // Takes a copy of the commands received so far at the moment the data channel is created,
    // which fixes the connection's place in the command order.
    ftp.OnDataChannelCreate = [&](TIdComponent*, TIdTCPConnection*) { atCreate = server.Received(); };
    TMemoryStream target("hel");
    // The stream is put at its end so that the resumed bytes land behind "hel": 3 bytes held plus
    // 3 received give the 6 of "hello!".
    target.Seek(0, soEnd);
    ftp.DownloadToStream("f", target, true);

    EXPECT_EQ(target.DataString(), "hello!");
    // Compared before Pwd is called, so PWD is not part of the expected list.
    EXPECT_EQ(AfterLogin(server),
              (std::vector<std::string>{"REST 1", "REST 0", "PRET RETR f", "PASV", "REST 3", "RETR f"}));
    // Fatal on purpose: back() on an empty vector is undefined, and the vector stays empty if the
    // handler did not run.
    ASSERT_FALSE(atCreate.empty());
    EXPECT_EQ(atCreate.back(), "PASV") << "the data connection is made before REST and RETR";
    EXPECT_EQ(server.DataPeers(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(Pwd(ftp), "/here");
    EXPECT_TRUE(server.Mismatches().empty());
    // The data channel belongs to one transfer, so the accessor must give null again once the
    // download has returned.
    EXPECT_EQ(ftp.DataChannel(), nullptr);
}

TEST(TransferWire, PassiveUploadConnectsAfterTheCommand)
{
    ScriptedFtpServer server;
    ScriptLogin(server, {"PRET"});
    server.On("PRET STOR up").Reply("200 Ready");
    server.On("PASV").Passive();
    server.On("STOR up").Reply("150 Send it").ReceiveData().Reply("226 Stored");
    ScriptPwd(server);

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, true);
    bool commandBeforeConnect = false;
    ftp.OnDataChannelCreate = [&](TIdComponent*, TIdTCPConnection*) {
        // Three commands follow the login: PRET, PASV and STOR. The client has sent STOR by now,
        // but the server thread may not have read it yet, so the handler waits for the count
        // before it looks at the last command.
        commandBeforeConnect = server.WaitForCommands(LoginCommands + 3, 2000) && server.Received().back() == "STOR up";
    };
    // A counter rather than a flag, so that a handler called twice for one upload would fail the
    // test as well.
    int afterUpload = 0;
    ftp.OnAfterUpload = [&](TIdComponent*) { ++afterUpload; };
    TMemoryStream source("0123456789");
    // Position 4 is set on purpose: a plain upload must go back to the start and send all ten
    // bytes. The append test below starts from the same position and expects the opposite.
    source.SetPosition(4);
    ftp.UploadFromStream(source, "up", false);

    EXPECT_TRUE(commandBeforeConnect);
    EXPECT_EQ(server.DataReceived(), std::vector<std::string>{"0123456789"}) << "STOR sends the whole stream";
    EXPECT_EQ(afterUpload, 1);
    EXPECT_EQ(Pwd(ftp), "/here");
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST(TransferWire, AppendSendsFromTheStreamPosition)
{
    ScriptedFtpServer server;
    ScriptLogin(server);
    server.On("PASV").Passive();
    server.On("APPE up").Reply("150 Send it").ReceiveData().Reply("226 Appended");

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, true);
    TMemoryStream source("0123456789");
    // With append set, the bytes before the position are skipped: from position 4 of ten bytes,
    // the six bytes "456789" go out.
    source.SetPosition(4);
    ftp.UploadFromStream(source, "up", true);
    EXPECT_EQ(server.DataReceived(), std::vector<std::string>{"456789"});
}

// One active-mode scenario: what the client is told to use, what the server offers and refuses,
// and the commands that must follow from it over two downloads.
struct ActiveCase {
    const char* name;
    // Sets the client's option and also decides whether EPRT or PORT is scripted first.
    bool extended;
    std::vector<std::string> features;
    // Has an effect only together with extended, since EPRT is not scripted otherwise.
    bool refuseEprt;
    // Beginnings of the expected commands. The listener's port differs from run to run, so the
    // rest of a PORT or EPRT command cannot be written down here.
    std::vector<std::string> expectPrefixes;
};

class TransferActive : public ::testing::TestWithParam<ActiveCase> {};

// Runs two downloads on one connection, so that the choice made for the first can be seen to hold
// or change for the second. The script lists its steps in the order the client must take them.
TEST_P(TransferActive, AnnouncesTheListenerThenAccepts)
{
    const ActiveCase& c = GetParam();
    ScriptedFtpServer server;
    ScriptLogin(server, c.features);
    // In the refused case the script becomes EPRT (500), PORT, RETR f, PORT, RETR g. The condition
    // after this one is then false, and its else branch supplies the PORT that follows the
    // refusal.
    if (c.extended && c.refuseEprt)
        server.On("EPRT *").Reply("500 EPRT not understood");
    if (c.extended && !c.refuseEprt)
        server.On("EPRT *").Active();
    else
        server.On("PORT *").Active();
    server.On("RETR f").Reply("150 Opening").SendData("active bytes").Reply("226 Done");
    // The second download after a refusal must go straight to PORT. Another EPRT here would miss
    // the script and also make the list of sent commands one too long.
    if (c.refuseEprt)
        server.On("PORT *").Active();
    else
        server.On(c.extended ? "EPRT *" : "PORT *").Active();
    server.On("RETR g").Reply("150 Opening").SendData("more").Reply("226 Done");

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, false, c.extended);
    TMemoryStream first, second;
    ftp.DownloadToStream("f", first);
    ftp.DownloadToStream("g", second);
    EXPECT_EQ(first.DataString(), "active bytes");
    EXPECT_EQ(second.DataString(), "more");
    const auto sent = AfterLogin(server);
    // Must stop the test on a difference, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(sent.size(), c.expectPrefixes.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_TRUE(sent[i].starts_with(c.expectPrefixes[i])) << sent[i] << " vs " << c.expectPrefixes[i];
    EXPECT_TRUE(server.Mismatches().empty());
}

// The lambda makes each case's name part of the test name, so the names must be unique and consist
// of letters, digits or underscores. In the EPRT prefixes, |1| is the protocol number for IPv4,
// followed by the address in dotted form; PORT writes the same address with commas.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferActive,
    ::testing::Values(
        ActiveCase{"Port", false, {}, false, {"PORT 127,0,0,1,", "RETR f", "PORT 127,0,0,1,", "RETR g"}},
        ActiveCase{
            "Eprt", true, {"EPRT", "EPSV"}, false, {"EPRT |1|127.0.0.1|", "RETR f", "EPRT |1|127.0.0.1|", "RETR g"}},
        // Refused once, EPRT is not tried again on this connection.
        ActiveCase{"EprtRefusedThenPort",
                   true,
                   {"EPRT", "EPSV"},
                   true,
                   {"EPRT |1|127.0.0.1|", "PORT 127,0,0,1,", "RETR f", "PORT 127,0,0,1,", "RETR g"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransferWire, Ipv6UsesTheExtendedCommands)
{
    ScriptedFtpServer server(true);
    ScriptLogin(server, {"EPRT", "EPSV"});
    server.On("EPSV").ExtendedPassive();
    server.On("RETR p").Reply("150 Opening").SendData("six").Reply("226 Done");
    // In EPRT, 2 is the protocol number for IPv6. PORT and PASV have room for four address bytes
    // only, so an IPv6 connection depends on the extended commands in both directions.
    server.On("EPRT |2|::1|*").Active();
    server.On("RETR a").Reply("150 Opening").SendData("active six").Reply("226 Done");

    TIdFTP ftp;
    // The IP version has to be chosen before ConnectAndLogin opens the control connection.
    ftp.SetIPVersion(Id_IPv6);
    ConnectAndLogin(ftp, server, true, true);
    TMemoryStream passive, active;
    ftp.DownloadToStream("p", passive);
    // Switching the mode between transfers takes effect with the next download, without a new
    // login.
    ftp.SetPassive(false);
    ftp.DownloadToStream("a", active);
    EXPECT_EQ(passive.DataString(), "six");
    EXPECT_EQ(active.DataString(), "active six");
    EXPECT_EQ(server.DataPeers(), std::vector<std::string>{"::1"});
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST(TransferWire, EpsvRefusedFallsBackToPasvForTheConnection)
{
    ScriptedFtpServer server;
    ScriptLogin(server, {"EPRT", "EPSV"});
    // One EPSV is scripted but two PASV: after the 500 the first download falls back at once, and
    // the second must not ask for EPSV again.
    server.On("EPSV").Reply("500 EPSV not understood");
    server.On("PASV").Passive();
    server.On("RETR a").Reply("150 Opening").SendData("A").Reply("226 Done");
    server.On("PASV").Passive();
    server.On("RETR b").Reply("150 Opening").SendData("B").Reply("226 Done");

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, true, true);
    // Shows that the extended commands were in use after login, so that the false expected after
    // the first download is a result of the refusal.
    ASSERT_TRUE(ftp.ExtDataPortActive());
    TMemoryStream a, b;
    ftp.DownloadToStream("a", a);
    EXPECT_FALSE(ftp.ExtDataPortActive());
    ftp.DownloadToStream("b", b);
    EXPECT_EQ(a.DataString() + b.DataString(), "AB");
    EXPECT_EQ(AfterLogin(server), (std::vector<std::string>{"EPSV", "PASV", "RETR a", "PASV", "RETR b"}));
}

TEST(TransferWire, PassiveConnectsToTheControlPeerWhateverPasvAnnounces)
{
    ScriptedFtpServer server;
    ScriptLogin(server);
    // Nothing listens there: following the announcement would fail.
    server.On("PASV").Passive("127.0.0.5");
    server.On("RETR f").Reply("150 Opening").SendData("safe").Reply("226 Done");
    server.On("EPSV").ExtendedPassive();

    TIdFTP ftp;
    // Extended commands stay off here, so the passive port is requested with PASV, whose reply
    // carries an address that could lead elsewhere.
    ConnectAndLogin(ftp, server, true);
    TMemoryStream target;
    ftp.DownloadToStream("f", target);
    EXPECT_EQ(target.DataString(), "safe");
    EXPECT_EQ(server.DataPeers(), std::vector<std::string>{"127.0.0.1"});
}

// One server reply to PASV or EPSV with either the address and port to be read from it or the kind
// of error to be raised.
struct PassiveReplyCase {
    const char* name;
    const char* command; // PASV or EPSV
    const char* reply;
    const char* address; // expected, or nullptr when it raises
    // Compared only when an address is expected; the failing cases leave it at 0.
    int port;
    const char* error; // "convert", "port"
    // Set where the client, having rejected the port in an EPSV reply, sends ABOR. The reply to it
    // must be scripted, or the PWD check would come out of step.
    bool sendsAbor;
};

class PassiveReplies : public ::testing::TestWithParam<PassiveReplyCase> {};

// Calls the request methods directly and opens no data connection, so any address and port can be
// used in the replies. Each case ends with PWD, which shows that a rejected reply leaves the
// control connection usable.
TEST_P(PassiveReplies, AreReadOrRefused)
{
    const PassiveReplyCase& c = GetParam();
    ScriptedFtpServer server;
    ScriptLogin(server, {"EPRT", "EPSV"});
    // Raw sends the text as given, so the line end has to be added here.
    server.On(c.command).Raw(std::string(c.reply) + "\r\n");
    if (c.sendsAbor)
        server.On("ABOR").Reply("225 No transfer");
    ScriptPwd(server);

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, true, true);
    std::string address;
    int port = 0;
    // Wraps the choice of method so that the three outcomes below can run the same call inside
    // different checks.
    auto request = [&] {
        if (std::string(c.command) == "PASV")
            ftp.SendPasv(address, port);
        else
            ftp.RequestExtendedPassive(address, port);
    };
    if (c.address) {
        request();
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(port, c.port);
    } else if (std::string(c.error) == "convert") {
        EXPECT_THROW(request(), EConvertError);
    } else {
        // Written out instead of using EXPECT_THROW because the message is checked too.
        // ADD_FAILURE does not end the test, so the PWD check still runs.
        try {
            request();
            ADD_FAILURE() << "no error";
        } catch (const EIdFTPServerSentInvalidPort& e) {
            EXPECT_TRUE(std::string_view(e.what()).starts_with("Server sent invalid port number (")) << e.what();
        }
    }
    EXPECT_EQ(Pwd(ftp), "/here");
    EXPECT_TRUE(server.Mismatches().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassiveReplies,
    ::testing::Values(
        PassiveReplyCase{"Parenthesised", "PASV", "227 Entering Passive Mode (192,168,0,5,19,137)", "192.168.0.5", 5001,
                         "", false},
        PassiveReplyCase{"NoParentheses", "PASV", "227 Entering Passive Mode =10,0,0,1,4,1", "=10.0.0.1", 1025, "",
                         false},
        PassiveReplyCase{"BlanksAroundLastField", "PASV", "227 Passive (1,2,3,4,4, 2 )", "1.2.3.4", 1026, "", false},
        PassiveReplyCase{"PortFieldNoNumber", "PASV", "227 Passive (1,2,3,4,x,1)", nullptr, 0, "convert", false},
        PassiveReplyCase{"MissingField", "PASV", "227 Passive (1,2,3,4,5)", nullptr, 0, "convert", false},
        PassiveReplyCase{"PortByteTooLarge", "PASV", "227 Passive (1,2,3,4,256,1)", nullptr, 0, "port", false},
        PassiveReplyCase{"PortZero", "PASV", "227 Passive (1,2,3,4,0,0)", nullptr, 0, "port", false},
        PassiveReplyCase{"EpsvEmptyAddressIsTheHost", "EPSV", "229 Entering Extended Passive Mode (|||1025|)",
                         "127.0.0.1", 1025, "", false},
        PassiveReplyCase{"EpsvOtherDelimiter", "EPSV", "229 Extended (!!!2000!)", "127.0.0.1", 2000, "", false},
        PassiveReplyCase{"EpsvAddressField", "EPSV", "229 Extended (|1|10.9.8.7|3000|)", "10.9.8.7", 3000, "", false},
        PassiveReplyCase{"EpsvPortZero", "EPSV", "229 Extended (|||0|)", nullptr, 0, "port", true},
        PassiveReplyCase{"EpsvPortNoNumber", "EPSV", "229 Extended (|||abc|)", nullptr, 0, "port", true},
        PassiveReplyCase{"EpsvPortTooLarge", "EPSV", "229 Extended (|||70000|)", nullptr, 0, "port", true},
        PassiveReplyCase{"EpsvNoParentheses", "EPSV", "229 Extended |||1025|", nullptr, 0, "port", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Abort from another thread: ABOR goes out, the data connection is cut, the finish reads 426 and
// 226, the download fails, and the next command gets its own reply.
TEST(TransferWire, AbortDuringDownloadReadsBothRepliesAndFails)
{
    ScriptedFtpServer server;
    ScriptAbortedDownload(server);

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, true);
    // Atomic because the progress handler sets it while the aborting thread reads it.
    std::atomic<bool> started{false};
    // The abort waits for the first progress call, so that it hits a transfer that is already
    // moving data.
    ftp.OnWork = [&](TIdComponent*, TWorkMode, std::int64_t) { started = true; };
    std::thread aborter([&] {
        // Waits at most 500 * 5 ms = 2.5 seconds and then aborts anyway, so the thread ends even
        // if no progress is reported.
        for (int i = 0; i < 500 && !started; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ftp.Abort();
    });
    TMemoryStream target;
    // The download runs on the test's own thread and blocks until the abort from the other thread
    // makes it fail.
    EXPECT_THROW(ftp.DownloadToStream("big", target), EIdException);
    // The thread uses ftp and started by reference and must have ended before they go out of
    // scope. Destroying a thread that is still joinable would end the whole program.
    aborter.join();
    // The request stays visible after the failed download, so a caller can tell an abort from
    // other errors.
    EXPECT_TRUE(ftp.AbortRequested().Value());
    // Less than the full 1 MiB shows that the transfer was cut short and did not fail after the
    // last byte.
    EXPECT_LT(target.Size(), 1 << 20);
    EXPECT_EQ(Pwd(ftp), "/here");
    EXPECT_TRUE(server.Mismatches().empty());
}

// The engine's way: ABOR written by the caller on the control connection, the data connection
// dropped from the progress handler. The transfer still fails, and both replies are read.
TEST(TransferWire, CallerWrittenAborAndDropKeepTheConnectionInStep)
{
    ScriptedFtpServer server;
    ScriptAbortedDownload(server);

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, true);
    bool cancelled = false;
    ftp.OnWork = [&](TIdComponent*, TWorkMode, std::int64_t) {
        // Progress is reported repeatedly, and the script holds one ABOR. The flag keeps a later
        // call from writing a second one.
        if (!cancelled) {
            cancelled = true;
            // ABOR goes out before the data channel is dropped, so the server has been told to
            // stop by the time the client finishes the transfer and reads the replies.
            ftp.IOHandler()->WriteLine("ABOR");
            ftp.DropDataChannel();
        }
    };
    TMemoryStream target;
    EXPECT_THROW(ftp.DownloadToStream("big", target), EIdException);
    // Abort was not called, so the flag stays clear. The failure has to come from the dropped data
    // channel alone.
    EXPECT_FALSE(ftp.AbortRequested().Value());
    EXPECT_EQ(Pwd(ftp), "/here");
    EXPECT_TRUE(server.Mismatches().empty());
}

// A cut data connection is never a success, even when the server had sent everything and says
// 226.
TEST(TransferWire, DroppedDownloadFailsEvenAfter226)
{
    ScriptedFtpServer server;
    ScriptLogin(server);
    server.On("PASV").Passive();
    // The 64 KiB are sent in small pieces so that progress is reported while data is still coming.
    // The script ends with 226 whether or not the client took it all.
    server.On("RETR f").Reply("150 Opening").SendData(std::string(64 * 1024, 'y'), 1024, 2).Reply("226 Done");
    ScriptPwd(server);

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, true);
    // Drops the channel on each progress call, so a repeated drop has to be harmless too.
    ftp.OnWork = [&](TIdComponent*, TWorkMode, std::int64_t) { ftp.DropDataChannel(); };
    TMemoryStream target;
    // The exact type matters: the 226 was read and is no error, so what is raised must be the
    // closed data connection.
    EXPECT_THROW(ftp.DownloadToStream("f", target), EIdClosedSocket);
    // A correct answer here means the 226 was consumed even though the download failed.
    EXPECT_EQ(Pwd(ftp), "/here");
    EXPECT_TRUE(server.Mismatches().empty());
}

// A transfer whose data connection cannot be made, with the commands that must reach the server in
// that case.
struct SetupFailureCase {
    const char* name;
    bool upload;
    // Includes the closing PWD, because the comparison is made after Pwd has run.
    std::vector<std::string> expectAfterLogin;
};

class PassiveSetupFailure : public ::testing::TestWithParam<SetupFailureCase> {};

// Nothing listens on the announced port. Before the command is sent nothing more is read; after
// it (upload) the server is told to stop and its answer read. Either way nobody waits for a reply
// that never comes, and the next command gets its own.
TEST_P(PassiveSetupFailure, DoesNotWaitForAReplyThatNeverComes)
{
    const SetupFailureCase& c = GetParam();
    ScriptedFtpServer server;
    ScriptLogin(server);
    // The last two fields give port 0 * 256 + 1 = 1 on the local host.
    server.On("PASV").Raw("227 Entering Passive Mode (127,0,0,1,0,1)\r\n");
    if (c.upload) {
        // Scripted without a reply: the server takes the command and stays silent, as one would
        // that is still waiting for the data connection.
        server.On("STOR f");
        server.On("ABOR").Reply("225 Data connection closed");
    }
    ScriptPwd(server);

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, true);
    // Serves as the source of the upload or as the target of the download, depending on the case.
    TMemoryStream data("payload");
    const auto start = std::chrono::steady_clock::now();
    if (c.upload)
        EXPECT_THROW(ftp.UploadFromStream(data, "f"), EIdException);
    else
        EXPECT_THROW(ftp.DownloadToStream("f", data), EIdException);
    // Four seconds lie below the five-second timeouts set in ConnectAndLogin, so a client that
    // waited for a missing reply until it timed out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(Pwd(ftp), "/here");
    EXPECT_EQ(AfterLogin(server), c.expectAfterLogin);
    EXPECT_TRUE(server.Mismatches().empty());
}

// The lists differ because of the order of steps in passive mode: a download connects before RETR,
// so there is no command to cancel, while an upload has already sent STOR and needs ABOR to end
// it.
INSTANTIATE_TEST_SUITE_P(Cases, PassiveSetupFailure,
                         ::testing::Values(SetupFailureCase{"Download", false, {"PASV", "PWD"}},
                                           SetupFailureCase{"Upload", true, {"PASV", "STOR f", "ABOR", "PWD"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransferWire, RefusedCommandRaisesWithItsReplyAndReadsNothingMore)
{
    ScriptedFtpServer server;
    ScriptLogin(server);
    // The data connection is set up successfully here, so the failure comes from the command
    // itself and the open channel has to be given up.
    server.On("PASV").Passive();
    server.On("RETR missing").Reply("550 No such file");
    ScriptPwd(server);

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, true);
    std::vector<TIdStatus> statuses;
    // Attached after the login, so the list starts with the statuses of the transfer.
    ftp.OnStatus = [&](TIdComponent*, TIdStatus s, const std::string&) { statuses.push_back(s); };
    TMemoryStream target;
    try {
        ftp.DownloadToStream("missing", target);
        ADD_FAILURE() << "no error";
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode(), 550);
    }
    // Guards front() and back(), which must not be called on an empty vector.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), ftpTransfer);
    // A refused command must still close the status sequence, so that a listener which saw
    // ftpTransfer also learns that the transfer ended.
    EXPECT_EQ(statuses.back(), ftpAborted);
    // One 550 is all the server sent. Had the client looked for a further reply, it would have
    // waited in vain or taken the answer meant for PWD.
    EXPECT_EQ(Pwd(ftp), "/here");
}

// Someone else connecting first to the active port is turned away; the server's own connection
// is then taken.
TEST(TransferWire, StrangerOnTheActivePortIsRefused)
{
    ScriptedFtpServer server;
    ScriptLogin(server);
    server.On("PORT *").Active();
    // The stranger connects from another loopback address after the 150 and before the server's
    // own connection, so the client meets it first and has to go on listening.
    server.On("RETR f").Reply("150 Opening").StrangerConnect("127.0.0.2").SendData("genuine").Reply("226 Done");

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, false);
    TMemoryStream target;
    ftp.DownloadToStream("f", target);
    EXPECT_EQ(target.DataString(), "genuine");
    // One entry that is true: the single stranger was turned away, not merely ignored in favour of
    // the later connection.
    EXPECT_EQ(server.StrangerRefusals(), std::vector<bool>{true});
}

TEST(TransferWire, ExternalIpIsAnnouncedWhileTheListenerStaysLocal)
{
    ScriptedFtpServer server;
    ScriptLogin(server);
    // Answers PORT without preparing a connection, since the announced address is not one the
    // server could reach here.
    server.On("PORT *").Reply("200 Noted");
    // Refusing RETR ends the transfer without anyone connecting. The test needs just the PORT
    // command that was sent before.
    server.On("RETR f").Reply("550 Not today");

    TIdFTP ftp;
    ConnectAndLogin(ftp, server, false);
    ftp.SetExternalIP("192.0.2.7");
    TMemoryStream target;
    EXPECT_THROW(ftp.DownloadToStream("f", target), EIdReplyRFCError);
    const auto sent = AfterLogin(server);
    ASSERT_FALSE(sent.empty());
    // The address is checked up to its last comma; the two fields after it hold the listener's
    // port, which varies.
    EXPECT_TRUE(sent[0].starts_with("PORT 192,0,2,7,")) << sent[0];
}

// The local file's fate by overwrite, resume and the server's restart support. The remote file
// holds "remote"; a resumed copy gets what follows the local length. An overwrite goes into a
// replacement beside the file, which takes its place only once the transfer has succeeded.
TEST(FileTransfers, DownloadToFileChoosesCreateTruncateAppendOrRefusal)
{
    // One combination of local file and options, with the commands it must cause and the state of
    // the local file afterwards.
    struct Case {
        const char* name;
        const char* local; // nullptr: no local file
        // The first two are the caller's options; restart is the server's side and decides whether
        // the probe is answered with 350 or 502.
        bool overwrite, resume, restart;
        // Used twice: the server is scripted from this list, and the commands received are
        // compared with it.
        std::vector<std::string> sent;
        // True when the file must be refused as already existing. The probe may still have been
        // sent by then, as the lists with REST 1 and REST 0 show.
        bool refused;
        const char* after; // the local file afterwards; nullptr: none
        const char* final = "226 Done"; // the transfer's last reply
    };
    // Resume needs the probe first. With "rem" on disk the offset is 3, the server sends "ote",
    // and the file ends as "remote". Overwrite and resume together depend on the probe: without
    // restart support the file is replaced, with it the call is refused.
    const Case cases[] = {
        {"new file", nullptr, false, false, true, {"PASV", "RETR f"}, false, "remote"},
        {"existing file is kept", "old", false, false, true, {}, true, "old"},
        {"overwrite truncates", "old and longer", true, false, true, {"PASV", "RETR f"}, false, "remote"},
        {"overwrite keeps the old copy when the transfer fails",
         "old",
         true,
         false,
         true,
         {"PASV", "RETR f"},
         false,
         "old",
         "426 Connection lost"},
        {"overwrite of nothing that fails leaves nothing",
         nullptr,
         true,
         false,
         true,
         {"PASV", "RETR f"},
         false,
         nullptr,
         "426 Connection lost"},
        {"resume appends from the local length",
         "rem",
         false,
         true,
         true,
         {"REST 1", "REST 0", "PASV", "REST 3", "RETR f"},
         false,
         "remote"},
        {"resume of a missing file starts at 0",
         nullptr,
         false,
         true,
         true,
         {"REST 1", "REST 0", "PASV", "REST 0", "RETR f"},
         false,
         "remote"},
        {"resume without restart support is refused", "rem", false, true, false, {"REST 1", "REST 0"}, true, "rem"},
        {"overwrite and resume without restart support truncate",
         "old",
         true,
         true,
         false,
         {"REST 1", "REST 0", "PASV", "RETR f"},
         false,
         "remote"},
        {"overwrite and resume with restart support are refused",
         "old",
         true,
         true,
         true,
         {"REST 1", "REST 0"},
         true,
         "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the count of entries at the end covers just what
        // this download left there.
        TempFolder folder;
        const std::string local = folder / "f";
        if (c.local)
            WriteFile(local, c.local);
        // REST 3 in the expected list marks the case in which the server sends the rest, "ote",
        // instead of the whole "remote".
        const bool resumed = std::find(c.sent.begin(), c.sent.end(), "REST 3") != c.sent.end();
        ScriptedFtpServer server;
        ScriptLogin(server);
        // Builds the script from the expected commands in their order, with a fitting answer for
        // each. What matches none of the named commands is RETR, which also sends the data and the
        // final reply.
        for (const auto& command : c.sent) {
            if (command == "PASV")
                server.On("PASV").Passive();
            else if (command == "REST 1" || command == "REST 0")
                server.On(command).Reply(c.restart ? "350 Restart ok" : "502 No restart");
            else if (command == "REST 3")
                server.On(command).Reply("350 Restarting at 3");
            else
                server.On(command).Reply("150 Opening").SendData(resumed ? "ote" : "remote").Reply(c.final);
        }
        ScriptPwd(server);

        TIdFTP ftp;
        ConnectAndLogin(ftp, server, true);
        if (c.refused) {
            try {
                ftp.DownloadToFile("f", local, c.overwrite, c.resume);
                ADD_FAILURE() << "no error";
            } catch (const EIdFTPFileAlreadyExists& e) {
                EXPECT_STREQ(e.what(), "Destination file already exists.");
            }
        } else if (std::string_view(c.final).starts_with("226")) {
            ftp.DownloadToFile("f", local, c.overwrite, c.resume);
        } else {
            // A 426 at the end must surface as an error even though all the data had arrived.
            EXPECT_THROW(ftp.DownloadToFile("f", local, c.overwrite, c.resume), EIdReplyRFCError);
        }
        EXPECT_EQ(Pwd(ftp), "/here");
        auto sent = AfterLogin(server);
        // Pwd ran before the list was taken, so its command is removed before the comparison.
        sent.pop_back(); // PWD
        EXPECT_EQ(sent, c.sent);
        // Counts every entry in the folder, so a replacement file left behind after a failure
        // would be noticed. The empty braces stand for the end iterator.
        const auto entries = std::distance(std::filesystem::directory_iterator(folder.Path()), {});
        EXPECT_EQ(entries, c.after ? 1 : 0);
        if (c.after) {
            EXPECT_EQ(ReadFile(local), c.after);
        }
        EXPECT_TRUE(server.Mismatches().empty());
    }
}

// An overwrite takes the place of a regular file only: a folder, FIFO, socket or device (here
// through a link) is refused before anything is sent, and stays as it was.
TEST(FileTransfers, DownloadToFileDoesNotOverwriteWhatIsNoRegularFile)
{
    for (const auto& odd : vekftp::test::OddLocalFiles()) {
        // Regular files are left out because they may be overwritten, which the test above covers.
        if (odd.IsRegular)
            continue;
        SCOPED_TRACE(odd.What);
        TempFolder folder;
        const std::string local = folder / "f";
        odd.Make(local);
        // symlink_status does not follow links, so a link is compared as a link and not as the
        // thing it points to.
        const auto before = std::filesystem::symlink_status(local).type();
        ScriptedFtpServer server;
        ScriptLogin(server);
        ScriptPwd(server);
        TIdFTP ftp;
        ConnectAndLogin(ftp, server, true);
        try {
            // Overwrite is on, so the refusal must come from the kind of the local entry and not
            // from the fact that it exists.
            ftp.DownloadToFile("f", local, true, false);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            EXPECT_TRUE(std::string_view(e.what()).starts_with("Cannot create file \"" + local + "\". ")) << e.what();
        }
        EXPECT_EQ(Pwd(ftp), "/here");
        // PWD as the sole command after login shows that the local check comes before PASV and
        // RETR.
        EXPECT_EQ(AfterLogin(server), std::vector<std::string>{"PWD"});
        EXPECT_EQ(std::filesystem::symlink_status(local).type(), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
    }
    // A link to a device must not lead to the device itself being replaced by a file.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// An image-type download must bring what is known of the file: the 150 reply's "(N bytes)" (the
// whole file or, after a restart, perhaps only the rest) or a SIZE already answered. The remote
// file holds "abcdef"; a resumed copy holds "abc".
TEST(FileTransfers, DownloadSizeIsCheckedAgainstWhatIsKnown)
{
    // One download with what the server announces, what it really sends, and what must be left in
    // the target.
    struct Case {
        const char* name;
        // When null, SIZE is neither scripted nor sent, so the 150 reply is the one possible
        // source of a count.
        const char* size; // the SIZE reply, when asked
        bool callerRest; // REST 3 sent by the caller itself
        bool resume;
        bool ascii;
        const char* preliminary;
        const char* data;
        const char* error; // part of the message; nullptr: success
        // Checked after failures too: it shows how much was written before the error was raised.
        const char* after;
    };
    // After a restart at 3, both "(6 bytes)" and "(3 bytes)" fit three received bytes: 3 + 3 makes
    // the whole file, and 3 alone is the rest. If the server sends all 6 again, the held "abc"
    // must stay unchanged. Too few bytes are noticed at the end, so "abc" remains in the target;
    // for too many, the block that passes the count is not written, so the target stays empty.
    const Case cases[] = {
        {"announced and received", nullptr, false, false, false, "150 Opening f (6 bytes).", "abcdef", nullptr,
         "abcdef"},
        {"fewer than announced", nullptr, false, false, false, "150 Opening f (6 bytes).", "abc",
         "3 bytes received, 6 announced.", "abc"},
        {"more than announced stops at the excess", nullptr, false, false, false, "150 Opening f (3 bytes).", "abcdef",
         "More than the announced 3 bytes", ""},
        {"ASCII type is not counted", nullptr, false, false, true, "150 Opening f (3 bytes).", "abcdef", nullptr,
         "abcdef"},
        {"nothing announced, nothing checked", nullptr, false, false, false, "150 Opening", "abc", nullptr, "abc"},
        {"an answered SIZE is the count", "213 6", false, false, false, "150 Opening", "abc",
         "3 bytes received, 6 announced.", "abc"},
        {"a count inside the text is no announcement", nullptr, false, false, false, "150 Opening f (3 bytes) now",
         "abcdef", nullptr, "abcdef"},
        {"zero announced, nothing came", nullptr, false, false, false, "150 Opening f (0 bytes)", "", nullptr, ""},
        {"resume, whole file announced", nullptr, false, true, false, "150 Opening f (6 bytes).", "def", nullptr,
         "abcdef"},
        {"resume, the rest announced", nullptr, false, true, false, "150 Opening f (3 bytes).", "def", nullptr,
         "abcdef"},
        {"resume, the server starts over", "213 6", false, true, false, "150 Opening f (6 bytes).", "abcdef",
         "did not continue", "abc"},
        {"a REST of the caller's own is a restart too", nullptr, true, false, false, "150 Opening f (6 bytes).", "def",
         nullptr, "def"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer server;
        ScriptLogin(server);
        // The optional steps are scripted in the same order in which the client performs them
        // further down. Moving one here means moving it there as well.
        if (c.size)
            server.On("SIZE f").Reply(c.size);
        if (c.ascii)
            server.On("TYPE A").Reply("200 Type set");
        if (c.callerRest)
            server.On("REST 3").Reply("350 Restarting at 3");
        // The probe's two REST commands come before PASV, the actual restart after it, which is
        // why resume is handled in two places.
        if (c.resume) {
            server.On("REST 1").Reply("350 Restart ok");
            server.On("REST 0").Reply("350 Restart ok");
        }
        server.On("PASV").Passive();
        if (c.resume)
            server.On("REST 3").Reply("350 Restarting at 3");
        server.On("RETR f").Reply(c.preliminary).SendData(c.data).Reply("226 Done");
        ScriptPwd(server);

        TIdFTP ftp;
        ConnectAndLogin(ftp, server, true);
        // The size is learned from an ordinary SIZE command; the download itself is not told about
        // it. The braces list the reply codes that are accepted.
        if (c.size)
            ftp.SendCommand("SIZE f", {213});
        if (c.ascii)
            ftp.SetTransferType(ftASCII);
        // Sent by hand, with resume left off for the download, so the client has to notice the
        // restart from the command alone.
        if (c.callerRest)
            ftp.SendCommand("REST 3", {350});
        TMemoryStream target(c.resume ? "abc" : "");
        // Puts new data behind the held "abc"; for an empty target it changes nothing.
        target.Seek(0, soEnd);
        if (c.error) {
            try {
                ftp.DownloadToStream("f", target, c.resume);
                ADD_FAILURE() << "no error";
            } catch (const EIdFTPException& e) {
                // Looks for a part of the message, so the text around the counts is left open.
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
        } else {
            ftp.DownloadToStream("f", target, c.resume);
        }
        EXPECT_EQ(target.DataString(), c.after);
        EXPECT_EQ(Pwd(ftp), "/here");
        EXPECT_TRUE(server.Mismatches().empty());
    }
}

// A size answered by SIZE serves only the download it was asked for: whatever may change what the
// name means forgets it, so the 6-byte f fetched after it arrives whole. Where nothing forgot the
// old 3, the download stops at the excess; the 150 reply's own count wins over it.
TEST(FileTransfers, ANotedSizeServesOnlyItsOwnDownload)
{
    using Script = std::function<void(ScriptedFtpServer&)>;
    using Step = std::function<void(TIdFTP&)>;
    // One thing that may happen between SIZE and the download. The script prepares the server for
    // it and between makes the client do it, so the two must describe the same commands.
    struct Case {
        const char* name;
        Script script;
        Step between;
        const char* preliminary;
        // True when the final download must succeed. That includes the case where the old size is
        // still known but the count in the 150 reply replaces it.
        bool forgotten;
    };
    // The server's side of an upload, shared by the STOR and APPE cases, which differ in the
    // command only.
    const auto receive = [](ScriptedFtpServer& s, const char* command) {
        s.On("PASV").Passive();
        s.On(command).Reply("150 Send").ReceiveData().Reply("226 Stored");
    };
    // The listing changes the transfer type to ASCII and back and still leaves the size noted.
    // CDUP is sent through SendCommand, so the size must be forgotten on the plain command too,
    // not just in methods such as ChangeRemoteDir. In the last case a first download receives the
    // 3 bytes and uses the size up, so the second is free of it.
    const Case cases[] = {
        {"nothing between", {}, {}, "150 Opening f", false},
        {"the 150 count wins", {}, {}, "150 Opening f (6 bytes).", true},
        {"a listing leaves it",
         [](ScriptedFtpServer& s) {
             s.On("TYPE A").Reply("200 Type set");
             s.On("PASV").Passive();
             s.On("LIST f").Reply("150 Here").SendData("f\r\n").Reply("226 Done");
             s.On("TYPE I").Reply("200 Type set");
         },
         [](TIdFTP& ftp) {
             TStringList lines;
             ftp.ListDirectory(&lines, "f", true);
         },
         "150 Opening f", false},
        {"CWD", [](ScriptedFtpServer& s) { s.On("CWD /b").Reply("250 Moved"); },
         [](TIdFTP& ftp) { ftp.ChangeRemoteDir("/b"); }, "150 Opening f", true},
        {"CDUP", [](ScriptedFtpServer& s) { s.On("CDUP").Reply("250 Up"); },
         [](TIdFTP& ftp) { ftp.SendCommand("CDUP", {250}); }, "150 Opening f", true},
        {"an upload", [&](ScriptedFtpServer& s) { receive(s, "STOR f"); },
         [](TIdFTP& ftp) {
             TMemoryStream source("abcdef");
             ftp.UploadFromStream(source, "f");
         },
         "150 Opening f", true},
        {"an append", [&](ScriptedFtpServer& s) { receive(s, "APPE f"); },
         [](TIdFTP& ftp) {
             TMemoryStream source("def");
             ftp.UploadFromStream(source, "f", true);
         },
         "150 Opening f", true},
        {"a delete", [](ScriptedFtpServer& s) { s.On("DELE f").Reply("250 Deleted"); },
         [](TIdFTP& ftp) { ftp.DeleteRemoteFile("f"); }, "150 Opening f", true},
        {"a rename onto it",
         [](ScriptedFtpServer& s) {
             s.On("RNFR g").Reply("350 Ready");
             s.On("RNTO f").Reply("250 Renamed");
         },
         [](TIdFTP& ftp) { ftp.RenameRemotePath("g", "f"); }, "150 Opening f", true},
        {"a reconnect",
         [](ScriptedFtpServer& s) {
             s.On("QUIT").Reply("221 Bye");
             ScriptLogin(s);
         },
         [](TIdFTP& ftp) {
             ftp.Disconnect();
             ftp.Connect();
             ftp.Login();
         },
         "150 Opening f", true},
        {"the download it was asked for took it",
         [](ScriptedFtpServer& s) {
             s.On("PASV").Passive();
             s.On("RETR f").Reply("150 Opening f").SendData("abc").Reply("226 Done");
         },
         [](TIdFTP& ftp) {
             TMemoryStream first;
             ftp.DownloadToStream("f", first);
             EXPECT_EQ(first.DataString(), "abc");
         },
         "150 Opening f", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer server;
        ScriptLogin(server);
        // Three bytes are noted although the later RETR sends six, so a size that is still in
        // force shows itself as an error.
        server.On("SIZE f").Reply("213 3");
        // An empty std::function tests as false, and calling it would throw, so cases without a
        // step in between are skipped.
        if (c.script)
            c.script(server);
        server.On("PASV").Passive();
        server.On("RETR f").Reply(c.preliminary).SendData("abcdef").Reply("226 Done");
        ScriptPwd(server);

        TIdFTP ftp;
        ConnectAndLogin(ftp, server, true);
        ftp.SendCommand("SIZE f", {213});
        if (c.between)
            c.between(ftp);
        TMemoryStream target;
        if (c.forgotten) {
            ftp.DownloadToStream("f", target);
            EXPECT_EQ(target.DataString(), "abcdef");
        } else {
            // With 3 still noted, the six bytes exceed it, and the download must end with the size
            // error.
            EXPECT_THROW(ftp.DownloadToStream("f", target), EIdFTPTransferSizeMismatch);
        }
        EXPECT_EQ(Pwd(ftp), "/here");
        EXPECT_TRUE(server.Mismatches().empty());
    }
}

// The restart probe runs once per object: its answer holds after reconnecting elsewhere.
TEST(FileTransfers, RestartProbeRunsOncePerObject)
{
    ScriptedFtpServer first, second;
    ScriptLogin(first);
    first.On("REST 1").Reply("350 Restart ok");
    first.On("REST 0").Reply("350 Restart ok");
    // REST is not scripted on the second server, so a repeated probe would show up in its list of
    // commands.
    ScriptLogin(second);
    ScriptPwd(second);

    TIdFTP ftp;
    ConnectAndLogin(ftp, first, true);
    EXPECT_TRUE(ftp.SupportsRestart());
    // Asked twice, while the list below holds a single probe: the second answer comes from the
    // object.
    EXPECT_TRUE(ftp.SupportsRestart());
    EXPECT_EQ(AfterLogin(first), (std::vector<std::string>{"REST 1", "REST 0"}));
    ftp.Disconnect();
    // The same object connects to another server, so whatever it answers next was learned from the
    // first.
    ConnectAndLogin(ftp, second, true);
    EXPECT_TRUE(ftp.SupportsRestart());
    EXPECT_EQ(Pwd(ftp), "/here");
    EXPECT_EQ(AfterLogin(second), std::vector<std::string>{"PWD"});
}

TEST(FileTransfers, UploadsNameTheCommandAndSendTheirBytes)
{
    // One upload from a file, with the command and the bytes that must arrive at the server.
    struct Case {
        const char* name;
        const char* content;
        const char* remote; // given to UploadFromFile
        bool append;
        const char* command;
    };
    const Case cases[] = {
        {"empty file still reads the final reply", "", "empty", false, "STOR empty"},
        {"no remote name takes the local name without its folder", "abc", "", false, "STOR local.txt"},
        {"append sends the whole file", "abc", "r.txt", true, "APPE r.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string local = folder / "local.txt";
        WriteFile(local, c.content);
        ScriptedFtpServer server;
        ScriptLogin(server);
        server.On("PASV").Passive();
        server.On(c.command).Reply("150 Send it").ReceiveData().Reply("226 Stored");
        ScriptPwd(server);

        TIdFTP ftp;
        ConnectAndLogin(ftp, server, true);
        ftp.UploadFromFile(local, c.remote, c.append);
        EXPECT_EQ(Pwd(ftp), "/here");
        EXPECT_EQ(AfterLogin(server), (std::vector<std::string>{"PASV", c.command, "PWD"}));
        // The empty file also gives one entry, an empty one: a data connection is made and closed
        // without data, and the 226 after it is still read.
        EXPECT_EQ(server.DataReceived(), std::vector<std::string>{c.content});
        EXPECT_TRUE(server.Mismatches().empty());
    }
    // This client is not connected, so the error for the empty name must be raised before any use
    // of the connection.
    TIdFTP ftp;
    TMemoryStream source("x");
    try {
        ftp.UploadFromStream(source, "");
        ADD_FAILURE() << "no error";
    } catch (const EIdFTPUploadFileNameCanNotBeEmpty& e) {
        EXPECT_STREQ(e.what(), "The destination filename can not be empty");
    }
}

// Server-to-server: when one server refuses its command, the other, which has accepted its own,
// is told to stop, and both control connections stay in step.
TEST(SiteToSite, RefusalOnOneSideStopsTheOtherAndLeavesBothInStep)
{
    for (const bool storeRefused : {true, false}) {
        SCOPED_TRACE(storeRefused ? "STOR refused" : "RETR refused");
        ScriptedFtpServer source, target;
        ScriptLogin(source);
        ScriptLogin(target);
        // Announces an address different from the control connection's, so that its reappearance
        // in the PORT command shows it was passed on unchanged.
        source.On("PASV").Passive("127.0.0.9");
        target.On("PORT 127,0,0,9,*").Reply("200 Port ok");
        if (storeRefused) {
            target.On("STOR b.bin").Reply("553 Not allowed");
            // Takes RETR without answering, as a server does that waits for its partner. The ABOR
            // that follows brings the two replies the client has to read.
            source.On("RETR a.bin");
            source.On("ABOR").CloseData().Reply("426 Aborted").Reply("226 Abort done");
        } else {
            target.On("STOR b.bin").Reply("150 Receiving");
            source.On("RETR a.bin").Reply("550 No such file");
            // This side had already answered 150, so its ABOR also brings 426 and then 226.
            target.On("ABOR").Reply("426 Aborted").Reply("226 Abort done");
        }
        ScriptPwd(source, "/src");
        ScriptPwd(target, "/dst");

        TIdFTP from, to;
        ConnectAndLogin(from, source, true);
        ConnectAndLogin(to, target, false);
        try {
            // Called on the receiving client: it gets PORT and STOR, while the client passed as
            // argument gets PASV and RETR.
            to.TransferFromSite(from, "a.bin", "b.bin");
            ADD_FAILURE() << "no error";
        } catch (const EIdReplyRFCError& e) {
            // The error must carry the reply of the server that refused, not the 426 that the
            // other one sent after ABOR.
            EXPECT_EQ(e.ReplyCode(), storeRefused ? 553 : 550);
        }
        // Each client has its own directory to expect, so a reply left over on either connection
        // is noticed.
        EXPECT_EQ(Pwd(from), "/src");
        EXPECT_EQ(Pwd(to), "/dst");
        EXPECT_TRUE(source.Mismatches().empty());
        EXPECT_TRUE(target.Mismatches().empty());
    }
}

TEST(SiteToSite, InterleavesTheRepliesAndPassesTheAnnouncedAddressOn)
{
    ScriptedFtpServer source, target;
    ScriptLogin(source);
    ScriptLogin(target);
    source.On("PASV").Passive("127.0.0.9");
    // No data moves between the scripted servers. The test concerns the control replies, where
    // each side gives 150 and later 226.
    source.On("RETR a.bin").Reply("150 Sending").Reply("226 Sent");
    target.On("PORT 127,0,0,9,*").Reply("200 Port ok");
    target.On("STOR a.bin").Reply("150 Receiving").Reply("226 Stored");

    TIdFTP from, to;
    ConnectAndLogin(from, source, true);
    ConnectAndLogin(to, target, false);
    // Without a third argument the file keeps its name, which is why STOR a.bin is scripted on the
    // target.
    EXPECT_TRUE(to.TransferFromSite(from, "a.bin"));
    EXPECT_TRUE(source.Mismatches().empty());
    EXPECT_TRUE(target.Mismatches().empty());
}

TEST(SiteToSite, DifferentIpVersionsAreRefusedBeforeAnythingIsSent)
{
    TIdFTP from, to;
    from.SetIPVersion(Id_IPv6);
    // Neither client is connected, so the comparison of IP versions has to come before any command
    // or connection check.
    EXPECT_THROW(to.TransferFromSite(from, "a"), EIdFTPSToSIPProtoMustBeSame);
}

// Only the receiving client may not have sent EPSV ALL: it would have to accept PORT or EPRT.
TEST(SiteToSite, FastTrackedReceiverIsRefusedAndAFastTrackedSourceIsNot)
{
    for (const bool receiverFastTracked : {true, false}) {
        SCOPED_TRACE(receiverFastTracked ? "receiver fast-tracked" : "source fast-tracked");
        ScriptedFtpServer fastTracked, plain;
        ScriptLogin(fastTracked, {"EPRT", "EPSV"});
        // These three are answered during Connect, in addition to the login: the client declares
        // EPSV ALL, cancels the port it was given with ABOR, and goes on with SYST.
        fastTracked.On("EPSV ALL").Reply("229 Entering Extended Passive Mode (|||1025|)");
        fastTracked.On("ABOR").Reply("225 ok");
        fastTracked.On("SYST").Reply("215 UNIX Type: L8");
        ScriptLogin(plain);
        TIdFTP fast, other;
        // Has to be set before Connect, because the fast-track commands are sent while connecting.
        fast.SetTryNATFastTrack(true);
        fast.SetHost(fastTracked.Host());
        fast.SetPort(fastTracked.Port());
        fast.SetReadTimeout(5000);
        fast.SetUsername("u");
        fast.SetPassword("p");
        fast.Connect();
        // Without an active fast track neither half of the test would mean anything, so it stops
        // here.
        ASSERT_TRUE(fast.NATFastTrackActive());
        // Fast-tracking adds commands of its own, so the number is measured here; LoginCommands
        // fits just the plain connection.
        const std::size_t afterConnect = fastTracked.Received().size();
        if (receiverFastTracked) {
            ConnectAndLogin(other, plain, true);
            EXPECT_THROW(fast.TransferFromSite(other, "a"), EIdFTPSToSNATFastTrack);
            // Neither count may grow: the refusal must come before a command reaches either
            // server.
            EXPECT_EQ(fastTracked.Received().size(), afterConnect);
            EXPECT_EQ(plain.Received().size(), LoginCommands);
        } else {
            // A source that has sent EPSV ALL may still ask for a port with EPSV. The reply holds
            // no address, so the host of the control connection goes to the other server, with
            // port 2000 written as 7 * 256 + 208.
            fastTracked.On("EPSV").Reply("229 Entering Extended Passive Mode (|||2000|)");
            fastTracked.On("RETR a").Reply("150 Sending").Reply("226 Sent");
            plain.On("PORT 127,0,0,1,7,208").Reply("200 Port ok");
            plain.On("STOR a").Reply("150 Receiving").Reply("226 Stored");
            // The receiver is put in active mode, since it is the one that gets the PORT command.
            ConnectAndLogin(other, plain, false);
            EXPECT_TRUE(other.TransferFromSite(fast, "a"));
        }
        EXPECT_TRUE(fastTracked.Mismatches().empty());
        EXPECT_TRUE(plain.Mismatches().empty());
    }
}

} // namespace
