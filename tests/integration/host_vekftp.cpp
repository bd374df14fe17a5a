// The example host, run as a program against real servers on loopback: every command in passive
// and active mode against pyftpdlib and vsftpd, with exit codes, output and the files on disk;
// failing commands; batches; resuming; logins and the protocol log; SOCKS; finding the library;
// against the scripted server: time-outs, failed downloads, odd local sources, hostile text;
// malformed command lines.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/OddLocalFiles.h"
#include "support/ProgramRun.h"
#include "support/ScriptedFtpServer.h"
#include "support/HostPeers.h"
#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"
#include "vekftp/ComTypes.h"
#include "vekftp/Registry.h"

using namespace vekftp;
using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

const fs::path BuildDir = VEKFTP_BINARY_DIR;
const fs::path Program = BuildDir / "vekftp";
const fs::path EngineLibrary = BuildDir / "libvekftpengine.so";

// --- the servers ---

class HostCommands : public THostPeerTest {
protected:
    // A small sample tree on the server.
    void SetUp() override
    {
        THostPeerTest::SetUp();
        if (IsSkipped())
            return;
        WriteServedFile(Remote("a.bin"), Pattern(70000));
        fs::create_directory(Remote("sub"));
        Serve(Remote("sub"));
        WriteServedFile(Remote("sub") / "inner.txt", "inner text\n");
    }

    // vekftp [mode] [options] URL[dir] command...
    TRun Run(const std::vector<std::string>& options, const std::vector<std::string>& command,
             const std::string& input = "", const std::string& dir = "")
    {
        std::vector<std::string> args;
        if (GetParam().Active)
            args.push_back("--active");
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(peer_->Url + dir);
        args.insert(args.end(), command.begin(), command.end());
        TRunOptions run;
        run.Input = input;
        return RunProgram(Program, args, local_.Path(), run);
    }
};

// One command of a sequence, run on the state the earlier ones left.
struct TStep {
    const char* What;
    std::vector<std::string> Options;
    std::vector<std::string> Command;
    std::function<void()> Before; // may be empty
    std::string Dir; // appended to the URL
    int Status;
    std::string Out; // expected standard output in full
    std::string ErrStart; // expected start of standard error when the command fails
    std::function<void()> Check;
};

TEST_P(HostCommands, EveryCommandDoesItsWork)
{
    const bool chmodOk = peer_->CanChmod();
    const std::vector<TStep> steps = {
        {"pwd", {}, {"pwd"}, {}, "", 0, peer_->RemotePath() + "\n", "", [] {}},
        {"pwd in the URL's folder", {}, {"pwd"}, {}, "/sub", 0, peer_->RemotePath("/sub") + "\n", "", [] {}},
        {"get", {}, {"get", "a.bin"}, {}, "", 0, "", "", [&] { EXPECT_EQ(ReadFile(Local("a.bin")), Pattern(70000)); }},
        {"get refuses an existing file",
         {},
         {"get", "a.bin"},
         [&] { WriteFile(Local("a.bin"), "mine"); },
         "",
         1,
         "",
         "error: 118",
         [&] { EXPECT_EQ(ReadFile(Local("a.bin")), "mine"); }},
        {"get --overwrite",
         {"--overwrite"},
         {"get", "a.bin"},
         {},
         "",
         0,
         "",
         "",
         [&] { EXPECT_EQ(ReadFile(Local("a.bin")), Pattern(70000)); }},
        {"get to a chosen name",
         {},
         {"get", "sub/inner.txt", "copy.txt"},
         {},
         "",
         0,
         "",
         "",
         [&] { EXPECT_EQ(ReadFile(Local("copy.txt")), "inner text\n"); }},
        {"put",
         {},
         {"put", "up.bin"},
         [&] { WriteFile(Local("up.bin"), Pattern(50001, 13)); },
         "",
         0,
         "",
         "",
         [&] { EXPECT_EQ(ReadFile(Remote("up.bin")), Pattern(50001, 13)); }},
        {"put --append",
         {"--append"},
         {"put", "up.bin"},
         {},
         "",
         0,
         "",
         "",
         [&] { EXPECT_EQ(ReadFile(Remote("up.bin")), Pattern(50001, 13) + Pattern(50001, 13)); }},
        {"put to a chosen name",
         {},
         {"put", "up.bin", "sub/other.bin"},
         {},
         "",
         0,
         "",
         "",
         [&] { EXPECT_EQ(ReadFile(Remote("sub/other.bin")), Pattern(50001, 13)); }},
        {"mkdir", {}, {"mkdir", "newdir"}, {}, "", 0, "", "", [&] { EXPECT_TRUE(fs::is_directory(Remote("newdir"))); }},
        {"rmdir", {}, {"rmdir", "newdir"}, {}, "", 0, "", "", [&] { EXPECT_FALSE(fs::exists(Remote("newdir"))); }},
        {"mv",
         {},
         {"mv", "up.bin", "moved.bin"},
         {},
         "",
         0,
         "",
         "",
         [&] {
             EXPECT_FALSE(fs::exists(Remote("up.bin")));
             EXPECT_EQ(fs::file_size(Remote("moved.bin")), 2u * 50001u);
         }},
        {"rm", {}, {"rm", "moved.bin"}, {}, "", 0, "", "", [&] { EXPECT_FALSE(fs::exists(Remote("moved.bin"))); }},
        {"chmod",
         {},
         {"chmod", "600", "a.bin"},
         {},
         "",
         chmodOk ? 0 : 1,
         "",
         chmodOk ? "" : "error: 127 5",
         [&] {
             const auto perms = fs::status(Remote("a.bin")).permissions() & fs::perms::mask;
             EXPECT_EQ(perms == (fs::perms::owner_read | fs::perms::owner_write), chmodOk);
         }},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        if (step.Before)
            step.Before();
        const TRun r = Run(step.Options, step.Command, "", step.Dir);
        ASSERT_EQ(r.Status, step.Status) << r;
        EXPECT_EQ(r.Out, step.Out) << r;
        if (step.Status != 0) {
            EXPECT_TRUE(r.Err.starts_with(step.ErrStart)) << r;
        }
        step.Check();
    }
}

