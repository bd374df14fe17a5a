// Servers that misbehave during a transfer: each scenario must fail within its bound, leave the
// local target as stated, and leave the control connection in step (or closed, where the server
// gave up on it). The client keeps its default transfer time-out (none): only the read time-out,
// short here, bounds the waits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "client/IdFTP.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

using namespace vekftp;
using vekftp::test::ReadFile;
using vekftp::test::ScriptedFtpServer;
using vekftp::test::TempFolder;
using vekftp::test::WriteFile;

namespace {

constexpr int kReadTimeoutMs = 1000;
const std::string kRemote = "0123456789ABCDEFGHIJ";
const std::string kAnnounced = "150 Opening BINARY mode data connection for f (20 bytes).";

enum class Operation { Download, Resume, Upload, BigUpload, List };

struct HostileCase {
    const char* name;
    Operation operation;
    bool passive;
    std::function<void(ScriptedFtpServer&)> script; // after the login
    const char* error; // part of the failure's message
    int boundMs; // the failure comes sooner than this
    const char* left; // download: the local file afterwards
    bool inStep; // the next command gets its own reply; else the control connection is closed
};

// A server that answers ABOR of a stalled transfer the usual way.
void AnswerAbor(ScriptedFtpServer& server)
{
    server.On("ABOR").CloseData().Reply("426 Connection closed; transfer aborted.").Reply("226 ABOR successful.");
}

void DataCommand(ScriptedFtpServer& server, bool passive)
{
    if (passive)
        server.On("PASV").Passive();
    else
        server.On("PORT *").Active();
}

// A local file in a folder of its own, removed at the end.
class LocalFile {
public:
    explicit LocalFile(const std::string& name) : path_(folder_ / name) {}
    std::string Path() const { return path_.string(); }
    void Write(const std::string& text) const { WriteFile(path_, text); }
    std::string Read() const { return ReadFile(path_); }

private:
    TempFolder folder_;
    std::filesystem::path path_;
};

class HostileServer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServer, FailsWithinItsBound)
{
    const HostileCase& c = GetParam();
    ScriptedFtpServer server;
    ScriptLogin(server);
    if (c.operation == Operation::Resume) {
        server.On("SIZE f").Reply("213 20");
        server.On("REST 1").Reply("350 Restart ok");
        server.On("REST 0").Reply("350 Restart ok");
    }
    c.script(server);
    if (c.inStep)
        server.On("PWD").Reply("257 \"/here\" is current");

    TIdFTP ftp;
    ftp.SetHost(server.Host());
    ftp.SetPort(server.Port());
    ftp.SetReadTimeout(kReadTimeoutMs);
    ftp.SetConnectTimeout(kReadTimeoutMs);
    ftp.SetUsername("u");
    ftp.SetPassword("p");
    ftp.SetAutoLogin(false);
    ftp.SetPassive(c.passive);
    ftp.Connect();
    ftp.Login();
    ASSERT_EQ(ftp.TransferTimeout(), 0);

