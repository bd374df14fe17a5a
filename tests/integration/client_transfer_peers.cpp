// File transfers against real servers on loopback: byte-exact downloads and uploads in both modes
// and both types, resume, append, server-to-server, a cancel from another thread, and a listing
// given up on before the server took its data connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "client/IdFTP.h"
#include "platform/rtl/FileStreams.h"
#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"

using namespace vekftp;
using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

// Moves files between the client and real servers, or between two servers, and compares the result
// byte for byte with the data that went in. Remote sources are written straight into the served
// folder, so a download does not rest on an earlier upload having worked. TransferPeers repeats
// its bodies for both servers in passive and active mode. CancelPeers breaks off a slowed transfer
// from a second thread. After failed or cancelled transfers, further commands and transfers on the
// same client show that no reply was left unread.
void Connect(TIdFTP& ftp, const std::string& host, int port, bool passive)
{
    ftp.SetHost(host);
    ftp.SetPort(port);
    ftp.SetUsername("anonymous");
    ftp.SetPassword("guest@example.invalid");
    ftp.SetConnectTimeout(5000);
    ftp.SetReadTimeout(15000);
    ftp.SetTransferTimeout(15000);
    ftp.SetPassive(passive);
    ftp.Connect();
}

// A remote file written into the served folder so that the server may read it.
void PutRemote(const std::string& root, const std::string& name, const std::string& data)
{
    const std::string path = root + "/" + name;
    WriteServedFile(path, data);
    ::chmod(path.c_str(), 0644);
}

// One server in one data connection mode; passive means that the client opens the data connection,
// otherwise the server does.
struct Peer {
    std::string name;
    bool passive;
};

// Starts the server the parameter names and logs in anonymously, so that relative remote names
// mean files in root_. For vsftpd this takes a change of folder after login, because its served
// folder lies below the login folder. A skip returns before any connection is made.
class TransferPeers : public ::testing::TestWithParam<Peer> {
protected:
    void SetUp() override
    {
        if (GetParam().name == "vsftpd") {
            if (const std::string why = VsftpdServer::SkipReason(); !why.empty())
                GTEST_SKIP() << why;
            vsftpd_ = std::make_unique<VsftpdServer>();
            host_ = vsftpd_->Host();
            port_ = vsftpd_->Port();
            root_ = vsftpd_->PubDir();
        } else {
            pyftpd_ = std::make_unique<PyFtpdServer>();
            host_ = pyftpd_->Host();
            port_ = pyftpd_->Port();
            root_ = pyftpd_->Root();
        }
        Connect(ftp_, host_, port_, GetParam().passive);
        if (vsftpd_)
            ftp_.ChangeRemoteDir(VsftpdServer::PubPath());
    }

    std::unique_ptr<PyFtpdServer> pyftpd_;
    std::unique_ptr<VsftpdServer> vsftpd_;
    std::string host_, root_;
    int port_ = 0;
    TIdFTP ftp_;
    TempFolder local_;
};

TEST_P(TransferPeers, DownloadAndUploadAreByteExact)
{
    // The sizes cover an empty file, a single byte, a power of two and one byte past it, and
    // 3145745 bytes, which is no multiple of 1024 and so ends in a partial block.
    const std::size_t sizes[] = {0, 1, 1024, 1025, 3 * 1024 * 1024 + 17};
    for (const TIdFTPTransferType type : {ftBinary, ftASCII}) {
        ftp_.SetTransferType(type);
        for (const std::size_t size : sizes) {
            SCOPED_TRACE((type == ftBinary ? "binary " : "ascii ") + std::to_string(size));
            // ASCII type may convert line ends, which could alter arbitrary bytes, so those rounds
            // use text instead.
            const std::string data = type == ftBinary ? Pattern(size) : TextPattern(size);
            // Type and size are both in the name, so no round finds a file left by an earlier one.
            const std::string name = "d" + std::to_string(type) + "_" + std::to_string(size);

            PutRemote(root_, name, data);
            const std::string localCopy = local_ / (name + ".down");
            ftp_.DownloadToFile(name, localCopy, true);
            EXPECT_EQ(ReadFile(localCopy), data);

            const std::string upName = "u" + name;
            // The copy just checked is what goes up, so a mismatch after this line lies in the
            // upload.
            ftp_.UploadFromFile(localCopy, upName);
            EXPECT_EQ(ReadFile(root_ + "/" + upName), data);

            TMemoryStream memory;
            ftp_.DownloadToStream(upName, memory);
            EXPECT_EQ(memory.DataString(), data);
        }
    }
}

