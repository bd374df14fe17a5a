// The example host's folder walks against the scripted server, where a real server would not
// misbehave on cue: current-folder answers that cannot be trusted, folders that cannot be entered
// or read, dot entries anywhere, names that would leave the folder, and odd local trees (links
// planted in the target, links in an upload tree, an unreadable folder, a file that goes away).
// Each case checks every line printed and what is on disk.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ProgramRun.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

const fs::path Program = fs::path(VEKFTP_BINARY_DIR) / "vekftp";

// Each printed line against its pattern (fnmatch: "*" stands for a reason's wording or a path).
void ExpectLines(const std::string& out, std::vector<std::string> patterns, bool anyOrder = false)
{
    std::vector<std::string> lines = OutputLines(out);
    if (anyOrder) {
        std::sort(lines.begin(), lines.end());
        std::sort(patterns.begin(), patterns.end());
    }
    ASSERT_EQ(lines.size(), patterns.size()) << out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(fnmatch(patterns[i].c_str(), lines[i].c_str(), 0), 0) << patterns[i] << "\n" << lines[i];
}

const std::string Garbled = "no way to read this\r\n";

std::string Quoted(const std::string& dir)
{
    return "257 \"" + dir + "\" is current";
}

void Login(ScriptedFtpServer& s)
{
    s.OnConnect().Reply("220 Ready");
    s.On("USER user").Reply("331 Password required");
    s.On("PASS secret").Reply("230 Logged in");
    s.On("FEAT").Reply("500 Unknown");
    s.On("TYPE I").Reply("200 Type set");
}

// A listing of the current folder, in ASCII type between the image type of the transfers.
void Listing(ScriptedFtpServer& s, const std::string& lines)
{
    s.On("TYPE A").Reply("200 Type set");
    s.On("PASV").Passive();
    s.On("LIST").Reply("150 Listing").SendData(lines).Reply("226 Done");
    s.On("TYPE I").Reply("200 Type set");
}

void Enter(ScriptedFtpServer& s, const std::string& dir, const std::string& pwd, const std::string& lines)
{
    s.On("CWD " + dir).Reply("250 OK");
    s.On("PWD").Reply(pwd);
    Listing(s, lines);
}

void Retr(ScriptedFtpServer& s, const std::string& path, const std::string& bytes)
{
    s.On("TYPE I").Reply("200 Type set");
    s.On("PASV").Passive();
    s.On("RETR " + path).Reply("150 Opening").SendData(bytes).Reply("226 Done");
}

void Stor(ScriptedFtpServer& s, const std::string& path, int stallMs = 0)
{
    s.On("TYPE I").Reply("200 Type set");
    s.On("PASV").Passive();
    auto& step = s.On("STOR " + path);
    if (stallMs > 0)
        step.Stall(stallMs);
    step.Reply("150 Opening").ReceiveData().Reply("226 Done");
}

// The start of a folder download of /dir: the host's PWD, the check's CWD.
void StartGet(ScriptedFtpServer& s, const std::string& pwd = Quoted("/"))
{
    Login(s);
    s.On("PWD").Reply(pwd);
    s.On("CWD /dir").Reply("250 OK");
}

// The start of a folder upload of a local "up" into "/": the host's PWD, the check's listing of
// "/", the remote folder made, the walk entering it.
void StartPut(ScriptedFtpServer& s)
{
    Login(s);
    s.On("PWD").Reply(Quoted("/"));
    s.On("CWD /").Reply("250 OK");
    Listing(s, "");
    s.On("CWD /up").Reply("550 No such folder");
    s.On("CWD /").Reply("250 OK");
    s.On("CWD up").Reply("550 No such folder");
    s.On("MKD up").Reply("257 \"/up\" created");
    s.On("CWD up").Reply("250 OK");
    s.On("CWD /up").Reply("250 OK");
}