    LocalFile local(c.name);
    if (c.operation == Operation::Resume) {
        local.Write(kRemote.substr(0, 10));
        ftp.SendCommand("SIZE f", {213});
    }
    std::string failure;
    const auto start = std::chrono::steady_clock::now();
    try {
        switch (c.operation) {
        case Operation::Download:
        case Operation::Resume: ftp.DownloadToFile("f", local.Path(), false, c.operation == Operation::Resume); break;
        case Operation::Upload:
        case Operation::BigUpload: {
            TMemoryStream source(c.operation == Operation::Upload ? "payload" : std::string(32 << 20, 'u'));
            ftp.UploadFromStream(source, "f");
            break;
        }
        case Operation::List: ftp.ListDirectory(nullptr); break;
        }
    } catch (const EIdException& e) {
        failure = e.what();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    EXPECT_NE(failure.find(c.error), std::string::npos) << "failure: \"" << failure << "\"";
    EXPECT_LT(took.count(), c.boundMs);
    if (c.operation == Operation::Download || c.operation == Operation::Resume) {
        EXPECT_EQ(local.Read(), c.left);
    }
    // A failed download removes the file it made.
    if (c.operation == Operation::Download) {
        EXPECT_FALSE(std::filesystem::exists(local.Path()));
    }
    if (c.operation == Operation::List) {
        EXPECT_TRUE(ftp.ListingText().Empty());
    }
    EXPECT_EQ(ftp.DataChannel(), nullptr);
    if (c.inStep) {
        std::string dir;
        ftp.QueryCurrentDir(dir);
        EXPECT_EQ(dir, "/here");
        EXPECT_TRUE(server.Mismatches().empty());
    } else {
        EXPECT_FALSE(ftp.Connected());
    }
}

// One idle read time-out plus quick answers to ABOR.
constexpr int kStallBound = kReadTimeoutMs + 1500;

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HostileServer,
    ::testing::Values(
        HostileCase{"StallAfter150PassiveDownload", Operation::Download, true,
                    [](ScriptedFtpServer& s) {
                        DataCommand(s, true);
                        s.On("RETR f").Reply(kAnnounced).OpenData();
                        AnswerAbor(s);
                    },
                    "Read Timeout", kStallBound, "", true},
        HostileCase{"StallAfter150ActiveDownload", Operation::Download, false,
                    [](ScriptedFtpServer& s) {
                        DataCommand(s, false);
                        s.On("RETR f").Reply(kAnnounced).OpenData();
                        AnswerAbor(s);
                    },
                    "Read Timeout", kStallBound, "", true},
        // The data is taken, but no final reply follows.
        HostileCase{"StallAfter150Upload", Operation::Upload, true,
                    [](ScriptedFtpServer& s) {
                        DataCommand(s, true);
                        s.On("STOR f").Reply("150 Ok to send data.").ReceiveData();
                        s.On("ABOR").Reply("226 ABOR successful.");
                    },
                    "Read Timeout", kStallBound, "", true},
        HostileCase{"StallAfter150List", Operation::List, true,
                    [](ScriptedFtpServer& s) {
                        s.On("TYPE A").Reply("200 Type set");
                        DataCommand(s, true);
                        s.On("LIST").Reply("150 Here comes the listing.").OpenData();
                        AnswerAbor(s);
                        s.On("TYPE I").Reply("200 Type set");
                    },
                    "Read Timeout", kStallBound, "", true},
        // The data connection is never taken, and ABOR is answered as if no transfer ran: the
        // server may still send the listing, over the next data connection.
        HostileCase{"StallAfter150ListAbor225", Operation::List, true,
                    [](ScriptedFtpServer& s) {
                        s.On("TYPE A").Reply("200 Type set");
                        DataCommand(s, true);
                        s.On("LIST").Reply("150 File status okay. About to open data connection.");
                        s.On("ABOR").Reply("225 ABOR command successful; data channel closed.");
                    },
                    "Read Timeout", kStallBound, "", false},
        HostileCase{"UploadNeverReadPassive", Operation::BigUpload, true,
                    [](ScriptedFtpServer& s) {
                        DataCommand(s, true);
                        s.On("STOR f").Reply("150 Ok to send data.").OpenData();
                        AnswerAbor(s);
                    },
                    "Write Timeout", kStallBound, "", true},
        HostileCase{"UploadNeverReadActive", Operation::BigUpload, false,
                    [](ScriptedFtpServer& s) {
                        DataCommand(s, false);
                        s.On("STOR f").Reply("150 Ok to send data.").OpenData();
                        AnswerAbor(s);
                    },
                    "Write Timeout", kStallBound, "", true},
        HostileCase{"ControlClosedWithDataOpen", Operation::Download, true,
                    [](ScriptedFtpServer& s) {
                        DataCommand(s, true);
                        s.On("RETR f").Reply(kAnnounced).OpenData().DropHoldingData(4000);
                    },
                    "Connection Closed Gracefully.", 1500, "", false},
        HostileCase{"ControlClosedDuringUpload", Operation::BigUpload, false,
                    [](ScriptedFtpServer& s) {
                        DataCommand(s, false);
                        s.On("STOR f").Reply("150 Ok to send data.").OpenData().DropHoldingData(4000);
                    },
                    "Connection Closed Gracefully.", 1500, "", false},
        HostileCase{"DataClosedEarlyThen226", Operation::Download, true,
                    [](ScriptedFtpServer& s) {
                        DataCommand(s, true);
                        s.On("RETR f").Reply(kAnnounced).SendData(kRemote.substr(0, 10)).Reply("226 Done.");
                    },
                    "10 bytes received, 20 announced.", 1000, "", true},
        // REST is answered 350, yet the whole file comes: the partial copy must stay as it was.
        HostileCase{"RestIgnored", Operation::Resume, true,
                    [](ScriptedFtpServer& s) {
                        DataCommand(s, true);
                        s.On("REST 10").Reply("350 Restart position accepted (10).");
                        s.On("RETR f").Reply(kAnnounced).SendData(kRemote).Reply("226 Transfer complete.");
                    },
                    "did not continue the transfer", 1000, "0123456789", true},
        // The wait for the server's connection ends with the 425, not after the accept time-out.
        HostileCase{"Early425Active", Operation::Download, false,
                    [](ScriptedFtpServer& s) {
                        DataCommand(s, false);
                        s.On("RETR f")
                            .Reply("150 Opening BINARY mode data connection.")
                            .Reply("425 Can't open data connection.");
                    },
                    "Can't open data connection.", kReadTimeoutMs * 7 / 10, "", true},
        // One continuation line every 300 ms never ends the reply; a server still talking cannot
        // answer ABOR either, so the control connection goes.
        HostileCase{"TrickledReply", Operation::Download, true,
                    [](ScriptedFtpServer& s) {
                        DataCommand(s, true);
                        auto& step = s.On("RETR f").Raw("150-Opening\r\n");
                        for (int i = 0; i < 10; ++i)
                            step.Stall(300).Raw(" still opening\r\n");
                        step.Reply("150 Opened");
                    },
                    "Read Timeout", 2 * kReadTimeoutMs + 800, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
