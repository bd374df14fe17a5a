/*
 * Drives TIdFTP against scripted servers and checks both ends: what the client does with a reply
 * code, and which command lines reach the wire. The two table tests build a fresh server and
 * client for each row, while the others share the fixture's pair, which a test scripts first and
 * then connects itself. Answers are queued before the command that needs them is sent. Command
 * lists are compared exactly, so an extra command fails a test just as a missing one does.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/IdFTP.h"
#include "support/ScriptedFtpServer.h"

using namespace vekftp;
using vekftp::test::ScriptedFtpServer;

namespace {

class ClientCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the greeting is scripted here; a test adds its own commands before it calls
        // Connect.
        server.OnConnect().Reply("220 Ready");
        ftp.SetHost(server.Host());
        ftp.SetPort(server.Port());
        ftp.SetReadTimeout(5000);
        // Without a login, the commands under test are the first ones the server receives.
        ftp.SetAutoLogin(false);
    }
    void TearDown() override
    {
        // NotConnected ends without ever having connected, so the disconnect has to be
        // conditional.
        if (ftp.IsConnected())
            ftp.Disconnect();
    }

    ScriptedFtpServer server;
    TIdFTP ftp;
};

struct CommandCase {
    const char* name;
    std::function<void(TIdFTP&)> run;
    std::vector<std::pair<std::string, std::string>> exchanges; // command, reply
    int raisedCode; // 0: no exception
};

} // namespace

TEST_F(ClientCommands, AcceptedAndRefusedCodes)
{
    // Whether a code is accepted depends on the command, not on its first digit: 250 completes
    // RMD, DELE and CWD but raises for MKD, which wants 257. Arguments go out untrimmed, so " pub
    // " becomes "CWD", the separating blank and then " pub ".
    const CommandCase cases[] = {
        {"MKD 257", [](TIdFTP& f) { f.MakeRemoteDir("new dir"); }, {{"MKD new dir", "257 \"/new dir\" created"}}, 0},
        {"MKD 250 is refused", [](TIdFTP& f) { f.MakeRemoteDir("x"); }, {{"MKD x", "250 odd"}}, 250},
        {"RMD 250", [](TIdFTP& f) { f.RemoveRemoteDir("old"); }, {{"RMD old", "250 removed"}}, 0},
        {"RMD 550", [](TIdFTP& f) { f.RemoveRemoteDir("old"); }, {{"RMD old", "550 not empty"}}, 550},
        {"DELE 250", [](TIdFTP& f) { f.DeleteRemoteFile("a.txt"); }, {{"DELE a.txt", "250 deleted"}}, 0},
        {"DELE with an empty name", [](TIdFTP& f) { f.DeleteRemoteFile(""); }, {{"DELE ", "550 no name"}}, 550},
        {"CWD 200", [](TIdFTP& f) { f.ChangeRemoteDir("pub"); }, {{"CWD pub", "200 ok"}}, 0},
        {"CWD 250", [](TIdFTP& f) { f.ChangeRemoteDir(" pub "); }, {{"CWD  pub ", "250 ok"}}, 0},
        {"CWD 550", [](TIdFTP& f) { f.ChangeRemoteDir("nope"); }, {{"CWD nope", "550 No such directory"}}, 550},
        {"rename",
         [](TIdFTP& f) { f.RenameRemotePath("a", "b"); },
         {{"RNFR a", "350 go on"}, {"RNTO b", "250 done"}},
         0},
        {"rename refused sends no RNTO", [](TIdFTP& f) { f.RenameRemotePath("a", "b"); }, {{"RNFR a", "550 no"}}, 550},
        {"rename target refused",
         [](TIdFTP& f) { f.RenameRemotePath("a", "b"); },
         {{"RNFR a", "350 go on"}, {"RNTO b", "553 bad name"}},
         553},
        {"raw command accepts any code",
         [](TIdFTP& f) { EXPECT_EQ(f.SendRawCommand("NOOP"), 500); },
         {{"NOOP", "500 what"}},
         0},
        {"MODE S", [](TIdFTP& f) { f.SetTransferMode(dmStream); }, {{"MODE S", "200 ok"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer s;
        s.OnConnect().Reply("220 Ready");
        std::vector<std::string> expected;
        // The exchanges serve as both script and expectation. A refused rename lists only its
        // RNFR, so an RNTO sent after the 550 would make the received list differ.
        for (const auto& [command, reply] : c.exchanges) {
            s.On(command).Reply(reply);
            expected.push_back(command);
        }
        TIdFTP client;
        client.SetAutoLogin(false);
        client.SetReadTimeout(5000);
        client.SetHost(s.Host());
        client.SetPort(s.Port());
        client.Connect();
        try {
            c.run(client);
            // Reached only when the call returned normally; a row that expects a code then fails
            // here, because its raisedCode is not 0.
            EXPECT_EQ(c.raisedCode, 0) << "no exception";
        } catch (const EIdReplyRFCError& e) {
            EXPECT_EQ(e.ReplyCode(), c.raisedCode);
            // The refused reply stays readable.
            EXPECT_EQ(client.LastReply().CodeValue(), c.raisedCode);
            EXPECT_EQ(e.what(), client.LastReply().Text()[0]);
        }
        // Compared before Disconnect, whose QUIT would otherwise join the list.
        EXPECT_EQ(s.Received(), expected);
        EXPECT_TRUE(s.Mismatches().empty());
        client.Disconnect();
    }
}

TEST_F(ClientCommands, CurrentFolder)
{
    struct Case {
        std::string reply;
        std::string folder;
        int raisedCode;
    };
    // A doubled quote inside the quoted path stands for one quote, so "/x ""y""" is read as /x
    // "y". A 257 without quotes succeeds with an empty folder.
    const Case cases[] = {
        {"257 \"/home/a b\" is current directory", "/home/a b", 0},
        {"257 \"/x \"\"y\"\"\" is cwd", "/x \"y\"", 0},
        {"257 no quotes at all", "", 0},
        {"250 \"/wrong\" code", "", 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedFtpServer s;
        s.OnConnect().Reply("220 Ready");
        s.On("PWD").Reply(c.reply);
        TIdFTP client;
        client.SetAutoLogin(false);
        client.SetHost(s.Host());
        client.SetPort(s.Port());
        client.Connect();
        // The marker tells "set to empty" from "not touched": the row without quotes must clear
        // it, and the 250 row must leave it alone.
        std::string folder = "unchanged";
        if (c.raisedCode) {
            EXPECT_THROW(client.QueryCurrentDir(folder), EIdReplyRFCError);
            EXPECT_EQ(folder, "unchanged");
        } else {
            client.QueryCurrentDir(folder);
            EXPECT_EQ(folder, c.folder);
        }
        client.Disconnect();
    }
}

TEST_F(ClientCommands, TransferTypeSetter)
{
    server.On("TYPE A").Reply("200 ok");
    server.On("TYPE I").Reply("500 refused");
    ftp.Connect();
    ftp.SetTransferType(ftBinary); // the value it has: nothing sent
    ftp.SetTransferType(ftASCII);
    EXPECT_EQ(ftp.TransferType(), ftASCII);
    // A refused TYPE leaves the new value stored.
    EXPECT_THROW(ftp.SetTransferType(ftBinary), EIdReplyRFCError);
    EXPECT_EQ(ftp.TransferType(), ftBinary);
    // Two commands for three calls: the first call matched the current type and sent nothing.
    EXPECT_EQ(server.ReceivedBeforeQuit(), (std::vector<std::string>{"TYPE A", "TYPE I"}));
}

TEST_F(ClientCommands, DeflateModeNeedsACompressor)
{
    server.On("NOOP").Reply("200 ok");
    ftp.Connect();
    // The server's support is entered by hand, which leaves the missing compressor as the reason
    // for refusing deflate.
    ftp.ServerFeatures().Add("MODE Z");
    ftp.SetTransferMode(dmDeflate);
    ftp.SetTransferMode(7);
    EXPECT_EQ(ftp.TransferMode(), dmStream);
    // The NOOP gives the server something to record. As it is the only command received, neither
    // mode call above sent a MODE.
    ftp.SendRawCommand("NOOP");
    EXPECT_EQ(server.ReceivedBeforeQuit(), std::vector<std::string>{"NOOP"});
}

TEST_F(ClientCommands, ModeRefusedKeepsTheMode)
{
    server.On("MODE S").Reply("504 no");
    ftp.Connect();
    ftp.SetTransferMode(dmStream); // any code is accepted, only 200 changes the mode
    EXPECT_EQ(ftp.TransferMode(), dmStream);
    // The 504 proves that MODE S went out although the mode was already dmStream; unlike the type
    // setter, this one does not skip an unchanged value.
    EXPECT_EQ(ftp.LastReply().CodeValue(), 504);
}

TEST_F(ClientCommands, LineBreaksInArgumentsAreRefused)
{
    const std::string local = (std::filesystem::temp_directory_path() / "vekftp-linebreak-download").string();
    // A file left by an earlier run would make the later existence check fail.
    std::filesystem::remove(local);
    server.On("NOOP").Reply("200 ok");
    ftp.Connect();
    // CR, LF and NUL are each refused in an argument. The two NUL rows pass an explicit length,
    // because a string built from the bare literal would stop at the zero byte.
    const std::function<void()> calls[] = {
        [&] { ftp.MakeRemoteDir("a\r\nDELE b"); },
        [&] { ftp.ChangeRemoteDir("a\nRMD b"); },
        [&] { ftp.DeleteRemoteFile(std::string("a\0b", 3)); },
        [&] { ftp.RenameRemotePath("a\rb", "c"); },
        [&] { ftp.RenameRemotePath("a", "c\r\nDELE d"); },
        [&] { ftp.SendRawCommand("NOOP\r\nDELE x"); },
        // Transfers are refused before their PASV, REST probe or local file.
        [&] {
            TMemoryStream target;
            ftp.DownloadToStream("a\r\nDELE b", target, true);
        },
        [&] { ftp.DownloadToFile("a\nb", local, true, true); },
        [&] {
            TMemoryStream source("x");
            ftp.UploadFromStream(source, "a\rb");
        },
        [&] { ftp.UploadFromFile("/no/such\nfolder"); },
        [&] { ftp.ListDirectory(nullptr, "pub\r\nDELE b"); },
        [&] { ftp.MachineListDirectory(nullptr, std::string("pub\0", 4)); },
        [&] {
            // This source is never connected, so the name check has to come before anything that
            // needs its connection.
            TIdFTP source;
            ftp.TransferFromSite(source, "a", "b\nc");
        },
    };
    for (const auto& call : calls)
        EXPECT_THROW(call(), EIdInvalidCommandText);
    EXPECT_FALSE(std::filesystem::exists(local));
    // The refusals leave the connection usable: this command still goes out and gets its reply.
    ftp.SendRawCommand("NOOP");
    // A rename with a bad new name sends not even its clean RNFR: only the final NOOP went out.
    EXPECT_EQ(server.ReceivedBeforeQuit(), (std::vector<std::string>{"NOOP"}));
}

TEST_F(ClientCommands, NotConnected)
{
    EXPECT_THROW(ftp.ChangeRemoteDir("x"), EIdNotConnected);
    EXPECT_THROW(ftp.SendRawCommand("NOOP"), EIdNotConnected);
    server.On("NOOP"); // nothing reaches the server
    EXPECT_TRUE(server.ReceivedBeforeQuit().empty());
}
