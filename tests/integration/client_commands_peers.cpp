// Folder, file and raw commands against real servers on loopback (pyftpdlib with a user, vsftpd
// anonymous), checked on the served folder itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client/IdFTP.h"
#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"

using namespace vekftp;
using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

// Each test body runs once per server name. SetUp starts that server, records its address and
// served folder, connects with login, and moves into the served folder, so a body begins with a
// working session there. The bodies send commands through the client and check the effect either
// on disk or by asking the server for its current folder. For that, folder_ and remote_ name one
// place, as the disk sees it and as the server does.
class CommandPeers : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        std::string user = "alice", password = "wonder land";
        if (GetParam() == "vsftpd") {
            // Skipping returns from SetUp before any connection exists. googletest then leaves out
            // the body but still runs TearDown, which therefore asks whether the client is
            // connected.
            if (const std::string why = VsftpdServer::SkipReason(); !why.empty())
                GTEST_SKIP() << why;
            vsftpd_ = std::make_unique<VsftpdServer>();
            host_ = vsftpd_->Host();
            port_ = vsftpd_->Port();
            folder_ = vsftpd_->PubDir();
            remote_ = VsftpdServer::PubPath();
            user = "anonymous";
            password = "guest@example";
        } else {
            PyFtpdServer::Options o;
            o.anonymous = false;
            o.users = {{user, password}};
            pyftpd_ = std::make_unique<PyFtpdServer>(o);
            host_ = pyftpd_->Host();
            port_ = pyftpd_->Port();
            folder_ = pyftpd_->Root();
            remote_ = "/";
        }
        ftp_.SetHost(host_);
        ftp_.SetPort(port_);
        ftp_.SetUsername(user);
        ftp_.SetPassword(password);
        ftp_.SetConnectTimeout(5000);
        ftp_.SetReadTimeout(5000);
        ftp_.Connect();
        // A fatal failure in SetUp keeps the body from running on a session that is not logged in.
        ASSERT_EQ(ftp_.LoginReply().CodeValue(), 230);
        if (remote_ != "/")
            ftp_.ChangeRemoteDir(remote_);
    }
    void TearDown() override
    {
        if (ftp_.IsConnected())
            ftp_.Disconnect();
    }

    std::string Pwd()
    {
        std::string dir;
        ftp_.QueryCurrentDir(dir);
        return dir;
    }
    // The root needs its own case: "/" + "/" + "new folder" would give "//new folder", which the
    // server would not report back.
    std::string Join(const std::string& name) const { return remote_ == "/" ? "/" + name : remote_ + "/" + name; }

    // Members are destroyed in reverse order, so ftp_ goes first and the servers outlive the
    // client that talks to them.
    std::unique_ptr<PyFtpdServer> pyftpd_;
    std::unique_ptr<VsftpdServer> vsftpd_;
    std::string host_, folder_, remote_;
    int port_ = 0;
    TIdFTP ftp_;
};

} // namespace

TEST_P(CommandPeers, LoginAndSystem)
{
    EXPECT_EQ(ftp_.SystemDescription(), "UNIX Type: L8");
    EXPECT_TRUE(ftp_.HasFeature("EPSV"));
    EXPECT_TRUE(ftp_.HasFeature("SIZE"));
    EXPECT_EQ(Pwd(), remote_);
}

TEST_P(CommandPeers, FoldersAndFiles)
{
    ftp_.MakeRemoteDir("new folder");
    EXPECT_TRUE(fs::is_directory(folder_ + "/new folder"));
    ftp_.ChangeRemoteDir("new folder");
    EXPECT_EQ(Pwd(), Join("new folder"));
    ftp_.ChangeRemoteDir("..");
    EXPECT_EQ(Pwd(), remote_);
    ftp_.RemoveRemoteDir("new folder");
    EXPECT_FALSE(fs::exists(folder_ + "/new folder"));

    // The file is written straight to disk, so this part depends on rename and delete but on no
    // upload.
    WriteFile(folder_ + "/old.txt", "contents");
    ftp_.RenameRemotePath("old.txt", "renamed.txt");
    EXPECT_FALSE(fs::exists(folder_ + "/old.txt"));
    EXPECT_TRUE(fs::exists(folder_ + "/renamed.txt"));
    ftp_.DeleteRemoteFile("renamed.txt");
    EXPECT_FALSE(fs::exists(folder_ + "/renamed.txt"));
}

TEST_P(CommandPeers, RefusalsKeepTheSessionInStep)
{
    try {
        ftp_.ChangeRemoteDir("no such folder");
        ADD_FAILURE() << "CWD into a missing folder succeeded";
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode(), 550);
    }
    EXPECT_THROW(ftp_.RenameRemotePath("missing.txt", "x.txt"), EIdReplyRFCError);
    EXPECT_THROW(ftp_.DeleteRemoteFile("missing.txt"), EIdReplyRFCError);
    // Sent as it stands, the CR LF would end the first command and make "DELE b" a second one, so
    // the name must be refused with an exception.
    EXPECT_THROW(ftp_.MakeRemoteDir("a\r\nDELE b"), EIdInvalidCommandText);
    // A raw command that the server does not know returns its code; the session goes on.
    const int unknown = ftp_.SendRawCommand("XYZZY");
    EXPECT_GE(unknown, 500);
    EXPECT_LT(unknown, 600);
    // A reply left unread by the refusals above would be taken as the answer here, and the code
    // would not be 200.
    EXPECT_EQ(ftp_.SendRawCommand("NOOP"), 200);
    EXPECT_EQ(Pwd(), remote_);
}

TEST_P(CommandPeers, TypeAndQuit)
{
    ftp_.SetTransferType(ftASCII);
    EXPECT_EQ(ftp_.LastReply().CodeValue(), 200);
    ftp_.SetTransferType(ftBinary);
    EXPECT_EQ(ftp_.LastReply().CodeValue(), 200);
    ftp_.Disconnect();
    EXPECT_EQ(ftp_.LastReply().CodeValue(), 221);
    EXPECT_FALSE(ftp_.IsConnected());
}

// The parameter itself becomes the last part of the test name, as in
// Servers/CommandPeers.TypeAndQuit/vsftpd.
INSTANTIATE_TEST_SUITE_P(Servers, CommandPeers, ::testing::Values("pyftpdlib", "vsftpd"),
                         [](const auto& info) { return info.param; });
