// Aborts that meet a transfer before or just after its command went out, and a reconnect after
// replies were left unread: the wire order, and the next command getting its own reply.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/IdFTP.h"
#include "platform/rtl/FileStreams.h"
#include "support/ScriptedFtpServer.h"

using namespace vekftp;
using vekftp::test::LoginCommands;
using vekftp::test::ScriptedFtpServer;

namespace {

void ConnectAndLogin(TIdFTP& ftp, ScriptedFtpServer& server)
{
    ftp.SetHost(server.Host());
    ftp.SetPort(server.Port());
    ftp.SetReadTimeout(5000);
    ftp.SetConnectTimeout(5000);
    ftp.SetTransferTimeout(5000);
    ftp.SetUsername("u");
    ftp.SetPassword("p");
    ftp.SetAutoLogin(false);
    ftp.SetPassive(true);
    ftp.Connect();
    ftp.Login();
}

std::string Pwd(TIdFTP& ftp)
{
    std::string dir;
    ftp.QueryCurrentDir(dir);
    return dir;
}

void RunTransfer(TIdFTP& ftp, bool upload)
{
    TMemoryStream data(upload ? "payload" : "");
    if (upload)
        ftp.UploadFromStream(data, "f");
    else
        ftp.DownloadToStream("f", data);
}

struct AbortCase {
    const char* name;
    bool upload;
};

const auto kBothDirections = ::testing::Values(AbortCase{"Upload", true}, AbortCase{"Download", false});
const auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

} // namespace

class AbortDuringPassive : public ::testing::TestWithParam<AbortCase> {};

// The abort comes while PASV waits for its 227. The transfer stops before its command: no STOR or
// RETR goes out, so there is no ABOR to answer and nothing left owed.
TEST_P(AbortDuringPassive, StopsBeforeTheCommandAndOwesNothing)
{
    ScriptedFtpServer server;
    ScriptLogin(server);
    server.On("PASV").Stall(1000).Passive();
    server.On("PWD").Reply("257 \"/here\" is current");

    TIdFTP ftp;
    ConnectAndLogin(ftp, server);
    std::thread aborter([&] {
        if (server.WaitForCommands(LoginCommands + 1))
            ftp.Abort();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(RunTransfer(ftp, GetParam().upload), EIdException);
    aborter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(Pwd(ftp), "/here");
    EXPECT_EQ(AfterLogin(server), (std::vector<std::string>{"PASV", "PWD"}));
    EXPECT_TRUE(server.Mismatches().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AbortDuringPassive, kBothDirections, kCaseName);

class AbortAtDataChannelSetUp : public ::testing::TestWithParam<AbortCase> {};

// The abort comes as the data connection is set up. A download connects before its command, so
// it stops there with nothing sent. An upload's command is already out: the server waits for the
// data connection, so it is still made (and closed at once), and the command's replies and the
// answer to the one ABOR are all read.
TEST_P(AbortAtDataChannelSetUp, LeavesTheConnectionInStep)
{
    const bool upload = GetParam().upload;
    ScriptedFtpServer server;
    ScriptLogin(server);
    server.On("PASV").Passive();
    if (upload) {
        server.On("STOR f").Reply("150 Ok to send data").ReceiveData().Reply("226 Transfer complete");
        server.On("ABOR").Reply("225 No transfer to ABOR");
    }
    server.On("PWD").Reply("257 \"/here\" is current");

    TIdFTP ftp;
    ConnectAndLogin(ftp, server);
    ftp.OnDataChannelCreate = [&](TIdComponent*, TIdTCPConnection*) {
        ftp.Abort();
        ftp.Abort();
    };
    EXPECT_THROW(RunTransfer(ftp, upload), EIdException);
    EXPECT_EQ(Pwd(ftp), "/here");
    const std::vector<std::string> expected =
        upload ? std::vector<std::string>{"PASV", "STOR f", "ABOR", "PWD"} : std::vector<std::string>{"PASV", "PWD"};
    EXPECT_EQ(AfterLogin(server), expected);
    if (upload) {
        EXPECT_EQ(server.DataReceived(), std::vector<std::string>{""});
    }
    EXPECT_TRUE(server.Mismatches().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AbortAtDataChannelSetUp, kBothDirections, kCaseName);

// Replies the server sent beyond what was read stay behind at the disconnect. They must neither
// pass for the answer to QUIT nor keep the closed connection looking open: the next connect
// really connects, and its commands get their own replies.
TEST(ReconnectAfterUnreadReplies, ConnectsAfreshAndStaysInStep)
{
    ScriptedFtpServer server;
    ScriptLogin(server);
    server.On("NOOP").Raw("200 OK\r\n426 Late\r\n226 Later\r\n");
    server.On("QUIT").Reply("221 Goodbye");
    ScriptLogin(server);
    server.On("PWD").Reply("257 \"/again\" is current");

    TIdFTP ftp;
    ConnectAndLogin(ftp, server);
    EXPECT_EQ(ftp.SendCommand("NOOP", {200}), 200);
    ASSERT_TRUE(server.WaitForCommands(LoginCommands + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ftp.Disconnect();
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(ftp.IOHandler()->PendingInput(), 0u);

    ftp.Connect();
    ftp.Login();
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(Pwd(ftp), "/again");
    EXPECT_TRUE(server.Mismatches().empty());
}