TEST_P(HostCommands, ListingLinesNameTypeSizeAndDate)
{
    TRun r = Run({}, {"ls"});
    ASSERT_EQ(r.Status, 0) << r;
    std::istringstream lines(r.Out);
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 4u) << line;
        if (fields[3] == "a.bin") {
            EXPECT_EQ(fields[0], "file");
            EXPECT_EQ(fields[1], "70000");
        } else if (fields[3] == "sub") {
            EXPECT_EQ(fields[0], "dir");
        } else {
            continue;
        }
        // YYYY-MM-DD hh:mm:ss
        ASSERT_EQ(fields[2].size(), 19u) << line;
        EXPECT_EQ(fields[2][4], '-');
        EXPECT_EQ(fields[2][10], ' ');
        EXPECT_EQ(fields[2][13], ':');
        seen.push_back(fields[3]);
    }
    EXPECT_EQ(seen.size(), 2u) << r;

    r = Run({}, {"ls", "sub"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_NE(r.Out.find("file\t11\t"), std::string::npos) << r;
    EXPECT_NE(r.Out.find("\tinner.txt\n"), std::string::npos) << r;
    EXPECT_EQ(r.Out.find("a.bin"), std::string::npos) << r;
}

TEST_P(HostCommands, QuotePrintsTheReply)
{
    const TRun r = Run({}, {"quote", "NOOP"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_TRUE(r.Out.starts_with("200")) << r;
    // Any reply is the raw command's success, an error reply too; its text is the output.
    const TRun bad = Run({}, {"quote", "XYZZY", "now"});
    ASSERT_EQ(bad.Status, 0) << bad;
    EXPECT_TRUE(bad.Out.starts_with("50")) << bad;
}

// Each failing command: exit status 1 and "error: CODE REPLY", CODE the operation's result
// code and REPLY the server's refusal.
TEST_P(HostCommands, FailingCommandsReportCodeAndReply)
{
    struct TCase {
        std::vector<std::string> Command;
        std::string Dir;
        std::string ErrStart;
    };
    const std::vector<TCase> cases = {
        {{"get", "missing.bin"}, "", "error: 118 550"},
        {{"rm", "missing.bin"}, "", "error: 116 550"},
        {{"rmdir", "missing"}, "", "error: 115 550"},
        {{"mv", "missing.bin", "other.bin"}, "", "error: 117 550"},
        {{"ls", "missing"}, "", "error: 113 550"},
        {{"mkdir", "a.bin"}, "", "error: 114 550"},
        {{"pwd"}, "/missing", "error: 113 550"},
        {{"put", "missing-local.bin"}, "", "error: 120 "},
        // Refused before anything is sent: no second command rides on the line break, and no
        // reply from an earlier command poses as the reason.
        {{"quote", "NOOP\r\nDELE a.bin"}, "", "error: 122 Command text holds CR, LF or NUL.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command[0] + " " + c.Command[1 % c.Command.size()]);
        const TRun r = Run({}, c.Command, "", c.Dir);
        EXPECT_EQ(r.Status, 1) << r;
        EXPECT_TRUE(r.Err.starts_with(c.ErrStart)) << r;
        EXPECT_EQ(r.Out, "") << r;
    }
    // A failed download leaves no empty local file behind.
    EXPECT_FALSE(fs::exists(Local("missing.bin")));
    EXPECT_TRUE(fs::exists(Remote("a.bin")));
}

TEST_P(HostCommands, BatchRunsOnOneConnectionAndStopsAtTheFirstFailure)
{
    WriteFile(Local("local name.txt"), "batch text");
    const std::string script = "# a comment, then a blank line\n"
                               "\n"
                               "mkdir \"two words\"\n"
                               "put 'local name.txt' \"two words/remote name.txt\"\n"
                               "ls \"two words\"\n"
                               "mv \"two words/remote name.txt\" \"two words/renamed.txt\"\n"
                               "get \"two words/renamed.txt\" back.txt\n"
                               "pwd\n";
    TRun r = Run({}, {"batch"}, script);
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_NE(r.Out.find("\tremote name.txt\n"), std::string::npos) << r;
    const std::string home = peer_->RemotePath() + "\n";
    EXPECT_TRUE(r.Out.size() >= home.size() && r.Out.substr(r.Out.size() - home.size()) == home) << r;
    EXPECT_EQ(ReadFile(Remote("two words/renamed.txt")), "batch text");
    EXPECT_EQ(ReadFile(Local("back.txt")), "batch text");

    r = Run({}, {"batch"}, "rm nothere.bin\nmkdir after\n");
    EXPECT_EQ(r.Status, 1) << r;
    EXPECT_TRUE(r.Err.starts_with("error: 116 550")) << r;
    EXPECT_FALSE(fs::exists(Remote("after")));

    // A malformed line is refused before anything is sent for it.
    r = Run({}, {"batch"}, "mkdir first\nget \"unterminated\n");
    EXPECT_EQ(r.Status, 2) << r;
    EXPECT_NE(r.Err.find("line 2"), std::string::npos) << r;
    EXPECT_TRUE(fs::exists(Remote("first")));
}

// A size asked in one folder says nothing of the file of that name in another.
TEST_P(HostCommands, ASizeAskedElsewhereDoesNotLimitADownload)
{
    for (const char* dir : {"a", "b"}) {
        fs::create_directory(Remote(dir));
        Serve(Remote(dir));
    }
    WriteServedFile(Remote("a") / "f", "abc");
    WriteServedFile(Remote("b") / "f", "abcdef");
    const TRun r = Run({}, {"batch"}, "quote SIZE f\nquote CWD " + peer_->RemotePath("/b") + "\nget f\n", "/a");
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_TRUE(r.Out.starts_with("213 3")) << r;
    EXPECT_EQ(ReadFile(Local("f")), "abcdef");
}

TEST_P(HostCommands, ResumeContinuesPartialTransfers)
{
    const std::string full = Pattern(300000, 11);
    WriteServedFile(Remote("big.bin"), full);
    const std::string inner = ReadFile(Remote("sub/inner.txt"));
    struct TGet {
        std::vector<std::string> Command;
        std::string Local;
        std::string Whole;
        std::size_t Have;
    };
    const std::vector<TGet> gets = {
        {{"get", "big.bin"}, "big.bin", full, 100000},
        {{"get", "big.bin", "other.bin"}, "other.bin", full, 123457},
        {{"get", "sub/inner.txt"}, "inner.txt", inner, 5},
    };
    for (const TGet& get : gets) {
        SCOPED_TRACE(get.Local);
        WriteFile(Local(get.Local), get.Whole.substr(0, get.Have));
        const TRun r = Run({"--resume"}, get.Command);
        ASSERT_EQ(r.Status, 0) << r;
        EXPECT_EQ(ReadFile(Local(get.Local)), get.Whole);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(local_.Path()), fs::directory_iterator()), 3);

    const std::string upload = Pattern(200000, 5);
    WriteFile(Local("up.bin"), upload);
    WriteServedFile(Remote("up.bin"), upload.substr(0, 80000));
    TRun r = Run({"--resume"}, {"put", "up.bin"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(Remote("up.bin")), upload);

    // Nothing there yet: the whole file.
    r = Run({"--resume"}, {"put", "up.bin", "fresh.bin"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(Remote("fresh.bin")), upload);
    // A local file no larger than nothing: the whole remote file.
    r = Run({"--resume"}, {"get", "big.bin", "new.bin"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(Local("new.bin")), full);
}

// Latin-1 names, which are no UTF-8, reach the server as their bytes through every command and a
// walk, land on the local disk as their bytes, and are printed with those bytes escaped.
TEST_P(HostCommands, NamesThatAreNoUtf8KeepTheirBytes)
{
    const std::string cafe = "caf\xE9.txt", naive = "na\xEFve.bin", resume = "r\xE9sum\xE9.txt";
    const std::string folder = "d\xE9j\xE0", inner = "\xFF.bin";
    WriteServedFile(Remote(cafe), "coffee");
    fs::create_directory(Remote(folder));
    Serve(Remote(folder));
    WriteServedFile(Remote(folder) / inner, "inner");

    TRun r = Run({}, {"ls"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_NE(r.Out.find("\tcaf\\xE9.txt\n"), std::string::npos) << r;
    EXPECT_NE(r.Out.find("\td\\xE9j\\xE0\n"), std::string::npos) << r;

    r = Run({}, {"get", cafe});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(Local(cafe)), "coffee");
    EXPECT_NE(r.Err.find("caf\\xE9.txt"), std::string::npos) << r;

    WriteFile(Local(naive), "plain");
    r = Run({}, {"put", naive});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(Remote(naive)), "plain");

    r = Run({}, {"mv", cafe, resume});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_FALSE(fs::exists(Remote(cafe)));
    EXPECT_EQ(ReadFile(Remote(resume)), "coffee");

    r = Run({}, {"get", "-r", folder, "tree"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(Local("tree") / folder / inner), "inner");
    EXPECT_NE(r.Out.find("d\\xE9j\\xE0/\\xFF.bin\n"), std::string::npos) << r;

    r = Run({}, {"put", "-r", (Local("tree") / folder).string(), "up"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(Remote("up") / folder / inner), "inner");
}

TEST_P(HostCommands, TransferTypeIsImageUnlessAsciiIsAsked)
{
    WriteServedFile(Remote("text.txt"), "one\ntwo\n");
    TRun r = Run({"--log"}, {"get", "text.txt", "image.txt"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_NE(r.Err.find("> TYPE I"), std::string::npos) << r;
    EXPECT_EQ(ReadFile(Local("image.txt")), "one\ntwo\n");
    r = Run({"--ascii", "--log"}, {"get", "text.txt", "ascii.txt"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_NE(r.Err.find("> TYPE A"), std::string::npos) << r;
    EXPECT_EQ(r.Err.find("> TYPE I"), std::string::npos) << r;
}

INSTANTIATE_TEST_SUITE_P(Peers, HostCommands, testing::ValuesIn(HostModes), ModeName);

// --- logins, log, proxies: pyftpdlib ---

class HostLogin : public testing::Test {
protected:
    HostLogin() : server_(Options()) {}
    static PyFtpdServer::Options Options()
    {
        PyFtpdServer::Options options;
        options.users = {{"us er", "p@ss:w/rd"}};
        options.anonymous = false;
        return options;
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
    TRun Run(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        TRunOptions run;
        run.Env = env;
        return RunProgram(Program, args, local_.Path(), run);
    }

    PyFtpdServer server_;
    TempFolder local_;
};

TEST_F(HostLogin, UserAndPasswordComeFromTheUrlOrTheEnvironment)
{
    struct TCase {
        const char* What;
        std::string Url;
        std::string EnvPassword;
        int Status;
        std::string ErrStart;
    };
    const std::vector<TCase> cases = {
        {"percent-decoded user and password", "ftp://us%20er:p%40ss%3Aw%2Frd@" + Address(), "", 0, ""},
        {"password from the environment", "ftp://us%20er@" + Address(), "p@ss:w/rd", 0, ""},
        {"the URL's password wins", "ftp://us%20er:p%40ss%3Aw%2Frd@" + Address(), "wrong", 0, ""},
        {"a refused password", "ftp://us%20er:wrong@" + Address(), "", 1, "error: 133 530"},
        {"no anonymous login here", "ftp://" + Address(), "", 1, "error: 133 530"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TRun r = Run({c.Url, "pwd"}, {{"VEKFTP_PASSWORD", c.EnvPassword}});
        EXPECT_EQ(r.Status, c.Status) << r;
        if (c.Status == 0) {
            EXPECT_EQ(r.Out, "/\n") << r;
        } else {
            EXPECT_TRUE(r.Err.starts_with(c.ErrStart)) << r;
        }
    }
}

TEST_F(HostLogin, TheLogShowsTheDialogueWithoutThePassword)
{
    const TRun r = Run({"--log", "ftp://us%20er:p%40ss%3Aw%2Frd@" + Address(), "pwd"});
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_NE(r.Err.find("< 220"), std::string::npos) << r;
    EXPECT_NE(r.Err.find("> USER us er"), std::string::npos) << r;
    EXPECT_NE(r.Err.find("> PASS ****"), std::string::npos) << r;
    EXPECT_EQ(r.Err.find("p@ss"), std::string::npos) << r;
    // Without --log nothing of the dialogue shows.
    const TRun quiet = Run({"-q", "ftp://us%20er:p%40ss%3Aw%2Frd@" + Address(), "pwd"});
    ASSERT_EQ(quiet.Status, 0) << quiet;
    EXPECT_EQ(quiet.Err, "") << quiet;
}

TEST_F(HostLogin, NoServerListeningIsAConnectFailure)
{
    const TRun r = Run({"--timeout", "5000", "ftp://127.0.0.1:" + std::to_string(PickFreePort()), "pwd"});
    EXPECT_EQ(r.Status, 1) << r;
    EXPECT_EQ(r.Err, "error: 110 Connection refused.\n") << r;
}

TEST_F(HostLogin, ThroughASocks5ProxyWithAuthentication)
{
    MicrosocksServer socks("proxyuser", "proxypass");
    WriteServedFile(fs::path(server_.Root()) / "via.txt", "through the proxy");
    const std::string url = "ftp://us%20er:p%40ss%3Aw%2Frd@" + Address();
    const std::vector<std::string> proxy = {
        "--socks",      "5",         "--socks-host", "127.0.0.1:" + std::to_string(socks.Port()),
        "--socks-user", "proxyuser", "--socks-pass", "proxypass"};
    std::vector<std::string> args = proxy;
    args.insert(args.end(), {url, "get", "via.txt"});
    TRun r = Run(args);
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(local_ / "via.txt"), "through the proxy");

    args = proxy;
    args[7] = "wrong";
    args.insert(args.end(), {url, "pwd"});
    r = Run(args);
    EXPECT_EQ(r.Status, 1) << r;
    EXPECT_TRUE(r.Err.starts_with("error: 110")) << r;
}

// --- finding the library ---

TEST_F(HostLogin, TheLibraryIsFoundWhereAHostLooksForIt)
{
    const std::string url = "ftp://us%20er:p%40ss%3Aw%2Frd@" + Address();
    TempFolder emptyRegistry;
    TempFolder registry;
    ASSERT_TRUE(
        TRegistry(registry.Path())
            .WriteValue("CLSID\\" + GUIDToString(CLSID_VekFTPBase) + "\\InprocServer32", "", EngineLibrary.string()));

    TempFolder alone; // the program with no library beside it
    fs::create_directory(alone / "bin");
    fs::copy_file(Program, alone / "bin" / "vekftp");
    TempFolder installed; // bin/vekftp and lib/libvekftpengine.so
    fs::create_directory(installed / "bin");
    fs::create_directory(installed / "lib");
    fs::copy_file(Program, installed / "bin" / "vekftp");
    fs::copy_file(EngineLibrary, installed / "lib" / "libvekftpengine.so");

    struct TCase {
        const char* What;
        fs::path Program;
        std::vector<std::string> Options;
        fs::path Registry;
        int Status;
        std::vector<std::string> ErrHas;
    };
    const std::vector<TCase> cases = {
        {"next to the program", Program, {}, emptyRegistry.Path(), 0, {}},
        {"install layout", installed / "bin" / "vekftp", {}, emptyRegistry.Path(), 0, {}},
        {"registry", alone / "bin" / "vekftp", {}, registry.Path(), 0, {}},
        {"explicit path", alone / "bin" / "vekftp", {"--library", EngineLibrary.string()}, emptyRegistry.Path(), 0, {}},
        {"explicit path missing",
         Program,
         {"--library", "/nonexistent/libengine.so"},
         registry.Path(),
         1,
         {"error: cannot load the engine library", "/nonexistent/libengine.so", "no such file"}},
        {"explicit path not a library",
         Program,
         {"--library", Program.string()},
         registry.Path(),
         1,
         {"error: cannot load the engine library", Program.string()}},
        {"nowhere",
         alone / "bin" / "vekftp",
         {},
         emptyRegistry.Path(),
         1,
         {"next to the program", "install layout", "registry", "not registered"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<std::string> args = c.Options;
        args.insert(args.end(), {url, "pwd"});
        TRunOptions run;
        run.Env = {{"VEKFTP_REGISTRY", c.Registry.string()}};
        const TRun r = RunProgram(c.Program, args, local_.Path(), run);
        EXPECT_EQ(r.Status, c.Status) << r;
        if (c.Status == 0) {
            EXPECT_EQ(r.Out, "/\n") << r;
        }
        for (const auto& text : c.ErrHas)
            EXPECT_NE(r.Err.find(text), std::string::npos) << text << "\n" << r;
    }
}

// --- against the scripted server: stalls, faults and hostile text ---

class HostScripted : public testing::Test {
protected:
    static void ScriptLogin(ScriptedFtpServer& server)
    {
        server.OnConnect().Reply("220 Ready");
        server.On("USER user").Reply("331 Password required");
        server.On("PASS secret").Reply("230 Logged in");
        server.On("FEAT").Reply("500 Unknown");
        server.On("TYPE I").Reply("200 Type set");
    }

    // vekftp options URL command... against server.
    TRun Run(const ScriptedFtpServer& server, const std::vector<std::string>& options,
             const std::vector<std::string>& command)
    {
        std::vector<std::string> args = options;
        args.push_back("ftp://user:secret@127.0.0.1:" + std::to_string(server.Port()));
        args.insert(args.end(), command.begin(), command.end());
        return RunProgram(Program, args, local_.Path());
    }

    std::ptrdiff_t LocalEntries() const
    {
        return std::distance(fs::directory_iterator(local_.Path()), fs::directory_iterator());
    }

    TempFolder local_;
};

// --timeout bounds the connect, every reply and every data wait: each stall ends in a failure
// within a few seconds, long before the server would go on.
TEST_F(HostScripted, TimeoutBoundsEveryWait)
{
    constexpr int StallMs = 20000;
    struct TCase {
        const char* What;
        std::function<void(ScriptedFtpServer&)> Script;
        std::vector<std::string> Command;
        std::string ErrStart;
    };
    const std::vector<TCase> cases = {
        {"greeting",
         [](ScriptedFtpServer& s) { s.OnConnect().Stall(StallMs).Reply("220 Ready"); },
         {"pwd"},
         "error: 110"},
        {"reply",
         [](ScriptedFtpServer& s) {
             ScriptLogin(s);
             s.On("PWD").Stall(StallMs).Reply("257 \"/\"");
         },
         {"pwd"},
         "error: 112"},
        {"data after 150",
         [](ScriptedFtpServer& s) {
             ScriptLogin(s);
             s.On("PASV").Passive();
             s.On("RETR a.bin").Reply("150 Opening").SendData("abc", 1, StallMs).Reply("226 Done");
         },
         {"get", "a.bin"},
         "error: 118"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        ScriptedFtpServer server;
        c.Script(server);
        const auto started = std::chrono::steady_clock::now();
        const TRun r = Run(server, {"-q", "--timeout", "1000"}, c.Command);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(r.Status, 1) << r;
        EXPECT_TRUE(r.Err.starts_with(c.ErrStart)) << r;
        EXPECT_LT(took, std::chrono::seconds(8)) << r;
    }
}

// Ctrl-C, SIGTERM and SIGHUP cancel the running operation at whatever stage it waits, with the
// default time-outs: the program ends within a few seconds of the signal, says so, and a cancelled
// --overwrite leaves the old file and nothing beside it.
TEST_F(HostScripted, ASignalCancelsEveryStagePromptly)
{
    constexpr int StallMs = 20000;
    WriteFile(local_ / "a.bin", "good copy");
    struct TCase {
        const char* What;
        std::function<void(ScriptedFtpServer&)> Script;
        std::vector<std::string> Command;
        int Signal;
        int Status;
    };
    const std::vector<TCase> cases = {
        {"greeting never sent", [](ScriptedFtpServer& s) { s.OnConnect().Stall(StallMs); }, {"pwd"}, SIGINT, 130},
        {"a reply wait",
         [](ScriptedFtpServer& s) {
             ScriptLogin(s);
             s.On("PWD").Stall(StallMs);
         },
         {"pwd"},
         SIGTERM,
         143},
        {"a stalled RETR over an old file",
         [](ScriptedFtpServer& s) {
             ScriptLogin(s);
             s.On("PASV").Passive();
             s.On("RETR a.bin").Reply("150 Opening").SendData("new", 1, StallMs);
         },
         {"get", "--overwrite", "a.bin"},
         SIGTERM,
         143},
        {"a stalled LIST",
         [](ScriptedFtpServer& s) {
             ScriptLogin(s);
             s.On("TYPE A").Reply("200 Type set");
             s.On("PASV").Passive();
             s.On("LIST").Reply("150 Listing").OpenData().Stall(StallMs);
         },
         {"ls"},
         SIGHUP,
         129},
        {"data trickling over an old file",
         [](ScriptedFtpServer& s) {
             ScriptLogin(s);
             s.On("PASV").Passive();
             s.On("RETR a.bin").Reply("150 Opening").SendData(std::string(600, 'x'), 1, 100).Reply("226 Done");
         },
         {"get", "--overwrite", "a.bin"},
         SIGINT,
         130},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        ScriptedFtpServer server;
        c.Script(server);
        std::vector<std::string> args = {"ftp://user:secret@127.0.0.1:" + std::to_string(server.Port())};
        args.insert(args.end(), c.Command.begin(), c.Command.end());
        TRunOptions run;
        run.InterruptAfterMs = 1500;
        run.InterruptSignal = c.Signal;
        const TRun r = RunProgram(Program, args, local_.Path(), run);
        EXPECT_EQ(r.Status, c.Status) << r;
        EXPECT_LT(r.ElapsedMs - r.InterruptedAfterMs, 3000) << r;
        EXPECT_NE(r.Err.find("cancelling..."), std::string::npos) << r;
        EXPECT_TRUE(r.Err.ends_with("vekftp: cancelled\n")) << r;
        EXPECT_EQ(ReadFile(local_ / "a.bin"), "good copy");
        EXPECT_EQ(LocalEntries(), 1);
    }
}

// A download that fails leaves the good copy that --overwrite would replace as it was. Nothing is
// left beside it.
TEST_F(HostScripted, AFailedGetLeavesTheLocalFileAsItWas)
{
    WriteFile(local_ / "a.bin", "good copy");
    {
        ScriptedFtpServer server;
        ScriptLogin(server);
        server.On("PASV").Passive();
        server.On("RETR a.bin").Reply("150 Opening").SendData("half").Reply("426 Connection lost");
        const TRun r = Run(server, {"-q", "--overwrite"}, {"get", "a.bin"});
        EXPECT_EQ(r.Status, 1) << r;
        EXPECT_TRUE(r.Err.starts_with("error: 118")) << r;
        EXPECT_EQ(ReadFile(local_ / "a.bin"), "good copy");
        EXPECT_EQ(LocalEntries(), 1);
    }
    // One that succeeds replaces the file, with its permissions.
    fs::permissions(local_ / "a.bin", fs::perms(0640));
    ScriptedFtpServer server;
    ScriptLogin(server);
    server.On("PASV").Passive();
    server.On("RETR a.bin").Reply("150 Opening").SendData("new copy").Reply("226 Done");
    const TRun r = Run(server, {"-q", "--overwrite"}, {"get", "a.bin"});
    EXPECT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(local_ / "a.bin"), "new copy");
    EXPECT_EQ(fs::status(local_ / "a.bin").permissions() & fs::perms::mask, fs::perms(0640));
    EXPECT_EQ(LocalEntries(), 1);
}

// get --resume asks the file's size, then lets the queue continue the file: the restart marker
// goes after PASV, right before RETR, and must be answered 350. A download the server does not
// continue where asked fails and leaves the partial file as it was, with nothing beside it; one
// that the server continued and that then broke off keeps what came.
TEST_F(HostScripted, AResumedGetContinuesOnlyWhereTheServerDoes)
{
    const std::string whole = "0123456789";
    struct TCase {
        const char* What;
        std::string RestReply; // to each REST 4
        std::string Data; // what RETR sends; its step is left out when RestReply refuses
        std::string Final;
        int Status;
        std::string Local; // the local file afterwards
    };
    const std::vector<TCase> cases = {
        {"continued", "350 Restarting at 4", "456789", "226 Done", 0, whole},
        {"restart ignored", "350 Restarting at 4", whole, "226 Done", 1, "0123"},
        {"restart refused", "554 Cannot restart", "", "", 1, "0123"},
        // What came after the honoured restart is the file's, kept for the next resume.
        {"short", "350 Restarting at 4", "45", "226 Done", 1, "012345"},
        {"connection lost", "350 Restarting at 4", "45", "426 Connection lost", 1, "012345"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile(local_ / "a.bin", "0123");
        ScriptedFtpServer server;
        ScriptLogin(server);
        server.On("REST 1").Reply("350 Restarting at 1");
        server.On("REST 0").Reply("350 Restarting at 0");
        server.On("PWD").Reply("257 \"/\"");
        server.On("SIZE /a.bin").Reply("213 10");
        // The queue check finds the file.
        server.On("TYPE A").Reply("200 Type set");
        server.On("PASV").Passive();
        server.On("LIST /a.bin")
            .Reply("150 Listing")
            .SendData("-rw-r--r-- 1 ftp ftp 10 Jan 10  2021 a.bin\r\n")
            .Reply("226 Done");
        server.On("TYPE I").Reply("200 Type set");
        server.On("TYPE I").Reply("200 Type set");
        // The item's own marker stands before PASV, where a server may clear it.
        server.On("REST 4").Reply(c.RestReply);
        server.On("PASV").Passive();
        server.On("REST 4").Reply(c.RestReply);
        if (c.RestReply.starts_with("350"))
            server.On("RETR /a.bin").Reply("150 Opening").SendData(c.Data).Reply(c.Final);
        const TRun r = Run(server, {"-q", "--resume"}, {"get", "a.bin"});
        EXPECT_EQ(r.Status, c.Status) << r;
        if (c.Status != 0) {
            EXPECT_TRUE(r.Err.starts_with("error: 118")) << r;
        }
        EXPECT_TRUE(server.WaitForScriptEnd()) << r;
        EXPECT_TRUE(server.Mismatches().empty()) << r;
        EXPECT_EQ(ReadFile(local_ / "a.bin"), c.Local);
        EXPECT_EQ(LocalEntries(), 1);
    }
}

// On a link that keeps breaking off, each get --resume keeps what came after the server's
// restart, so every attempt goes further, and the fourth brings the file whole; also from no local
// copy at all, under the remote name or another.
TEST(HostResume, EachBrokenResumeKeepsWhatCame)
{
    constexpr std::size_t piece = 40000;
    struct TCase {
        std::size_t Have;
        const char* Local;
    };
    for (const TCase c : {TCase{1000, "big.bin"}, TCase{0, "big.bin"}, TCase{0, "other.bin"}}) {
        SCOPED_TRACE(std::to_string(c.Have) + " " + c.Local);
        PyFtpdServer::Options options;
        options.droppedDownloads = 3;
        options.dropAfterBytes = static_cast<int>(piece);
        PyFtpdServer server(options);
        const std::string whole = Pattern(150000, 3);
        WriteServedFile(fs::path(server.Root()) / "big.bin", whole);
        TempFolder local;
        if (c.Have > 0)
            WriteFile(local.Path() / c.Local, whole.substr(0, c.Have));
        const std::string url = "ftp://" + server.Host() + ":" + std::to_string(server.Port()) + "/";
        for (std::size_t attempt = 1; attempt <= 4; ++attempt) {
            SCOPED_TRACE(attempt);
            const TRun r = RunProgram(Program, {"-q", "--resume", url, "get", "big.bin", c.Local}, local.Path(), {});
            const bool last = attempt == 4;
            EXPECT_EQ(r.Status, last ? 0 : 1) << r;
            const std::string got = ReadFile(local.Path() / c.Local);
            EXPECT_EQ(got.size(), last ? whole.size() : c.Have + attempt * piece);
            EXPECT_TRUE(got == whole.substr(0, got.size())) << "the kept bytes differ from the file's";
        }
    }
}

// A resume from no local copy that receives nothing leaves no file behind.
TEST(HostResume, AResumeFromNothingThatGetsNothingLeavesNoFile)
{
    PyFtpdServer server;
    TempFolder local;
    const std::string url = "ftp://" + server.Host() + ":" + std::to_string(server.Port()) + "/";
    const TRun r = RunProgram(Program, {"-q", "--resume", url, "get", "missing.bin", "here.bin"}, local.Path(), {});
    EXPECT_EQ(r.Status, 1) << r;
    EXPECT_FALSE(fs::exists(fs::symlink_status(local.Path() / "here.bin")));
}

// put of a folder, FIFO, socket, device or unreadable file fails before any transfer command:
// the remote file is not touched.
TEST_F(HostScripted, PutOfAnOddLocalSourceSendsNothing)
{
    for (const auto& odd : OddLocalFiles()) {
        SCOPED_TRACE(odd.What);
        odd.Make(local_ / odd.What);
        ScriptedFtpServer server;
        ScriptLogin(server);
        const TRun r = Run(server, {"-q"}, {"put", odd.What, "keep.txt"});
        EXPECT_EQ(r.Status, 1) << r;
        EXPECT_TRUE(r.Err.starts_with("error: 120")) << r;
        for (const auto& line : server.Received())
            EXPECT_TRUE(line.rfind("STOR", 0) != 0 && line.rfind("APPE", 0) != 0 && line != "PASV") << line;
    }
}

// Names, replies and the log come from the server: their control characters are shown escaped,
// so that they cannot drive the terminal.
TEST_F(HostScripted, ServerTextIsPrintedWithItsControlsEscaped)
{
    const std::string evil = "a\x1B]0;owned\x07"
                             "b\x9B";
    const std::string shown = "a\\x1B]0;owned\\x07b\\x9B";
    struct TCase {
        const char* What;
        std::function<void(ScriptedFtpServer&)> Script;
        std::vector<std::string> Command;
        int Status;
        std::string Out;
        std::string ErrStart;
    };
    const std::vector<TCase> cases = {
        {"ls",
         [&](ScriptedFtpServer& s) {
             s.On("TYPE A").Reply("200 Type set");
             s.On("PASV").Passive();
             s.On("LIST")
                 .Reply("150 Listing")
                 .SendData("-rw-r--r-- 1 ftp ftp 5 Jan 10  2021 " + evil + "\r\n")
                 .Reply("226 Done");
             s.On("TYPE I").Reply("200 Type set");
         },
         {"ls"},
         0,
         "file\t5\t2021-01-10 00:00:00\t" + shown + "\n",
         ""},
        // The folder crosses the interface as wide text, the byte that is no UTF-8 with it.
        {"pwd",
         [&](ScriptedFtpServer& s) { s.On("PWD").Reply("257 \"/" + evil + "\""); },
         {"pwd"},
         0,
         "/" + shown + "\n",
         ""},
        {"quote",
         [&](ScriptedFtpServer& s) { s.On("NOOP").Reply("200 " + evil); },
         {"quote", "NOOP"},
         0,
         "200 " + shown + "\n",
         ""},
        {"a refusal",
         [&](ScriptedFtpServer& s) { s.On("DELE x").Reply("550 " + evil); },
         {"rm", "x"},
         1,
         "",
         "error: 116 550 " + shown + "\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        ScriptedFtpServer server;
        ScriptLogin(server);
        c.Script(server);
        const TRun r = Run(server, {"-q"}, c.Command);
        EXPECT_EQ(r.Status, c.Status) << r;
        EXPECT_EQ(r.Out, c.Out) << r;
        EXPECT_TRUE(r.Err.starts_with(c.ErrStart)) << r;
        EXPECT_EQ(r.Err.find('\x1B'), std::string::npos) << r;
    }
    // The protocol log shows the reply escaped too.
    ScriptedFtpServer server;
    ScriptLogin(server);
    server.On("NOOP").Reply("200 " + evil);
    const TRun r = Run(server, {"-q", "--log"}, {"quote", "NOOP"});
    EXPECT_EQ(r.Status, 0) << r;
    EXPECT_NE(r.Err.find("< 200 " + shown), std::string::npos) << r;
    EXPECT_EQ(r.Err.find('\x1B'), std::string::npos) << r;
}

// --- malformed command lines: refused with status 2 before anything is loaded or sent ---

TEST(HostUsage, MalformedCommandLinesAreRefused)
{
    TempFolder local;
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "missing server URL"},
        {{"http://127.0.0.1", "ls"}, "ftp://"},
        {{"ftp://127.0.0.1:99999", "ls"}, "invalid port"},
        {{"ftp://127.0.0.1:21x", "ls"}, "invalid port"},
        {{"ftp://:21", "ls"}, "missing host"},
        {{"ftp://::1", "ls"}, "brackets"},
        {{"ftp://%zz@127.0.0.1", "ls"}, "percent escape"},
        {{"ftp://127.0.0.1"}, "missing command"},
        {{"ftp://127.0.0.1", "frob"}, "unknown command 'frob'"},
        {{"ftp://127.0.0.1", "get"}, "wrong number of arguments"},
        {{"ftp://127.0.0.1", "mv", "a"}, "wrong number of arguments"},
        {{"ftp://127.0.0.1", "pwd", "extra"}, "wrong number of arguments"},
        {{"ftp://127.0.0.1", "chmod", "9x", "f"}, "invalid mode"},
        {{"ftp://127.0.0.1", "chmod", "77777", "f"}, "invalid mode"},
        {{"--socks", "6", "ftp://127.0.0.1", "ls"}, "SOCKS version"},
        {{"--socks", "5", "ftp://127.0.0.1", "ls"}, "--socks-host"},
        {{"--timeout", "-1", "ftp://127.0.0.1", "ls"}, "time-out"},
        {{"--frob", "ftp://127.0.0.1", "ls"}, "unknown option"},
        {{"ftp://[::1]:2121/", "ls"}, "IPv4 only"},
        {{"ftp://127.0.0.1", "fxp", "ftp://[::1]", "a", "b"}, "IPv4 only"},
        {{"ftp://127.0.0.1", "fxp", "http://x", "a", "b"}, "ftp://"},
        {{"ftp://127.0.0.1", "ls", "-r"}, "'-r' does not apply to 'ls'"},
        {{"ftp://127.0.0.1", "--no-recurse", "get", "a"}, "'--no-recurse' does not apply to 'get'"},
        {{"ftp://127.0.0.1", "get", "--skip-existing", "a"}, "needs -r"},
        {{"ftp://127.0.0.1", "get", "-r", "--resume", "--overwrite", "d"}, "exclude each other"},
        {{"ftp://127.0.0.1", "put", "-r", "--resume", "d"}, "cannot continue"},
        {{"ftp://127.0.0.1", "put", "-r", "--append", "d"}, "folder transfers"},
        {{"ftp://127.0.0.1", "find", "dir"}, "wrong number of arguments"},
        {{"ftp://127.0.0.1", "--", "pwd", "-r"}, "wrong number of arguments"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        // With a library that cannot load, only a refusal that comes before the loading says why.
        std::vector<std::string> withLibrary = {"--library", "/nonexistent/libengine.so"};
        withLibrary.insert(withLibrary.end(), args.begin(), args.end());
        const TRun r = RunProgram(Program, withLibrary, local.Path());
        EXPECT_EQ(r.Status, 2) << r;
        EXPECT_TRUE(r.Err.starts_with("vekftp: ")) << r;
        EXPECT_NE(r.Err.find(message), std::string::npos) << r;
    }
}

} // namespace
