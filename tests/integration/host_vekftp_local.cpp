// The example host against odd local trees, run as a program: targets that are links to nothing,
// the replacement while it is written and where it cannot be made, two downloads of one new file,
// an upload source that changes while it is sent; against real servers: long names, resumes
// beside read-only folders, and folder downloads that meet links to files below their target.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/HostPeers.h"
#include "support/ProgramRun.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

const fs::path Program = fs::path(VEKFTP_BINARY_DIR) / "vekftp";

// Waits (bounded) until ready says yes.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<fs::path> EntriesOf(const fs::path& folder)
{
    return {fs::directory_iterator(folder), fs::directory_iterator()};
}

bool SendsData(const ScriptedFtpServer& server)
{
    for (const auto& line : server.Received())
        for (const char* command : {"PASV", "EPSV", "PORT", "EPRT", "RETR", "STOR", "APPE"})
            if (line.rfind(command, 0) == 0)
                return true;
    return false;
}

// --- against the scripted server ---

class HostLocal : public testing::Test {
protected:
    // A server that sends bytes for RETR name after its 150 reply and the given steps.
    static void ScriptDownload(ScriptedFtpServer& server, const std::string& name,
                               const std::function<void(ScriptedFtpServer::Step&)>& steps)
    {
        ScriptLogin(server);
        server.On("PASV").Passive();
        steps(server.On("RETR " + name).Reply("150 Opening"));
    }

    TRun Run(const ScriptedFtpServer& server, const std::vector<std::string>& command, const TRunOptions& options = {})
    {
        std::vector<std::string> args{"-q", "ftp://u:p@127.0.0.1:" + std::to_string(server.Port())};
        args.insert(args.end(), command.begin(), command.end());
        return RunProgram(Program, args, local_.Path(), options);
    }

    std::future<TRun> Start(const ScriptedFtpServer& server, const std::vector<std::string>& command,
                            const TRunOptions& options = {})
    {
        return std::async(std::launch::async,
                          [this, &server, command, options] { return Run(server, command, options); });
    }

    // The replacement being written beside name, if there is one.
    fs::path PartOf(const std::string& name) const
    {
        for (const auto& entry : EntriesOf(local_.Path()))
            if (entry.filename().string().starts_with(name + ".part-"))
                return entry;
        return {};
    }

    TempFolder local_;
};

// A link that leads nowhere is no target, whichever way the download would take: nothing is made
// where it points, and no transfer is asked for.
TEST_F(HostLocal, ALinkToNothingIsNoTarget)
{
    const fs::path link = local_ / "a.txt";
    const fs::path pointed = local_ / "elsewhere.txt";
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--overwrite"}, {"--resume"}}) {
        SCOPED_TRACE(options.empty() ? "plain" : options[0]);
        fs::remove(link);
        fs::create_symlink(pointed, link);
        ScriptedFtpServer server;
        ScriptLogin(server);
        std::vector<std::string> command = options;
        command.insert(command.end(), {"get", "a.txt"});
        const TRun r = Run(server, command);
        EXPECT_EQ(r.Status, 1) << r;
        EXPECT_TRUE(r.Err.starts_with("error: 118")) << r;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_FALSE(fs::exists(pointed));
        EXPECT_FALSE(SendsData(server));
        EXPECT_EQ(EntriesOf(local_.Path()).size(), 1u);
    }
}

