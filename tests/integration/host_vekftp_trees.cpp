// The example host's folder and tree commands, run as a program against real servers on
// loopback: folder download and upload through the queue with their modes, a file failing inside
// a folder transfer, tree delete and permission change, search and tree report (with the cache of
// a batch), the server-to-server transfer, the resume check, Ctrl-C, and the help text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/HostPeers.h"
#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"

using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

const fs::path Program = fs::path(VEKFTP_BINARY_DIR) / "vekftp";

std::multiset<std::string> LineSet(const std::string& text)
{
    const auto lines = OutputLines(text);
    return {lines.begin(), lines.end()};
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The sample tree: two levels of folders below "tree", an empty folder, files small and large.
void MakeTree(const fs::path& at, bool served)
{
    const auto dir = [&](const fs::path& path) {
        fs::create_directory(path);
        if (served)
            Serve(path);
    };
    const auto file = [&](const fs::path& path, const std::string& bytes) {
        served ? WriteServedFile(path, bytes) : WriteFile(path, bytes);
    };
    dir(at / "tree");
    dir(at / "tree" / "sub");
    dir(at / "tree" / "sub" / "deeper");
    dir(at / "tree" / "empty");
    file(at / "tree" / "a.txt", "top file\n");
    file(at / "tree" / "sub" / "b.bin", Pattern(150000));
    file(at / "tree" / "sub" / "deeper" / "c.txt", "two levels down\n");
}

class HostTrees : public THostPeerTest {
protected:
    // The sample tree on the server.
    void SetUp() override
    {
        THostPeerTest::SetUp();
        if (IsSkipped())
            return;
        MakeTree(peer_->Root, true);
    }

    // vekftp URL command... [--active]: the mode flag after the command, as a user may write it.
    TRun Run(const std::vector<std::string>& command, const std::string& input = "")
    {
        std::vector<std::string> args{peer_->Url};
        args.insert(args.end(), command.begin(), command.end());
        if (GetParam().Active)
            args.push_back("--active");
        TRunOptions options;
        options.Input = input;
        return RunProgram(Program, args, local_.Path(), options);
    }
};

TEST_P(HostTrees, FolderDownloadAndUploadAreByteExact)
{
    const auto original = TreeOf(Remote("tree"));
    TRun r = Run({"get", "-r", "tree"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(TreeOf(Local("tree")), original);
    EXPECT_EQ(LineSet(r.Out),
              (std::multiset<std::string>{"ok\t" + peer_->Path("tree/a.txt"), "ok\t" + peer_->Path("tree/sub/b.bin"),
                                          "ok\t" + peer_->Path("tree/sub/deeper/c.txt")}))
        << r;
    EXPECT_NE(r.Err.find("3 files, 3 folders, 150025 bytes"), std::string::npos) << r;

    // Into a chosen local folder, made when missing; from a path in a sub-folder.
    r = Run({"get", "-r", "tree/sub", "into/here"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(TreeOf(Local("into/here/sub")), TreeOf(Remote("tree/sub")));

    // Up into a remote folder that does not exist yet: the engine makes it.
    r = Run({"put", "-r", Local("tree").string(), "up/deep"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(TreeOf(Remote("up/deep/tree")), original);
    EXPECT_EQ(OutputLines(r.Out).size(), 3u) << r;
    EXPECT_EQ(Count(r.Out, "ok\t" + Local("tree").string() + "/"), 3u) << r;
}

// The folder modes differ only in what is there before and what they leave.
TEST_P(HostTrees, FolderModesDecideAboutExistingTargets)
{
    const std::string big = Pattern(150000);
    struct TCase {
        const char* What;
        std::vector<std::string> Command;
        std::function<void()> Before;
        int Status;
        std::string ErrStart;
        std::function<void()> Check;
    };
    const std::vector<TCase> cases = {
        {"a fresh download",
         {"get", "-r", "tree"},
         [] {},
         0,
         "",
         [&] { EXPECT_EQ(TreeOf(Local("tree")), TreeOf(Remote("tree"))); }},
        {"an existing folder needs a mode",
         {"get", "-r", "tree"},
         [&] { WriteFile(Local("tree/a.txt"), "mine"); },
         1,
         "error: 131 " + Local("tree").string() + " exists",
         [&] { EXPECT_EQ(ReadFile(Local("tree/a.txt")), "mine"); }},
        {"skip-existing keeps local files, fetches missing ones",
         {"get", "-r", "--skip-existing", "tree"},
         [&] { fs::remove(Local("tree/sub/b.bin")); },
         0,
         "",
         [&] {
             EXPECT_EQ(ReadFile(Local("tree/a.txt")), "mine");
             EXPECT_EQ(ReadFile(Local("tree/sub/b.bin")), big);
         }},
        {"resume continues partial files",
         {"get", "-r", "--resume", "tree"},
         [&] { WriteFile(Local("tree/sub/b.bin"), big.substr(0, 40000)); },
         0,
         "",
         [&] { EXPECT_EQ(ReadFile(Local("tree/sub/b.bin")), big); }},
        {"overwrite replaces",
         {"get", "-r", "tree", "--overwrite"},
         [] {},
         0,
         "",
         [&] { EXPECT_EQ(ReadFile(Local("tree/a.txt")), "top file\n"); }},
        {"an existing remote folder needs a mode",
         {"put", "-r", "tree", "copy"},
         [&] {
             fs::create_directory(Remote("copy"));
             Serve(Remote("copy"));
             fs::create_directory(Remote("copy/tree"));
             Serve(Remote("copy/tree"));
             WriteServedFile(Remote("copy/tree/a.txt"), "theirs");
         },
         1,
         "error: 131 " + peer_->Path("copy/tree") + " exists",
         [&] { EXPECT_EQ(ReadFile(Remote("copy/tree/a.txt")), "theirs"); }},
        // The engine knows what the top folder holds only.
        {"skip-existing keeps the remote top folder's files",
         {"put", "-r", "--skip-existing", "tree", "copy"},
         [] {},
         0,
         "",
         [&] {
             EXPECT_EQ(ReadFile(Remote("copy/tree/a.txt")), "theirs");
             EXPECT_EQ(ReadFile(Remote("copy/tree/sub/b.bin")), big);
         }},
        {"overwrite replaces remote files",
         {"--overwrite", "put", "-r", "tree", "copy"},
         [] {},
         0,
         "",
         [&] { EXPECT_EQ(TreeOf(Remote("copy/tree")), TreeOf(Local("tree"))); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Before();
        const TRun r = Run(c.Command);
        ASSERT_EQ(r.Status, c.Status) << r;
        if (c.Status != 0) {
            EXPECT_TRUE(r.Err.starts_with(c.ErrStart)) << r;
        }
        c.Check();
    }
}

TEST_P(HostTrees, AFailingFileIsNamedAndTheOthersAreDone)
{
    // Locally a folder stands where a file should go; on the server a folder stands where a file
    // should go up.
    fs::create_directories(Local("tree/a.txt"));
    TRun r = Run({"get", "-r", "--overwrite", "tree"});
    EXPECT_EQ(r.Status, 1) << r;
    EXPECT_TRUE(r.Err.substr(r.Err.find("error:")).starts_with("error: 132 1 of 3 files failed")) << r;
    EXPECT_NE(r.Out.find("failed\t" + peer_->Path("tree/a.txt") + "\t"), std::string::npos) << r;
    EXPECT_EQ(Count(r.Out, "ok\t"), 2u) << r;
    EXPECT_EQ(ReadFile(Local("tree/sub/b.bin")), Pattern(150000));
    EXPECT_EQ(ReadFile(Local("tree/sub/deeper/c.txt")), "two levels down\n");

    fs::remove_all(Local("tree"));
    MakeTree(local_.Path(), false);
    fs::create_directories(Remote("up/tree/sub/b.bin"));
    for (const char* dir : {"up", "up/tree", "up/tree/sub", "up/tree/sub/b.bin"})
        Serve(Remote(dir));
    r = Run({"put", "-r", "--overwrite", "tree", "up"});
    EXPECT_EQ(r.Status, 1) << r;
    EXPECT_NE(r.Out.find("failed\t" + Local("tree/sub/b.bin").string() + "\t55"), std::string::npos) << r;
    EXPECT_EQ(Count(r.Out, "ok\t"), 2u) << r;
    EXPECT_EQ(ReadFile(Remote("up/tree/a.txt")), "top file\n");
    EXPECT_EQ(ReadFile(Remote("up/tree/sub/deeper/c.txt")), "two levels down\n");
}

TEST_P(HostTrees, TreeDeleteAndPermissionChange)
{
    if (peer_->CanChmod()) {
        const TRun r = Run({"chmod", "-R", "700", "tree"});
        ASSERT_EQ(r.Status, 0) << r;
        for (const auto& entry : fs::recursive_directory_iterator(Remote("tree")))
            EXPECT_EQ(entry.status().permissions() & fs::perms::mask, fs::perms::owner_all) << entry.path();
        EXPECT_EQ(LineSet(r.Out).count("changed\t" + peer_->Path("tree/sub/deeper/c.txt")), 1u) << r;
        EXPECT_EQ(LineSet(r.Out).count("changed\t" + peer_->Path("tree/sub/deeper/")), 1u) << r;
        EXPECT_NE(r.Err.find("Changed : 3 Files 3 Folders"), std::string::npos) << r;
    }
    const TRun r = Run({"rm", "-r", "tree"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_FALSE(fs::exists(Remote("tree")));
    EXPECT_EQ(LineSet(r.Out), (std::multiset<std::string>{
                                  "deleted\t" + peer_->Path("tree/a.txt"),
                                  "deleted\t" + peer_->Path("tree/sub/b.bin"),
                                  "deleted\t" + peer_->Path("tree/sub/deeper/c.txt"),
                                  "removed\t" + peer_->Path("tree/sub/deeper/"),
                                  "removed\t" + peer_->Path("tree/sub/"),
                                  "removed\t" + peer_->Path("tree/empty/"),
                                  "removed\t" + peer_->Path("tree/"),
                              }))
        << r;
    // Nothing there to delete: no success.
    const TRun again = Run({"rm", "-r", "tree"});
    EXPECT_EQ(again.Status, 1) << again;
    EXPECT_TRUE(again.Err.starts_with("error: 128 ")) << again;
}

TEST_P(HostTrees, FindAndTreeReport)
{
    TRun r = Run({"find", "tree", "*.txt"});
    ASSERT_EQ(r.Status, 0) << r;
    const auto lines = OutputLines(r.Out);
    ASSERT_EQ(lines.size(), 2u) << r;
    std::set<std::string> found;
    for (const auto& line : lines) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 4u) << line;
        EXPECT_EQ(fields[0], "file") << line;
        EXPECT_EQ(fields[2].size(), 19u) << line; // YYYY-MM-DD hh:mm:ss
        found.insert(fields[1] + " " + fields[3]);
    }
    EXPECT_EQ(found,
              (std::set<std::string>{"9 " + peer_->Path("tree/a.txt"), "16 " + peer_->Path("tree/sub/deeper/c.txt")}));

    r = Run({"find", "tree", "*", "--no-recurse"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(OutputLines(r.Out).size(), 3u) << r;
    EXPECT_NE(r.Out.find("dir\t"), std::string::npos) << r;
    EXPECT_EQ(r.Out.find("deeper"), std::string::npos) << r;

    r = Run({"tree", "tree"});
    ASSERT_EQ(r.Status, 0) << r;
    const auto report = OutputLines(r.Out);
    ASSERT_EQ(report.size(), 7u) << r;
    EXPECT_EQ(report[0], "tree");
    const auto line = [&](const std::string& start) {
        return std::count_if(report.begin(), report.end(), [&](const std::string& l) { return l.starts_with(start); });
    };
    EXPECT_EQ(line("\t<Dir>sub  "), 1) << r;
    EXPECT_EQ(line("\t\t<Dir>deeper  "), 1) << r;
    EXPECT_EQ(line("\t\t\tc.txt  16 bytes (16 bytes) "), 1) << r;
    // Size texts follow the locale.
    EXPECT_EQ(line("\t\tb.bin  146"), 1) << r;

    r = Run({"tree", "--no-recurse", "tree"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(OutputLines(r.Out).size(), 4u) << r;
}

// Within a batch the entries one search saw serve the next; a change on the server drops them.
TEST_P(HostTrees, TheCacheOfABatchSparesListings)
{
    const std::string find = "find " + peer_->Path("tree") + " *.txt\n";
    const std::string change = "rm " + peer_->Path("tree/a.txt") + "\n";
    struct TCase {
        const char* What;
        bool Cache;
        std::string Script;
        std::size_t Listings; // the tree has four folders
        bool SecondFindsA;
    };
    const std::vector<TCase> cases = {
        {"the second search from the cache", true, find + find, 4, true},
        {"without the cache both list", false, find + find, 8, true},
        {"a change drops the cache", true, find + change + find, 8, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        WriteServedFile(Remote("tree/a.txt"), "top file\n");
        std::vector<std::string> command = {"--log", "batch"};
        if (c.Cache)
            command.push_back("--cache");
        const TRun r = Run(command, c.Script);
        ASSERT_EQ(r.Status, 0) << r;
        const auto outputs = OutputLines(r.Out);
        ASSERT_EQ(outputs.size(), c.SecondFindsA ? 4u : 3u) << r;
        EXPECT_EQ(std::set<std::string>(outputs.begin() + 2, outputs.end()).size(), c.SecondFindsA ? 2u : 1u) << r;
        if (c.SecondFindsA) {
            EXPECT_EQ(std::set<std::string>(outputs.begin(), outputs.begin() + 2),
                      std::set<std::string>(outputs.begin() + 2, outputs.end()));
        }
        EXPECT_EQ(Count(r.Err, "> LIST") + Count(r.Err, "> MLSD"), c.Listings) << r;
    }
}

// Each line's flags hold for that line only.
TEST_P(HostTrees, ABatchRunsTheFolderCommands)
{
    const auto original = TreeOf(Remote("tree"));
    const TRun r = Run({"batch"}, "get -r tree got\nrm -r tree\nput -r got/tree\ntree tree --no-recurse\ntree tree\n");
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(TreeOf(Remote("tree")), original);
    const auto lines = OutputLines(r.Out);
    ASSERT_GE(lines.size(), 4u + 7u) << r;
    EXPECT_EQ(lines[lines.size() - 11], "tree") << r;
    EXPECT_EQ(lines[lines.size() - 7], "tree") << r;
    EXPECT_TRUE(lines[lines.size() - 1].starts_with("\t")) << r;
}

TEST_P(HostTrees, ResumeCheckAnswers)
{
    const TRun r = Run({"resume-check"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(r.Out, "resume supported\n") << r;
}

INSTANTIATE_TEST_SUITE_P(Peers, HostTrees, testing::ValuesIn(HostModes), ModeName);

// --- between two servers ---

TEST(HostSiteToSite, OneServerSendsTheOtherStores)
{
    PyFtpdServer::Options options;
    options.users = {{"tester", "s3cret"}};
    PyFtpdServer from(options), to(options);
    MakeTree(from.Root(), false);
    TempFolder local;
    const std::string fromUrl = "ftp://tester:s3cret@127.0.0.1:" + std::to_string(from.Port());
    const std::string toUrl = "ftp://tester:s3cret@127.0.0.1:" + std::to_string(to.Port());
    fs::create_directory(fs::path(to.Root()) / "in");

    struct TCase {
        const char* What;
        std::vector<std::string> Args;
        std::string Stored;
    };
    const std::vector<TCase> cases = {
        {"plain", {fromUrl, "fxp", toUrl, "/tree/sub/b.bin", "copy.bin"}, "copy.bin"},
        {"alternative starter, the second URL's folder",
         {fromUrl + "/tree", "fxp", "--alt", toUrl + "/in", "a.txt", "a-copy.txt"},
         "in/a-copy.txt"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TRun r = RunProgram(Program, c.Args, local.Path());
        ASSERT_EQ(r.Status, 0) << r;
        EXPECT_EQ(ReadFile(fs::path(to.Root()) / c.Stored),
                  ReadFile(fs::path(from.Root()) / (c.Stored == "copy.bin" ? "tree/sub/b.bin" : "tree/a.txt")));
        EXPECT_EQ(r.Err.find("s3cret"), std::string::npos) << r;
    }
    // The refusal of the server that refused; the other one's positive reply is no reason.
    const TRun r = RunProgram(Program, {fromUrl, "fxp", toUrl, "/missing.bin", "x.bin"}, local.Path());
    EXPECT_EQ(r.Status, 1) << r;
    EXPECT_TRUE(r.Err.starts_with("error: 124 sender: 550 ")) << r;
}

// --- Ctrl-C ---

TEST(HostCancel, CtrlCCancelsThroughTheEngineAndExits130)
{
    PyFtpdServer::Options options;
    options.users = {{"tester", "s3cret"}};
    options.throttleBytesPerSecond = 1000000;
    PyFtpdServer server(options);
    const std::string big = Pattern(12000000);
    fs::create_directory(fs::path(server.Root()) / "tree");
    WriteFile(fs::path(server.Root()) / "tree" / "big.bin", big);
    TempFolder local;
    const std::string url = "ftp://tester:s3cret@127.0.0.1:" + std::to_string(server.Port());

    struct TCase {
        const char* What;
        std::vector<std::string> Command;
        std::string OutHas;
    };
    const std::vector<TCase> cases = {
        {"a download", {"get", "tree/big.bin"}, ""},
        {"a folder download", {"get", "-r", "tree"}, "failed\t/tree/big.bin\tUser Cancel\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<std::string> args = {"--log", url};
        args.insert(args.end(), c.Command.begin(), c.Command.end());
        TRunOptions run;
        run.InterruptAfterMs = 1500;
        const TRun r = RunProgram(Program, args, local.Path(), run);
        EXPECT_EQ(r.Status, 130) << r;
        EXPECT_NE(r.Err.find("cancelling..."), std::string::npos) << r;
        EXPECT_TRUE(r.Err.size() >= 18 && r.Err.substr(r.Err.size() - 18) == "vekftp: cancelled\n") << r;
        // The throttled server answers the cut after its pause, which may be longer than a cancel
        // waits for the answer: the run ends promptly either way.
        EXPECT_LT(r.ElapsedMs - r.InterruptedAfterMs, 3000) << r;
        EXPECT_NE(r.Out.find(c.OutHas), std::string::npos) << r;
    }
}

// --- the help text ---

TEST(HostHelp, HelpNamesEveryCommandAndVersionAnswers)
{
    TempFolder local;
    const TRun help = RunProgram(Program, {"--help"}, local.Path());
    ASSERT_EQ(help.Status, 0) << help;
    for (const char* command :
         {"ls",       "pwd",      "get REMOTE",   "get -r", "put LOCAL",  "put -r",          "mkdir",
          "rmdir",    "rm FILE",  "rm -r",        "mv",     "chmod MODE", "chmod -R",        "find DIR MASK",
          "tree DIR", "fxp URL2", "resume-check", "quote",  "batch",      "--skip-existing", "--no-recurse",
          "--alt",    "--cache",  "--version"})
        EXPECT_NE(help.Out.find(std::string("  ") + command), std::string::npos) << command;
    const TRun version = RunProgram(Program, {"--version"}, local.Path());
    ASSERT_EQ(version.Status, 0) << version;
    EXPECT_TRUE(version.Out.starts_with("vekftp 1.")) << version;
}

} // namespace