class HostWalks : public testing::Test {
protected:
    TRun Run(const ScriptedFtpServer& server, const std::vector<std::string>& command,
             const std::vector<std::string>& before = {})
    {
        std::vector<std::string> args = before;
        args.push_back(Program.string());
        args.push_back("ftp://user:secret@127.0.0.1:" + std::to_string(server.Port()));
        args.insert(args.end(), command.begin(), command.end());
        const fs::path program = args.front();
        args.erase(args.begin());
        return RunProgram(program, args, local_.Path());
    }

    // The names of a local folder in the order the system enumerates them, as the walk meets them.
    static std::vector<std::string> InWalkOrder(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path Local(const std::string& name) const { return local_.Path() / name; }

    TempFolder local_;
};

// The server misbehaves; the lines say what happened to each entry, and the files are right.
TEST_F(HostWalks, RemoteWalksTellTheTruth)
{
    struct TCase {
        const char* What;
        std::vector<std::string> Command;
        std::function<void(ScriptedFtpServer&)> Script;
        int Status;
        std::vector<std::string> Out;
        std::string ErrHas;
        std::vector<std::pair<std::string, std::string>> Files; // local path, bytes
    };
    const std::vector<TCase> cases = {
        // The files are fetched by the walked path, never from the root the answer cannot name.
        {"a PWD answer without quotes",
         {"get", "-r", "/dir", "out"},
         [](ScriptedFtpServer& s) {
             StartGet(s, "257 Current directory is /");
             Enter(s, "/dir", "257 /dir is current", ListedFileLine("a.txt", 5));
             Retr(s, "/dir/a.txt", "aaaaa");
             s.On("CWD ..").Reply("250 OK");
         },
         0,
         {"ok\t/dir/a.txt"},
         "1 file, 0 folders, 5 bytes",
         {{"out/dir/a.txt", "aaaaa"}}},
        // Every sub-folder looks like one entered before: each fails aloud.
        {"a PWD that always answers the same",
         {"get", "-r", "/dir", "out"},
         [](ScriptedFtpServer& s) {
             StartGet(s);
             Enter(s, "/dir", Quoted("/"), ListedFileLine("a.txt", 1) + ListedDirLine("sub"));
             s.On("CWD /dir/sub").Reply("250 OK");
             s.On("PWD").Reply(Quoted("/"));
             s.On("CWD /dir").Reply("250 OK");
             Retr(s, "/dir/a.txt", "a");
             s.On("CWD ..").Reply("250 OK");
         },
         1,
         {"failed\t/dir/sub/\tfolder reached before, not walked again", "ok\t/dir/a.txt"},
         "error: 132 1 folder failed",
         {{"out/dir/a.txt", "a"}}},
        {"CWD 550 on a sub-folder",
         {"get", "-r", "/dir", "out"},
         [](ScriptedFtpServer& s) {
             StartGet(s);
             Enter(s, "/dir", Quoted("/dir"),
                   ListedFileLine("a.txt", 1) + ListedDirLine("locked") + ListedFileLine("z.txt", 1));
             Retr(s, "/dir/z.txt", "z");
             s.On("CWD /dir/locked").Reply("550 Permission denied");
             s.On("CWD /dir").Reply("250 OK");
             Retr(s, "/dir/a.txt", "a");
             s.On("CWD ..").Reply("250 OK");
         },
         1,
         {"ok\t/dir/z.txt", "failed\t/dir/locked/\t550*Permission denied*", "ok\t/dir/a.txt"},
         "error: 132 1 folder failed",
         {{"out/dir/a.txt", "a"}, {"out/dir/z.txt", "z"}}},
        // As "ls -la" sorts in the C locale.
        {"dot entries in the middle",
         {"get", "-r", "/dir", "out"},
         [](ScriptedFtpServer& s) {
             StartGet(s);
             Enter(s, "/dir", Quoted("/dir"),
                   ListedFileLine("#first.txt", 1) + ListedDirLine(".") + ListedDirLine("..") +
                       ListedFileLine("b.txt", 1));
             Retr(s, "/dir/b.txt", "b");
             Retr(s, "/dir/#first.txt", "f");
             s.On("CWD ..").Reply("250 OK");
         },
         0,
         {"ok\t/dir/b.txt", "ok\t/dir/#first.txt"},
         "2 files, 0 folders, 2 bytes",
         {{"out/dir/#first.txt", "f"}, {"out/dir/b.txt", "b"}}},
        {"dot entries at the end",
         {"get", "-r", "/dir", "out"},
         [](ScriptedFtpServer& s) {
             StartGet(s);
             Enter(s, "/dir", Quoted("/dir"), ListedFileLine("a.txt", 1) + ListedDirLine(".") + ListedDirLine(".."));
             Retr(s, "/dir/a.txt", "a");
             s.On("CWD ..").Reply("250 OK");
         },
         0,
         {"ok\t/dir/a.txt"},
         "",
         {{"out/dir/a.txt", "a"}}},
        // Each has its own line: the one that arrived is ok, the others name themselves.
        {"unsafe names",
         {"get", "-r", "/dir", "out"},
         [](ScriptedFtpServer& s) {
             StartGet(s);
             Enter(s, "/dir", Quoted("/dir"),
                   ListedFileLine("../x", 1) + ListedFileLine("good.txt", 4) + ListedFileLine("sub/../../y", 1));
             Retr(s, "/dir/good.txt", "good");
             s.On("CWD ..").Reply("250 OK");
         },
         1,
         {"failed\t/dir/sub/../../y\t*sub/../../y", "ok\t/dir/good.txt", "failed\t/dir/../x\t*../x"},
         "error: 132 2 of 3 files failed",
         {{"out/dir/good.txt", "good"}}},
        {"an unreadable listing",
         {"get", "-r", "/dir", "out"},
         [](ScriptedFtpServer& s) {
             StartGet(s);
             Enter(s, "/dir", Quoted("/dir"), ListedFileLine("a.txt", 1) + ListedDirLine("sub"));
             Enter(s, "/dir/sub", Quoted("/dir/sub"), Garbled);
             s.On("CWD /dir").Reply("250 OK");
             Retr(s, "/dir/a.txt", "a");
             s.On("CWD ..").Reply("250 OK");
         },
         1,
         {"failed\t/dir/sub/\tlisting not understood", "ok\t/dir/a.txt"},
         "error: 132 1 folder failed",
         {{"out/dir/a.txt", "a"}}},
        {"find over an unreadable listing",
         {"find", "/dir", "*"},
         [](ScriptedFtpServer& s) {
             Login(s);
             s.On("PWD").Reply(Quoted("/"));
             Enter(s, "/dir", Quoted("/dir"), ListedFileLine("a.txt", 1) + ListedDirLine("sub"));
             Enter(s, "/dir/sub", Quoted("/dir/sub"), Garbled);
             s.On("CWD /dir").Reply("250 OK");
             s.On("CWD ..").Reply("250 OK");
         },
         1,
         {"failed\t/dir/sub/\tlisting not understood", "file\t*\t/dir/a.txt", "dir\t*\t/dir/sub"},
         "error: 129 1 entry failed",
         {}},
        // The report made so far is printed, with the folder that failed.
        {"tree over an unreadable listing",
         {"tree", "/dir"},
         [](ScriptedFtpServer& s) {
             Login(s);
             s.On("PWD").Reply(Quoted("/"));
             Enter(s, "/dir", Quoted("/dir"), ListedDirLine("sub") + ListedFileLine("a.txt", 1));
             Enter(s, "/dir/sub", Quoted("/dir/sub"), Garbled);
             s.On("CWD /dir").Reply("250 OK");
             s.On("CWD ..").Reply("250 OK");
         },
         1,
         {"failed\t/dir/sub/\tlisting not understood", "/dir", "\t<Dir>sub  *", "\ta.txt  1 bytes (1 bytes) *"},
         "error: 130 1 entry failed",
         {}},
        // Nothing is deleted in a folder whose listing nobody read.
        {"rm -r over an unreadable listing",
         {"rm", "-r", "/dir"},
         [](ScriptedFtpServer& s) {
             Login(s);
             s.On("PWD").Reply(Quoted("/"));
             Enter(s, "/dir", Quoted("/dir"), Garbled);
             s.On("CWD ..").Reply("250 OK");
         },
         1,
         {"failed\t/dir/\tlisting not understood"},
         "error: 128 1 entry failed",
         {}},
        // The reply reaches the line as the server wrote it, a "%" included.
        {"find with a sub-folder refused",
         {"find", "/dir", "*.txt"},
         [](ScriptedFtpServer& s) {
             Login(s);
             s.On("PWD").Reply(Quoted("/"));
             Enter(s, "/dir", Quoted("/dir"), ListedDirLine("sub") + ListedFileLine("a.txt", 1));
             s.On("CWD /dir/sub").Reply("550 No %s here, 100%");
             s.On("CWD ..").Reply("250 OK");
         },
         1,
         {"failed\t/dir/sub/\t550*No %s here, 100%*", "file\t*\t/dir/a.txt"},
         "error: 129 1 entry failed",
         {}},
        {"chmod -R over an unreadable listing",
         {"chmod", "-R", "700", "/dir"},
         [](ScriptedFtpServer& s) {
             Login(s);
             s.On("PWD").Reply(Quoted("/"));
             s.On("SITE CHMOD 700 /dir").Reply("200 OK");
             Enter(s, "/dir", Quoted("/dir"), ListedDirLine("sub") + ListedFileLine("f", 1));
             s.On("SITE CHMOD 700 f").Reply("200 OK");
             s.On("SITE CHMOD 700 sub").Reply("200 OK");
             Enter(s, "sub", Quoted("/dir/sub"), Garbled);
             s.On("CWD /dir").Reply("250 OK");
             s.On("CWD ..").Reply("250 OK");
         },
         1,
         {"changed\t/dir/", "changed\t/dir/f", "changed\t/dir/sub/", "failed\t/dir/sub/\tlisting not understood"},
         "error: 127 1 entry failed",
         {}},
        // The current folder cannot be read, so the path stays as given; the top folder is
        // removed by its own name from its parent.
        {"rm -r of a nested relative path",
         {"rm", "-r", "incoming/up"},
         [](ScriptedFtpServer& s) {
             Login(s);
             s.On("PWD").Reply("257 Current directory is /");
             Enter(s, "incoming/up", "257 Current directory is /incoming/up", ListedFileLine("f", 1));
             s.On("DELE f").Reply("250 Deleted");
             s.On("CWD ..").Reply("250 OK");
             s.On("RMD up").Reply("250 Removed");
         },
         0,
         {"deleted\tincoming/up/f", "removed\tincoming/up/"},
         "Deleted : 1 Files 1 Folders",
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(Local("out"));
        ScriptedFtpServer server;
        c.Script(server);
        const TRun r = Run(server, c.Command);
        EXPECT_EQ(r.Status, c.Status) << r;
        ExpectLines(r.Out, c.Out);
        EXPECT_NE(r.Err.find(c.ErrHas), std::string::npos) << r;
        EXPECT_TRUE(server.WaitForScriptEnd()) << r;
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
        for (const auto& [path, bytes] : c.Files)
            EXPECT_EQ(ReadFile(Local(path)), bytes) << path;
        // Nothing was written outside the target.
        for (const char* stray : {"x", "y", "out/x", "out/y"})
            EXPECT_FALSE(fs::exists(Local(stray))) << stray;
    }
}

// Below the target a download follows no link it did not make; the target itself may be one.
TEST_F(HostWalks, ADownloadWritesThroughNoPlantedLink)
{
    TempFolder elsewhere;
    fs::create_directories(Local("real/dir"));
    fs::create_directory_symlink(Local("real"), Local("out"));
    fs::create_directory_symlink(elsewhere.Path(), Local("real/dir/sub"));
    fs::create_symlink(elsewhere / "f.txt", Local("real/dir/f.txt"));
    ScriptedFtpServer server;
    StartGet(server);
    Enter(server, "/dir", Quoted("/dir"),
          ListedDirLine("sub") + ListedFileLine("f.txt", 3) + ListedFileLine("a.txt", 1));
    Retr(server, "/dir/a.txt", "a");
    server.On("CWD ..").Reply("250 OK");
    const TRun r = Run(server, {"get", "-r", "--overwrite", "/dir", "out"});
    EXPECT_EQ(r.Status, 1) << r;
    ExpectLines(r.Out, {"ok\t/dir/a.txt", "failed\t/dir/f.txt\tlocal */real/dir/f.txt is a symbolic link, not followed",
                        "failed\t/dir/sub/\tlocal */real/dir/sub is a symbolic link, not followed"});
    EXPECT_TRUE(server.WaitForScriptEnd()) << r;
    EXPECT_EQ(ReadFile(Local("real/dir/a.txt")), "a");
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

// An upload walk descends no link to a folder, so neither the parent nor the whole file system
// goes up, and a loop ends at once; a link to a file is sent as that file.
TEST_F(HostWalks, AnUploadDescendsNoLinkToAFolder)
{
    const fs::path up = Local("up");
    fs::create_directories(up);
    WriteFile(Local("secret.txt"), "not for the server");
    WriteFile(up / "a.txt", "a");
    fs::create_directory_symlink("..", up / "back");
    fs::create_directory_symlink(".", up / "self");
    fs::create_directory_symlink("/", up / "root");
    fs::create_symlink(Local("secret.txt"), up / "named.txt");
    ScriptedFtpServer server;
    StartPut(server);
    for (const std::string& name : InWalkOrder(up))
        if (name.ends_with(".txt"))
            Stor(server, "/up/" + name);
    server.On("CWD ..").Reply("250 OK");
    const TRun r = Run(server, {"put", "-r", "up", "/"});
    EXPECT_EQ(r.Status, 1) << r;
    const std::string at = up.string() + "/";
    ExpectLines(r.Out,
                {"ok\t" + at + "a.txt", "ok\t" + at + "named.txt",
                 "failed\t" + at + "back/\tsymbolic link to a folder, not followed",
                 "failed\t" + at + "self/\tsymbolic link to a folder, not followed",
                 "failed\t" + at + "root/\tsymbolic link to a folder, not followed"},
                true);
    EXPECT_NE(r.Err.find("error: 132 3 folders failed"), std::string::npos) << r;
    EXPECT_TRUE(server.WaitForScriptEnd()) << r;
    auto data = server.DataReceived();
    std::sort(data.begin(), data.end());
    EXPECT_EQ(data, (std::vector<std::string>{"a", "not for the server"}));
}

// The walk goes on past a local folder it cannot read (as a user who may not, since root may read
// anything), and a file that is gone by the time its turn comes has its own line.
TEST_F(HostWalks, AnUploadGoesOnPastWhatItCannotRead)
{
    const fs::path up = Local("up");
    fs::create_directories(up / "locked");
    WriteFile(up / "a.txt", "a");
    WriteFile(up / "z.txt", "z");
    WriteFile(up / "locked" / "b.txt", "b");
    const std::vector<std::string> order = InWalkOrder(up);
    const bool root = ::geteuid() == 0;
    std::vector<std::string> asNobody;
    if (root) {
        // A user other than the owner, as root reads every folder.
        fs::permissions(local_.Path(), fs::perms(0755));
        fs::permissions(up / "locked", fs::perms(0700));
        asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
        fs::permissions(up / "locked", fs::perms::none);
    }
    // The first file stalls on the server while the second one is deleted.
    std::string first, second;
    for (const std::string& name : order)
        if (name != "locked")
            (first.empty() ? first : second) = name;
    ScriptedFtpServer server;
    StartPut(server);
    Stor(server, "/up/" + first, 700);
    server.On("CWD ..").Reply("250 OK");
    std::thread remover([&] {
        for (int i = 0; i < 1000; ++i) {
            const auto received = server.Received();
            if (std::any_of(received.begin(), received.end(),
                            [](const std::string& l) { return l.starts_with("STOR"); })) {
                fs::remove(up / second);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const TRun r = Run(server, {"put", "-r", "up", "/"}, asNobody);
    remover.join();
    fs::permissions(up / "locked", fs::perms(0700));
    EXPECT_EQ(r.Status, 1) << r;
    const std::string at = up.string() + "/";
    ExpectLines(r.Out,
                {"ok\t" + at + first, "failed\t" + at + second + "\t*" + at + second + "*",
                 "failed\t" + at + "locked/\tCannot open local folder " + at + "locked*"},
                true);
    EXPECT_NE(r.Err.find("error: 132 1 of 2 files failed, 1 folder failed"), std::string::npos) << r;
    EXPECT_NE(r.Err.find("2 files, 1 folder, 1 bytes"), std::string::npos) << r;
    EXPECT_TRUE(server.WaitForScriptEnd()) << r;
    EXPECT_EQ(server.DataReceived(), std::vector<std::string>{first.substr(0, 1)});
}

// A download folder that cannot be made fails with the reason it could not be made (as a user who
// may not write there, since root may write anywhere).
TEST_F(HostWalks, ADownloadFolderThatCannotBeMadeSaysWhy)
{
    fs::create_directories(Local("ro"));
    std::vector<std::string> asNobody;
    if (::geteuid() == 0) {
        fs::permissions(local_.Path(), fs::perms(0755));
        asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    fs::permissions(Local("ro"), fs::perms(0555));
    ScriptedFtpServer server;
    StartGet(server);
    const TRun r = Run(server, {"get", "-r", "/dir", "ro"}, asNobody);
    fs::permissions(Local("ro"), fs::perms(0755));
    EXPECT_EQ(r.Status, 1) << r;
    ExpectLines(r.Out,
                {"failed\t/dir/\tCannot create local folder " + Local("ro/dir").string() + ": Permission denied"});
    EXPECT_TRUE(fs::is_empty(Local("ro")));
}

// An upload of a folder that cannot be read makes nothing on the server.
TEST_F(HostWalks, AnUnreadableUploadFolderMakesNothingOnTheServer)
{
    const fs::path up = Local("up");
    fs::create_directories(up);
    WriteFile(up / "a.txt", "a");
    std::vector<std::string> asNobody;
    if (::geteuid() == 0) {
        fs::permissions(local_.Path(), fs::perms(0755));
        fs::permissions(up, fs::perms(0700));
        asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
        fs::permissions(up, fs::perms::none);
    }
    ScriptedFtpServer server;
    Login(server);
    server.On("PWD").Reply(Quoted("/"));
    server.On("CWD /").Reply("250 OK");
    Listing(server, "");
    server.On("CWD /up").Reply("550 No such folder");
    const TRun r = Run(server, {"put", "-r", "up", "/"}, asNobody);
    fs::permissions(up, fs::perms(0700));
    EXPECT_EQ(r.Status, 1) << r;
    ExpectLines(r.Out, {"failed\t" + up.string() + "/\tCannot open local folder " + up.string() + "*"});
    const auto received = server.Received();
    EXPECT_TRUE(std::none_of(received.begin(), received.end(), [](const std::string& l) {
        return l.starts_with("MKD");
    })) << r;
}

} // namespace