// While it is written, the replacement of a file is as closed as the file (set-id bits never
// come along); once complete it takes the place with those bits, and a cancelled one is gone.
TEST_F(HostLocal, TheReplacementIsAsClosedAsItsTargetWhileItIsWritten)
{
    const fs::path target = local_ / "a.bin";
    struct TCase {
        mode_t Target;
        mode_t Replacement;
    };
    for (const TCase c : {TCase{0600, 0600}, TCase{02750, 0750}}) {
        SCOPED_TRACE(std::to_string(c.Target));
        WriteFile(target, "old copy");
        ASSERT_EQ(::chmod(target.c_str(), c.Target), 0);
        ScriptedFtpServer server;
        ScriptDownload(server, "a.bin", [](auto& step) { step.Stall(1000).SendData("new copy").Reply("226 Done"); });
        auto run = Start(server, {"--overwrite", "get", "a.bin"});
        ASSERT_TRUE(WaitUntil([&] { return !PartOf("a.bin").empty(); }));
        struct stat st {};
        ASSERT_EQ(::stat(PartOf("a.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.Replacement);
        const TRun r = run.get();
        EXPECT_EQ(r.Status, 0) << r;
        EXPECT_EQ(ReadFile(target), "new copy");
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.Replacement);
        EXPECT_EQ(EntriesOf(local_.Path()).size(), 1u);
    }

    // Ctrl-C, SIGTERM and SIGHUP cancel alike: the old file stays, the replacement goes.
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
        SCOPED_TRACE(signal);
        WriteFile(target, "old copy");
        ScriptedFtpServer server;
        ScriptDownload(server, "a.bin", [](auto& step) { step.SendData(Pattern(200000), 1000, 20).Reply("226 Done"); });
        TRunOptions options;
        options.InterruptAfterMs = 700;
        options.InterruptSignal = signal;
        const TRun r = Run(server, {"--overwrite", "get", "a.bin"}, options);
        EXPECT_EQ(r.Status, status) << r;
        EXPECT_EQ(ReadFile(target), "old copy");
        EXPECT_EQ(EntriesOf(local_.Path()).size(), 1u);
    }
}

// Where no replacement can be made beside the target, the download fails before anything is
// asked of the server, and the old file stays as it was.
TEST_F(HostLocal, NoReplacementBesideAReadOnlyFolder)
{
    const fs::path folder = local_ / "ro";
    WriteFile(folder / "a.txt", "old copy");
    fs::permissions(folder, fs::perms(0555));
    ScriptedFtpServer server;
    ScriptLogin(server);
    TRunOptions options;
    options.WithoutFileRights = true;
    const TRun r = Run(server, {"--overwrite", "get", "a.txt", "ro/a.txt"}, options);
    fs::permissions(folder, fs::perms(0755));
    if (r.Status == 125)
        GTEST_SKIP() << "the rights that pass over file permissions cannot be given up here";
    EXPECT_EQ(r.Status, 1) << r;
    EXPECT_TRUE(r.Err.starts_with("error: 118")) << r;
    EXPECT_FALSE(SendsData(server));
    EXPECT_EQ(ReadFile(folder / "a.txt"), "old copy");
    EXPECT_EQ(EntriesOf(folder).size(), 1u);
}

// Two downloads of one new file: the one that made the file keeps it, the other fails and removes
// nothing; a failing download removes only what it made, never the file another run put in its
// place; and a download whose file is gone when it ends is no success.
TEST_F(HostLocal, TwoDownloadsOfOneNewFile)
{
    const fs::path file = local_ / "new.bin";
    const auto exists = [&] { return fs::exists(file); };
    {
        SCOPED_TRACE("a second plain get");
        ScriptedFtpServer first, second;
        ScriptDownload(first, "new.bin", [](auto& step) { step.SendData("winner's bytes", 2, 100).Reply("226 Done"); });
        ScriptLogin(second);
        auto winner = Start(first, {"get", "new.bin"});
        ASSERT_TRUE(WaitUntil(exists));
        const TRun loser = Run(second, {"get", "new.bin"});
        EXPECT_EQ(loser.Status, 1) << loser;
        EXPECT_FALSE(SendsData(second));
        const TRun won = winner.get();
        EXPECT_EQ(won.Status, 0) << won;
        EXPECT_EQ(ReadFile(file), "winner's bytes");
    }
    fs::remove(file);
    {
        SCOPED_TRACE("an overwrite while a plain get fails");
        ScriptedFtpServer failing, overwriting;
        ScriptDownload(failing, "new.bin", [](auto& step) { step.SendData("partial").Stall(1500).Reply("426 Lost"); });
        ScriptDownload(overwriting, "new.bin", [](auto& step) { step.SendData("complete").Reply("226 Done"); });
        auto failed = Start(failing, {"get", "new.bin"});
        ASSERT_TRUE(WaitUntil(exists));
        const TRun replaced = Run(overwriting, {"--overwrite", "get", "new.bin"});
        EXPECT_EQ(replaced.Status, 0) << replaced;
        const TRun r = failed.get();
        EXPECT_EQ(r.Status, 1) << r;
        EXPECT_EQ(ReadFile(file), "complete");
        EXPECT_EQ(EntriesOf(local_.Path()).size(), 1u);
    }
    fs::remove(file);
    {
        SCOPED_TRACE("the file removed meanwhile");
        ScriptedFtpServer server;
        ScriptDownload(server, "new.bin", [](auto& step) { step.SendData("bytes").Stall(1000).Reply("226 Done"); });
        auto run = Start(server, {"get", "new.bin"});
        ASSERT_TRUE(WaitUntil(exists));
        fs::remove(file);
        const TRun r = run.get();
        EXPECT_EQ(r.Status, 1) << r;
        EXPECT_FALSE(exists());
    }
}

// An upload is measured when it begins: a source cut short meanwhile fails it, one that grew is
// sent at the measured size. The server holds back its reading until the source has changed.
TEST_F(HostLocal, AnUploadSourceThatChangesWhileItIsSent)
{
    constexpr std::uintmax_t measured = 64u << 20;
    struct TCase {
        const char* What;
        std::uintmax_t NewSize;
        int Status;
    };
    for (const TCase& c : {TCase{"cut short", 1u << 20, 1}, TCase{"grown", measured + (1u << 20), 0}}) {
        SCOPED_TRACE(c.What);
        const fs::path source = local_ / "big.bin";
        fs::remove(source);
        WriteFile(source, "");
        fs::resize_file(source, measured);
        ScriptedFtpServer server;
        ScriptLogin(server);
        server.On("PASV").Passive();
        server.On("STOR big.bin").Reply("150 Ready").Stall(1500).ReceiveData().Reply("226 Stored");
        auto run = Start(server, {"put", "big.bin"});
        ASSERT_TRUE(WaitUntil([&] {
            const auto received = server.Received();
            return !received.empty() && received.back() == "STOR big.bin";
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        fs::resize_file(source, c.NewSize);
        const TRun r = run.get();
        EXPECT_EQ(r.Status, c.Status) << r;
        ASSERT_EQ(server.DataReceived().size(), 1u);
        if (c.Status == 0) {
            EXPECT_EQ(server.DataReceived()[0].size(), measured);
        } else {
            EXPECT_LT(server.DataReceived()[0].size(), measured);
        }
    }
}

// --- against real servers ---

class HostLocalPeers : public THostPeerTest {
protected:
    TRun Run(const std::vector<std::string>& command, const TRunOptions& options = {})
    {
        std::vector<std::string> args;
        if (GetParam().Active)
            args.push_back("--active");
        args.push_back("-q");
        args.push_back(peer_->Url);
        args.insert(args.end(), command.begin(), command.end());
        return RunProgram(Program, args, local_.Path(), options);
    }
};

// A name that leaves no room for the replacement's own suffix is downloaded over an existing file
// and into a folder tree all the same.
TEST_P(HostLocalPeers, LongNamesAreReplacedInPlace)
{
    const std::string name = std::string(236, 'n') + ".bin";
    fs::create_directory(Remote("dir"));
    Serve(Remote("dir"));
    WriteServedFile(Remote("dir") / name, "new copy");
    WriteFile(Local(name), "old copy");
    TRun r = Run({"--overwrite", "get", "dir/" + name});
    EXPECT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(Local(name)), "new copy");

    r = Run({"-r", "get", "dir", "fresh"});
    EXPECT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(Local("fresh") / "dir" / name), "new copy");
    WriteServedFile(Remote("dir") / name, "newer copy");
    r = Run({"-r", "--overwrite", "get", "dir", "fresh"});
    EXPECT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(Local("fresh") / "dir" / name), "newer copy");
    EXPECT_EQ(EntriesOf(Local("fresh") / "dir").size(), 1u);
}

// A resume makes nothing beside its local file, whose folder may be read-only: an upload sends
// from the offset, and a local file named otherwise than the remote one is still continued.
TEST_P(HostLocalPeers, ResumesBesideAReadOnlyFolder)
{
    const std::string upload = Pattern(200000, 5);
    const std::string download = Pattern(150000, 9);
    const fs::path folder = Local("ro");
    WriteFile(folder / "up.bin", upload);
    WriteFile(folder / "part.bin", download.substr(0, 60000));
    WriteServedFile(Remote("up.bin"), upload.substr(0, 80000));
    WriteServedFile(Remote("other.bin"), upload.substr(0, 1000));
    WriteServedFile(Remote("down.bin"), download);
    fs::permissions(folder, fs::perms(0555));
    TRunOptions options;
    options.WithoutFileRights = true;
    struct TCase {
        std::vector<std::string> Command;
        std::function<std::string()> Result;
        std::string Whole;
    };
    const std::vector<TCase> cases = {
        {{"--resume", "put", "ro/up.bin"}, [&] { return ReadFile(Remote("up.bin")); }, upload},
        {{"--resume", "put", "ro/up.bin", "other.bin"}, [&] { return ReadFile(Remote("other.bin")); }, upload},
        {{"--resume", "get", "down.bin", "ro/part.bin"}, [&] { return ReadFile(folder / "part.bin"); }, download},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command[2] + " " + c.Command.back());
        const TRun r = Run(c.Command, options);
        if (r.Status == 125)
            GTEST_SKIP() << "the rights that pass over file permissions cannot be given up here";
        EXPECT_EQ(r.Status, 0) << r;
        EXPECT_TRUE(c.Result() == c.Whole);
        EXPECT_EQ(EntriesOf(folder).size(), 2u);
    }
    fs::permissions(folder, fs::perms(0755));
}