TEST_P(TransferPeers, ResumeContinuesAPartialDownload)
{
    const std::string data = Pattern(200000);
    PutRemote(root_, "whole.bin", data);
    const std::string partial = local_ / "whole.bin";
    // The first 70001 bytes are already there, leaving 129999 to fetch. Comparing the whole file
    // shows a wrong restart offset as a gap or a repeat.
    WriteFile(partial, data.substr(0, 70001));
    ftp_.DownloadToFile("whole.bin", partial, false, true);
    ASSERT_TRUE(ftp_.RestartSupported());
    EXPECT_EQ(ReadFile(partial), data);
    // With the size asked first, the rest is counted exactly, and the server does bring it.
    WriteFile(partial, data.substr(0, 123456));
    // Only reply 213 is accepted. With 200000 bytes in all and 123456 present, 76544 remain.
    ftp_.SendCommand("SIZE whole.bin", {213});
    ftp_.DownloadToFile("whole.bin", partial, false, true);
    EXPECT_EQ(ReadFile(partial), data);
    // Without resume or overwrite an existing file is refused and left alone.
    EXPECT_THROW(ftp_.DownloadToFile("whole.bin", partial, false, false), EIdFTPFileAlreadyExists);
    EXPECT_EQ(ReadFile(partial), data);
}

TEST_P(TransferPeers, AppendAddsToTheRemoteFile)
{
    const std::string head = Pattern(5000);
    // The tail has 3333 - 100 = 3233 bytes, so a true append gives 8233. Replacing the file would
    // leave 3233 and writing over its start 5000, and neither can pass.
    const std::string tail = Pattern(3333).substr(100);
    PutRemote(root_, "grow.bin", head);
    const std::string local = local_ / "tail.bin";
    WriteFile(local, tail);
    ftp_.UploadFromFile(local, "grow.bin", true);
    EXPECT_EQ(ReadFile(root_ + "/grow.bin"), head + tail);
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferPeers,
                         ::testing::Values(Peer{"pyftpdlib", true}, Peer{"pyftpdlib", false}, Peer{"vsftpd", true},
                                           Peer{"vsftpd", false}),
                         [](const auto& info) {
                             // Each server appears twice, so the mode must be part of the name to
                             // keep it unique, as in vsftpd_active.
                             return info.param.name + (info.param.passive ? "_passive" : "_active");
                         });

TEST(SiteToSitePeers, OneServerSendsTheFileToTheOther)
{
    PyFtpdServer::Options options;
    // In a copy between servers, the data address one server is given belongs to the other server
    // and not to the client, so both must accept foreign addresses.
    options.permitForeignAddresses = true;
    PyFtpdServer source(options), target(options);
    const std::string data = Pattern(777777);
    PutRemote(source.Root(), "src.bin", data);

    TIdFTP from, to;
    Connect(from, source.Host(), source.Port(), true);
    Connect(to, target.Host(), target.Port(), true);
    // The call is made on the receiving side and takes the sending client as its argument.
    EXPECT_TRUE(to.TransferFromSite(from, "src.bin", "dst.bin"));
    EXPECT_EQ(ReadFile(target.Root() + "/dst.bin"), data);

    // A failed one (no such source file) leaves both control connections in step.
    EXPECT_THROW(to.TransferFromSite(from, "missing.bin", "dst2.bin"), EIdReplyRFCError);
    // Asking both sides for their folder would show a reply left over on either connection; the
    // copy after it shows that the data setup recovered as well.
    std::string dir;
    from.QueryCurrentDir(dir);
    EXPECT_EQ(dir, "/");
    to.QueryCurrentDir(dir);
    EXPECT_EQ(dir, "/");
    EXPECT_TRUE(to.TransferFromSite(from, "src.bin", "dst3.bin"));
    EXPECT_EQ(ReadFile(target.Root() + "/dst3.bin"), data);
}

struct CancelCase {
    const char* name;
    bool upload;
    bool passive;
    bool useAbort; // TIdFTP.Abort instead of the drop alone
};

// Holds no state: each case builds its own throttled server, files and client in the body.
class CancelPeers : public ::testing::TestWithParam<CancelCase> {};

// A throttled transfer cancelled from another thread fails, what was moved is an exact prefix, and
// the connection goes on working. An upload's first megabytes vanish into the socket buffers at
// once, so its cancel waits until the throttle is what holds the writes back.
TEST_P(CancelPeers, FailsTheTransferAndLeavesNoCorruption)
{
    const CancelCase& c = GetParam();
    PyFtpdServer::Options options;
    // At 8 MiB per second the 48 MiB file needs about six seconds, which leaves the other thread
    // time to cancel before the end.
    options.throttleBytesPerSecond = 8 * 1024 * 1024;
    PyFtpdServer server(options);
    const std::string data = Pattern(48 * 1024 * 1024);
    // An upload is cancelled after 16 MiB, about two seconds' worth at the throttled rate, a
    // download after 256 KiB.
    const std::int64_t cancelAt = c.upload ? 16 * 1024 * 1024 : 256 * 1024;
    TempFolder local;
    const std::string localPath = local / "file.bin";
    if (c.upload)
        WriteFile(localPath, data);
    else
        PutRemote(server.Root(), "file.bin", data);

    TIdFTP ftp;
    Connect(ftp, server.Host(), server.Port(), c.passive);
    // Atomic because the transfer's progress callback writes it while the cancelling thread reads
    // it.
    std::atomic<std::int64_t> moved{0};
    ftp.OnWork = [&](TIdComponent*, TWorkMode, std::int64_t count) { moved = count; };
    std::thread canceller([&] {
        // The wait ends after 2000 pauses of 5 ms, about ten seconds, even if the count is not
        // reached. The cancel is then sent anyway, so the join below cannot wait on this loop for
        // good.
        for (int i = 0; i < 2000 && moved < cancelAt; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (c.useAbort)
            ftp.Abort();
        else
            ftp.DropDataChannel();
    });
    const auto start = std::chrono::steady_clock::now();
    // EXPECT_THROW lets the test go on after a failure. An ASSERT would return here with the
    // thread still joinable, and destroying such a thread ends the program.
    if (c.upload)
        EXPECT_THROW(ftp.UploadFromFile(localPath, "file.bin"), EIdException);
    else
        EXPECT_THROW(ftp.DownloadToFile("file.bin", localPath, true), EIdException);
    // The thread uses the client too, so it must be finished before the next command is sent.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "bounded, no hang";

    // Reads the receiving end: the served folder for an upload, the local file for a download.
    const std::string got = c.upload ? ReadFile(server.Root() + "/file.bin") : ReadFile(localPath);
    // A full-size result would mean that the cancel came too late to test anything.
    EXPECT_LT(got.size(), data.size());
    EXPECT_EQ(got, data.substr(0, got.size())) << "what arrived is a prefix of the file";

    // In step: the next command and the next transfer work.
    std::string dir;
    ftp.QueryCurrentDir(dir);
    EXPECT_EQ(dir, "/");
    PutRemote(server.Root(), "small.bin", "after the cancel");
    TMemoryStream small;
    ftp.DownloadToStream("small.bin", small);
    EXPECT_EQ(small.DataString(), "after the cancel");
}

// Five of the eight combinations run; between them they cover both directions, both modes and both
// ways to cancel.
INSTANTIATE_TEST_SUITE_P(Cases, CancelPeers,
                         ::testing::Values(CancelCase{"DownloadPassiveDrop", false, true, false},
                                           CancelCase{"DownloadActiveDrop", false, false, false},
                                           CancelCase{"DownloadPassiveAbort", false, true, true},
                                           CancelCase{"UploadPassiveDrop", true, true, false},
                                           CancelCase{"UploadActiveAbort", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LateListingCase {
    const char* name;
    bool aborted; // by the caller; else the listing times out
};

class LateDataConnection : public ::testing::TestWithParam<LateListingCase> {};

// The server answers the listing 150 but takes its data connection only after the client gave
// up on it; it answers ABOR with 225, as if no transfer ran, and keeps the listing for the next
// data connection. The next download must get the file alone, over a new control connection
// where the client has closed the one whose state it cannot know, as a host does.
TEST_P(LateDataConnection, AListingGivenUpOnDoesNotReachTheNextDownload)
{
    PyFtpdServer::Options options;
    options.lateDataConnections = 1;
    options.lateAcceptMs = 3000;
    PyFtpdServer server(options);
    const std::string data = Pattern(64 * 1024);
    PutRemote(server.Root(), "file.bin", data);

    TIdFTP ftp;
    Connect(ftp, server.Host(), server.Port(), true);
    if (!GetParam().aborted)
        ftp.SetTransferTimeout(1000);
    std::thread aborter;
    if (GetParam().aborted)
        aborter = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ftp.Abort();
        });
    EXPECT_THROW(ftp.ListDirectory(nullptr), EIdException);
    if (aborter.joinable())
        aborter.join();

    if (!ftp.Connected())
        Connect(ftp, server.Host(), server.Port(), true);
    TMemoryStream got;
    ftp.DownloadToStream("file.bin", got);
    EXPECT_EQ(got.DataString().size(), data.size());
    EXPECT_TRUE(got.DataString() == data);
}

INSTANTIATE_TEST_SUITE_P(Cases, LateDataConnection,
                         ::testing::Values(LateListingCase{"TimedOut", false}, LateListingCase{"Aborted", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