// A resume under a local name other than the remote one fails in words that name the user's file,
// not the private way the resume reached it.
TEST_P(HostLocalPeers, AFailedResumeUnderAnotherNameNamesThatFile)
{
    WriteServedFile(Remote("down.bin"), "remote bytes");
    fs::create_symlink(Local("nowhere"), Local("mine.bin"));
    const TRun r = Run({"--resume", "get", "down.bin", "mine.bin"});
    EXPECT_EQ(r.Status, 1) << r;
    EXPECT_TRUE(r.Err.starts_with("error: 118 Cannot create file \"mine.bin\".")) << r;
    EXPECT_FALSE(fs::exists(Local("nowhere")));
}

// Below the folder a download names, a link to a file elsewhere is never written through: that
// file fails with its own reason, the others arrive, and the linked file stays as it was.
TEST_P(HostLocalPeers, AFolderDownloadWritesThroughNoLinkToAFile)
{
    fs::create_directory(Remote("dir"));
    Serve(Remote("dir"));
    WriteServedFile(Remote("dir") / "a.txt", "remote a");
    WriteServedFile(Remote("dir") / "b.txt", "remote b");
    const fs::path outside = Local("outside.txt");
    for (const char* mode : {"--resume", "--overwrite"}) {
        SCOPED_TRACE(mode);
        WriteFile(outside, "outside");
        fs::remove_all(Local("out"));
        fs::create_directories(Local("out") / "dir");
        fs::create_symlink(outside, Local("out") / "dir" / "a.txt");
        const TRun r = Run({"-r", mode, "get", "dir", "out"});
        EXPECT_EQ(r.Status, 1) << r;
        EXPECT_NE(r.Out.find("symbolic link"), std::string::npos) << r;
        EXPECT_EQ(ReadFile(outside), "outside");
        EXPECT_TRUE(fs::is_symlink(Local("out") / "dir" / "a.txt"));
        EXPECT_EQ(ReadFile(Local("out") / "dir" / "b.txt"), "remote b");
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, HostLocalPeers, testing::ValuesIn(HostModes), ModeName);

} // namespace
