// Recursive permission change and delete over the scripted server: the wire order of the walks,
// the host callbacks beside it, refusals, folders that cannot be entered, the stop flag, and the
// guards against names and links that lead out of the walked tree.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <string>
#include <vector>

#include "engine/UCatch.h"
#include "engine/allvar.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include "support/ScriptedFtpServer.h"
#include "support/TestFormInt.h"
#include "support/TestHost.h"

using namespace vekftp;
using namespace vekftp::test;

namespace {

using Lines = std::vector<std::string>;

// Builds one line of a Unix-style listing. The size is fixed at 4096, which is why folders turn up
// with 4096 in the expected AddFoundItem calls. The default time carries no year, so a test that
// compares dates has to pass Dated instead.
std::string DirLine(const std::string& name, const std::string& when = "Jan 10 12:00")
{
    return "drwxr-xr-x   2 ftp ftp   4096 " + when + " " + name + "\r\n";
}

// The file counterpart of DirLine. The size is a parameter because the search and report tests
// compare it, as a plain number and as formatted text.
std::string FileLine(const std::string& name, int size = 10, const std::string& when = "Jan 10 12:00")
{
    return "-rw-r--r--   1 ftp ftp " + std::to_string(size) + " " + when + " " + name + "\r\n";
}

// Listed with a year, so the date is known: 3 February 2021, midnight.
const std::string Dated = "Feb  3  2021";

// The regional text of that date, as the engine writes it with the process's settings.
std::string DatedText()
{
    // Built at run time and not written as a literal, since the text depends on the regional
    // settings of the machine that runs the test.
    TDateTime date = 0;
    EXPECT_TRUE(TryMakeDate(2021, 2, 3, date));
    return DateTimeToStr(date, TFormatSettings::FromLocale(""));
}

// Where these two entries stand in a listing matters. The chmod and delete walks run from the last
// entry upwards and end when they meet the dots, so entries listed before them are not visited.
const std::string Dots = DirLine(".") + DirLine("..");

// Gives each test a connected engine, a scripted server and a recording form. A test queues the
// replies in the order the engine should ask for them, starts one operation through Run, then
// compares three records: the reports in host.Events(), the callbacks in form.Calls() and the
// commands in Sent().
class EngineTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An assertion and not an expectation: without a connection no later step means anything,
        // and a fatal failure here keeps the test body from running.
        ASSERT_TRUE(session.Connect());
        engine->SetPassive(true);
        // ASCII already: the listings need no TYPE changes around them.
        server.On("TYPE A").Reply("200 Type set");
        engine->SetTransferType(0);
        engine->SetFormInt(&form);
    }

    void TearDown() override
    {
        // The wait comes first so that the engine has finished talking to the server before the
        // mismatches are read. The message after << is evaluated only when the check fails, so
        // front() is not called on an empty list.
        EXPECT_TRUE(host.WaitIdle());
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    }

    // CWD dir answered, PWD naming pwd, then a listing of lines.
    void EnterAndList(const std::string& dir, const std::string& pwd, const std::string& lines)
    {
        // One folder costs four commands. The path in the PWD reply, not the argument of CWD, is
        // what the walks take as their position, so giving a pwd that differs from dir plays a
        // link that leads elsewhere.
        server.On("CWD " + dir).Reply("250 OK");
        server.On("PWD").Reply("257 \"" + pwd + "\" is current");
        server.On("PASV").Passive();
        server.On("LIST").Reply("150 Listing").SendData(lines).Reply("226 Done");
    }

    void Expect(const std::string& command, const std::string& reply) { server.On(command).Reply(reply); }

    // The commands after the login and the TYPE A of the set-up.
    Lines Sent() const
    {
        // The list covers the whole connection and is not emptied by host.Clear() or form.Clear().
        // A test that runs several operations sees the commands of all of them here.
        auto all = session.CommandsAfterLogin();
        // The first entry is the TYPE A sent during SetUp. The guard keeps erase away from an
        // empty list.
        if (!all.empty())
            all.erase(all.begin());
        return all;
    }

    void Run(const std::function<void()>& start)
    {
        // The start call returns before the work is done, so the records may be compared only
        // after the report has come. A failed ASSERT leaves this helper but not the calling test,
        // which goes on to its own checks.
        start();
        ASSERT_TRUE(host.WaitReport());
    }

    // Members are destroyed in reverse order, so being declared before the session makes the form
    // go last. The three references below the session bind to its parts and therefore have to
    // follow it.
    TTestFormInt form; // outlives the engine, which holds it
    TScriptedSession session{VEKFTP_ENGINE_LIBRARY};
    ScriptedFtpServer& server = session.server;
    TEnginePtr& engine = session.engine;
    TTestHost& host = session.host;
};

// The first SITE CHMOD decides whether there is a walk at all. The replies cover a 5xx refusal, an
// unknown command and a 3xx code. The last one shows that the reply has to be a success code: 200
// and 253 are accepted in the tests below, 350 is not.
TEST_F(EngineTree, ChmodTopRefusalFailsWithoutWalking)
{
    for (const std::string reply : {"550 Not permitted", "500 Unknown SITE command", "350 Odd"}) {
        Expect("SITE CHMOD 644 pub", reply);
        host.Clear();
        // The mode is a plain decimal int whose digits go into the command as they stand, so 644
        // must not be written as the octal 0644.
        Run([&] { engine->StartChmodTree(W("pub"), 644); });
        // The number in an event tells the operations apart: 127 comes from the permission change,
        // 128 from both kinds of delete, 129 from the search and 130 from the tree report.
        EXPECT_EQ(host.Events(), Lines{"Failed(127)"}) << reply;
        EXPECT_TRUE(engine->IsIdle());
    }
    // Round brackets on purpose: Lines(3, text) makes three copies of the text, one for each
    // refused attempt.
    EXPECT_EQ(Sent(), Lines(3, "SITE CHMOD 644 pub"));
    EXPECT_TRUE(form.Calls().empty());
}

TEST_F(EngineTree, ChmodWalksFromTheLastEntryAndEntersFolders)
{
    Expect("SITE CHMOD 755 pub", "200 SITE CHMOD command successful");
    EnterAndList("pub", "/pub", Dots + FileLine("a") + DirLine("b"));
    Expect("SITE CHMOD 755 b", "200 OK");
    EnterAndList("b", "/pub/b", FileLine("x"));
    Expect("SITE CHMOD 755 x", "550 Refused, not looked at");
    Expect("CWD ..", "250 OK");
    Expect("SITE CHMOD 755 a", "200 OK");
    Expect("CWD ..", "250 OK");
    Run([&] { engine->StartChmodTree(W("pub"), 755); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(127)"});
    EXPECT_EQ(Sent(), (Lines{"SITE CHMOD 755 pub", "CWD pub", "PWD", "PASV", "LIST", "SITE CHMOD 755 b", "CWD b", "PWD",
                             "PASV", "LIST", "SITE CHMOD 755 x", "CWD ..", "SITE CHMOD 755 a", "CWD .."}));
    // The folders are named by the walked path, not by the server's current-folder answer.
    const std::string counters = "ShowCounters(Changed : %d Files %d Folders,0)";
    EXPECT_EQ(form.Calls(), (Lines{
                                "NotifyRemoteChange(pub,)",
                                "ShowStatus(Chinging...%s,pub)",
                                "CountItem(0)",
                                "NotifyRemoteChange(pub/b,)",
                                "ShowStatus(Chinging...%s,pub/b)",
                                "CountItem(1)",
                                "NotifyRemoteChange(pub/b,x)",
                                counters,
                                "NotifyRemoteChange(pub/b,b)",
                                counters,
                                "ShowStatus(Chinging...%s,pub)",
                                "CountItem(1)",
                                "NotifyRemoteChange(pub,a)",
                                counters,
                                "NotifyRemoteChange(pub,pub)",
                            }));
}

TEST_F(EngineTree, ChmodSkipsDotsWhereverTheyStandAndFailsUnsafeNames)
{
    // "a" is listed before the dots and still reached. A name with a slash is not sent: it fails
    // with its own line (a folder's ends in "/"), and so does the operation.
    Expect("SITE CHMOD 644 pub", "253 Changed");
    EnterAndList("pub", "/pub", FileLine("a") + Dots + FileLine("x/../../etc") + DirLine("../up") + FileLine("b"));
    Expect("SITE CHMOD 644 b", "200 OK");
    Expect("SITE CHMOD 644 a", "200 OK");
    Expect("CWD ..", "250 OK");
    Run([&] { engine->StartChmodTree(W("pub"), 644); });
    EXPECT_EQ(host.Events(), Lines{"Failed(127)"});
    EXPECT_EQ(Sent(), (Lines{"SITE CHMOD 644 pub", "CWD pub", "PWD", "PASV", "LIST", "SITE CHMOD 644 b",
                             "SITE CHMOD 644 a", "CWD .."}));
    EXPECT_EQ(form.CallsStartingWith("ShowStatus(Failed"),
              (Lines{"ShowStatus(Failed...%s: unsafe name, not walked,pub/../up/)",
                     "ShowStatus(Failed...%s: unsafe name, not walked,pub/x/../../etc)"}));
}

// A folder that cannot be entered or listed fails alone with its own line: the walk goes on, and
// the operation fails once it has ended.
TEST_F(EngineTree, ChmodFailuresBelowTheTopFailTheOperation)
{
    struct Case {
        const char* what;
        std::function<void()> script;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"sub-folder refused",
         [&] {
             Expect("SITE CHMOD 700 top", "200 OK");
             EnterAndList("top", "/top", FileLine("a") + DirLine("locked"));
             Expect("SITE CHMOD 700 locked", "200 OK");
             Expect("CWD locked", "550 Permission denied");
             Expect("SITE CHMOD 700 a", "200 OK");
             Expect("CWD ..", "250 OK");
         },
         "ShowStatus(Failed...%s: 550:\"Permission denied\",top/locked/)"},
        {"listing refused",
         [&] {
             Expect("SITE CHMOD 700 top", "200 OK");
             Expect("CWD top", "250 OK");
             Expect("PWD", "257 \"/top\"");
             server.On("PASV").Passive();
             Expect("LIST", "550 No listing");
             Expect("CWD ..", "250 OK");
         },
         "ShowStatus(Failed...%s: 550:\"No listing\",top/)"},
    };
    for (const auto& c : cases) {
        c.script();
        host.Clear();
        form.Clear();
        Run([&] { engine->StartChmodTree(W("top"), 700); });
        EXPECT_EQ(host.Events(), Lines{"Failed(127)"}) << c.what;
        EXPECT_EQ(form.CallsStartingWith("ShowStatus(Failed"), Lines{c.line}) << c.what;
        EXPECT_TRUE(server.WaitForScriptEnd()) << c.what;
    }
}

TEST_F(EngineTree, ChmodEntersAFolderReachedAgainOnlyOnce)
{
    // "loop" leads back to /pub: the walk returns to where it came from, by its absolute path,
    // fails that folder with its own line, and goes on.
    Expect("SITE CHMOD 644 /pub", "200 OK");
    EnterAndList("/pub", "/pub", FileLine("a") + DirLine("loop"));
    Expect("SITE CHMOD 644 loop", "200 OK");
    Expect("CWD loop", "250 OK");
    Expect("PWD", "257 \"/pub\"");
    Expect("CWD /pub", "250 OK");
    Expect("SITE CHMOD 644 a", "200 OK");
    Expect("CWD ..", "250 OK");
    Run([&] { engine->StartChmodTree(W("/pub"), 644); });
    EXPECT_EQ(host.Events(), Lines{"Failed(127)"});
    EXPECT_EQ(Sent(), (Lines{"SITE CHMOD 644 /pub", "CWD /pub", "PWD", "PASV", "LIST", "SITE CHMOD 644 loop",
                             "CWD loop", "PWD", "CWD /pub", "SITE CHMOD 644 a", "CWD .."}));
    EXPECT_EQ(form.CallsStartingWith("ShowStatus(Failed"),
              Lines{"ShowStatus(Failed...%s: folder reached before, not walked again,/pub/loop/)"});
}

// The flag is set before the operations start, and starting one does not clear it, as the last
// GetStop check shows. Each walk still enters and lists its top folder, since the flag takes
// effect at the entries.
TEST_F(EngineTree, StopFlagEndsTheWalksAtTheirNextEntry)
{
    engine->SetStop(true);
    Expect("SITE CHMOD 644 pub", "200 OK");
    EnterAndList("pub", "/pub", FileLine("a"));
    Expect("CWD ..", "250 OK");
    Run([&] { engine->StartChmodTree(W("pub"), 644); });
    // Stopping is not a failure in itself: the top folder was changed, a was left alone, and the
    // report is still a success.
    EXPECT_EQ(host.Events(), Lines{"Succeeded(127)"});

    // The delete walk leaves the folder filled, so its removal fails.
    host.Clear();
    form.Clear();
    // RMD is sent even though the walk was cut short. The failure reported below comes from the
    // server's 550 and not from the flag.
    EnterAndList("pub", "/pub", FileLine("a") + FileLine("b"));
    Expect("CWD ..", "250 OK");
    Expect("RMD pub", "550 Directory not empty");
    Run([&] { engine->StartDeleteTree(W("pub")); });
    EXPECT_EQ(host.Events(), Lines{"Failed(128)"});
    EXPECT_TRUE(engine->GetStop());
    EXPECT_TRUE(form.CallsStartingWith("CountItem").empty());
}

// Deletes one file by a single DELE, without entering or listing a folder. It reports under the
// same number as the tree delete, and the file is counted only after the server has accepted the
// command.
TEST_F(EngineTree, CountedFileDelete)
{
    Expect("DELE gone.txt", "250 Deleted");
    Run([&] { engine->StartDeleteFileCounted(W("gone.txt")); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(128)"});
    EXPECT_EQ(form.Calls(), Lines{"CountItem(1)"});

    host.Clear();
    form.Clear();
    Expect("DELE missing.txt", "550 No such file");
    Run([&] { engine->StartDeleteFileCounted(W("missing.txt")); });
    EXPECT_EQ(host.Events(), Lines{"Failed(128)"});
    EXPECT_TRUE(form.Calls().empty());
}

TEST_F(EngineTree, DeleteTreeRemovesFilesThenFoldersBottomUp)
{
    EnterAndList("pub", "/pub", Dots + FileLine("f") + DirLine("d"));
    EnterAndList("d", "/pub/d", Dots + FileLine("g"));
    Expect("DELE g", "250 Deleted");
    Expect("CWD ..", "250 OK");
    Expect("RMD d", "250 Removed");
    Expect("DELE f", "250 Deleted");
    Expect("CWD ..", "250 OK");
    Expect("RMD pub", "250 Removed");
    Run([&] { engine->StartDeleteTree(W("pub")); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(128)"});
    EXPECT_EQ(Sent(), (Lines{"CWD pub", "PWD", "PASV", "LIST", "CWD d", "PWD", "PASV", "LIST", "DELE g", "CWD ..",
                             "RMD d", "DELE f", "CWD ..", "RMD pub"}));
    // The dots are skipped, so no entry ended the walks.
    const std::string counters = "ShowCounters(Deleted : %d Files %d Folders,0)";
    EXPECT_EQ(form.Calls(), (Lines{
                                "NotifyTreeDelete(pub,)",
                                "NotifyRemoteChange(pub,)",
                                "ShowStatus(Deleting...%s,pub)",
                                "NotifyTreeDelete(pub/d,)",
                                "NotifyRemoteChange(pub/d,)",
                                "ShowStatus(Deleting...%s,pub/d)",
                                "NotifyRemoteChange(pub/d,g)",
                                "CountItem(1)",
                                counters,
                                "CountItem(0)",
                                counters,
                                "NotifyRemoteChange(pub/d,d)",
                                "NotifyTreeDelete(pub/d,)",
                                "NotifyRemoteChange(pub,f)",
                                "CountItem(1)",
                                counters,
                                "CountItem(0)",
                                counters,
                                "NotifyRemoteChange(pub,pub)",
                                "NotifyTreeDelete(pub,)",
                            }));
}

TEST_F(EngineTree, DeleteTreeOfFoldersThatCannotBeOpened)
{
    struct Case {
        const char* what;
        std::function<void()> script;
        Lines sent;
        const char* report;
    };
    const std::vector<Case> cases = {
        // Nothing deleted is no success.
        {"top refused", [&] { Expect("CWD pub", "550 No such folder"); }, {"CWD pub"}, "Failed(128)"},
        {"top not listed",
         [&] {
             Expect("CWD pub", "250 OK");
             Expect("PWD", "257 \"/pub\"");
             server.On("PASV").Passive();
             Expect("LIST", "550 No listing");
             Expect("CWD ..", "250 OK");
         },
         {"CWD pub", "PWD", "PASV", "LIST", "CWD .."},
         "Failed(128)"},
        // The sub-folder stays, so the enclosing removal fails.
        {"sub-folder refused",
         [&] {
             EnterAndList("pub", "/pub", DirLine("locked"));
             Expect("CWD locked", "550 Permission denied");
             Expect("CWD ..", "250 OK");
             Expect("RMD pub", "550 Directory not empty");
         },
         {"CWD pub", "PWD", "PASV", "LIST", "CWD locked", "CWD ..", "RMD pub"},
         "Failed(128)"},
        // Entered but not listed: the walk goes back before it deletes more, so "f" is deleted in
        // pub and not inside the sub-folder. A PWD that cannot be read costs the cycle check only.
        {"sub-folder not listed",
         [&] {
             EnterAndList("pub", "/pub", FileLine("f") + DirLine("odd"));
             Expect("CWD odd", "250 OK");
             Expect("PWD", "550 Cannot tell");
             server.On("PASV").Passive();
             Expect("LIST", "450 No listing");
             Expect("CWD ..", "250 OK");
             Expect("DELE f", "250 Deleted");
             Expect("CWD ..", "250 OK");
             Expect("RMD pub", "550 Directory not empty");
         },
         {"CWD pub", "PWD", "PASV", "LIST", "CWD odd", "PWD", "PASV", "LIST", "CWD ..", "DELE f", "CWD ..", "RMD pub"},
         "Failed(128)"},
    };
    std::size_t seen = 1;
    for (const auto& c : cases) {
        c.script();
        host.Clear();
        Run([&] { engine->StartDeleteTree(W("pub")); });
        EXPECT_EQ(host.Events(), Lines{c.report}) << c.what;
        const auto all = session.CommandsAfterLogin();
        ASSERT_GE(all.size(), seen) << c.what;
        EXPECT_EQ(Lines(all.begin() + seen, all.end()), c.sent) << c.what;
        seen = all.size();
    }
}

TEST_F(EngineTree, DeleteWalkStopsWhenTheHostRaises)
{
    form.Hook = [](const std::string& call) {
        if (call == "NotifyRemoteChange(pub,b)")
            throw vekftp::Exception("host failure");
    };
    EnterAndList("pub", "/pub", FileLine("a") + FileLine("b"));
    Expect("DELE b", "250 Deleted");
    Run([&] { engine->StartDeleteTree(W("pub")); });
    EXPECT_EQ(host.Events(), Lines{"Failed(128)"});
    EXPECT_EQ(Sent(), (Lines{"CWD pub", "PWD", "PASV", "LIST", "DELE b"}));
    form.Hook = nullptr;
}

TEST_F(EngineTree, DeleteWithoutDotsVisitsEveryEntryAndNamesNoStopEntry)
{
    EnterAndList("pub", "/pub", FileLine("a"));
    Expect("DELE a", "250 Deleted");
    Expect("CWD ..", "250 OK");
    Expect("RMD pub", "250 Removed");
    Run([&] { engine->StartDeleteTree(W("pub")); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(128)"});
    EXPECT_EQ(form.CallsStartingWith("NotifyTreeDelete"), (Lines{"NotifyTreeDelete(pub,)", "NotifyTreeDelete(pub,)"}));
}

// What each tree walk does with listings and answers that the walk cannot take at their word.
TEST_F(EngineTree, WalksFailWhatTheyCannotReadAndNameFoldersByTheWalkedPath)
{
    const std::string garbled = "no way to read this\r\n";
    struct Case {
        const char* what;
        std::function<void()> script;
        std::function<void()> start;
        std::string report;
        Lines failed; // the failed lines, as the host gets them
        std::string call = ""; // the start of a call that must have come
    };
    const std::vector<Case> cases = {
        {"delete: a listing nobody reads is no empty folder",
         [&] {
             EnterAndList("pub", "/pub", garbled);
             Expect("CWD ..", "250 OK");
         },
         [&] { engine->StartDeleteTree(W("pub")); },
         "Failed(128)",
         {"ShowStatus(Failed...%s: listing not understood,pub/)"}},
        {"delete: blanks only are an empty folder",
         [&] {
             EnterAndList("pub", "/pub", "  \r\n\r\n");
             Expect("CWD ..", "250 OK");
             Expect("RMD pub", "250 Removed");
         },
         [&] { engine->StartDeleteTree(W("pub")); },
         "Succeeded(128)",
         {}},
        // From the parent the folder is named by its own name.
        {"delete: a nested relative path",
         [&] {
             EnterAndList("incoming/up/", "/incoming/up", FileLine("f"));
             Expect("DELE f", "250 Deleted");
             Expect("CWD ..", "250 OK");
             Expect("RMD up", "250 Removed");
         },
         [&] { engine->StartDeleteTree(W("incoming/up/")); },
         "Succeeded(128)",
         {}},
        {"chmod: a sub-folder listing nobody reads",
         [&] {
             Expect("SITE CHMOD 600 /t", "200 OK");
             EnterAndList("/t", "/t", DirLine("s") + FileLine("f"));
             Expect("SITE CHMOD 600 f", "200 OK");
             Expect("SITE CHMOD 600 s", "200 OK");
             EnterAndList("s", "/t/s", garbled);
             Expect("CWD /t", "250 OK");
             Expect("CWD ..", "250 OK");
         },
         [&] { engine->StartChmodTree(W("/t"), 600); },
         "Failed(127)",
         {"ShowStatus(Failed...%s: listing not understood,/t/s/)"}},
        // The answer serves the cycle check only: every sub-folder looks like the top one.
        {"search: a PWD that always answers the same",
         [&] {
             EnterAndList("/t", "/", DirLine("s") + FileLine("f"));
             Expect("CWD /t/s", "250 OK");
             Expect("PWD", "257 \"/\"");
             Expect("CWD /t", "250 OK");
             Expect("CWD ..", "250 OK");
         },
         [&] { engine->StartSearch(W("/t"), W("*"), true, false); },
         "Failed(129)",
         {"ShowStatus(Failed...%s: folder reached before, not walked again,/t/s/)"}},
        // Entries are named by the walked path, never by an answer that cannot be read.
        {"report: a PWD answer without quotes",
         [&] {
             EnterAndList("/t", "/t", DirLine("s"));
             Expect("CWD /t/s", "250 OK");
             Expect("PWD", "257 /somewhere/else is current");
             server.On("PASV").Passive();
             server.On("LIST").Reply("150 Listing").SendData(FileLine("g")).Reply("226 Done");
             Expect("CWD ..", "250 OK");
             Expect("CWD ..", "250 OK");
         },
         [&] { engine->StartTreeReport(W("/t"), W("h"), true, false); },
         "Succeeded(130)",
         {},
         "AddFoundItem(/t/s,123,g,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.script();
        host.Clear();
        form.Clear();
        Run(c.start);
        EXPECT_EQ(host.Events(), Lines{c.report});
        EXPECT_EQ(form.CallsStartingWith("ShowStatus(Failed"), c.failed);
        if (!c.call.empty()) {
            EXPECT_EQ(form.CallsStartingWith(c.call).size(), 1u);
        }
        EXPECT_TRUE(server.WaitForScriptEnd());
    }
}

TEST_F(EngineTree, HostInterfaceIsHeldPerOperation)
{
    // The one reference is the engine's own, taken by SetFormInt in SetUp.
    EXPECT_EQ(form.References(), 1u);
    Expect("DELE a", "250 Deleted");
    Run([&] { engine->StartDeleteFileCounted(W("a")); });
    // The operation keeps the interface it started with, so a later SetFormInt cannot pull it away.
    EXPECT_EQ(form.References(), 2u);
    // Drops the engine's reference only. The finished delete still holds its own until another
    // operation takes its place.
    engine->SetFormInt(nullptr);
    EXPECT_EQ(form.References(), 1u);

    // Without an interface the callbacks are skipped and the work is done.
    host.Clear();
    Expect("DELE b", "250 Deleted");
    Run([&] { engine->StartDeleteFileCounted(W("b")); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(128)"});
    // The list was not cleared, so the single call is still the one from the first delete. The
    // second delete added none.
    EXPECT_EQ(form.Calls(), Lines{"CountItem(1)"});
    // The second operation replaced the first, which released the last reference, and it had no
    // interface of its own to hold.
    EXPECT_EQ(form.References(), 0u);
}

// Each operation is run to its report, successful or not, and the count is read at two moments:
// while the report is being made and after Run has returned. Equal values show that no reference
// is released in between.
TEST_F(EngineTree, NoHostReferenceIsDroppedAfterTheReport)
{
    // The host may free its interface once the report has come and the engine is idle, so a
    // worker lets go of its own references before it reports.
    struct Case {
        const char* what;
        std::function<void()> script;
        std::function<void()> start;
    };
    const std::vector<Case> cases = {
        {"counted delete", [&] { Expect("DELE a", "250 Deleted"); }, [&] { engine->StartDeleteFileCounted(W("a")); }},
        {"tree delete failing",
         [&] {
             EnterAndList("pub", "/pub", FileLine("a"));
             Expect("DELE a", "550 No");
         },
         [&] { engine->StartDeleteTree(W("pub")); }},
        {"chmod tree refused", [&] { Expect("SITE CHMOD 644 pub", "550 No"); },
         [&] { engine->StartChmodTree(W("pub"), 644); }},
        {"search",
         [&] {
             EnterAndList("/s", "/s", FileLine("a"));
             Expect("CWD ..", "250 OK");
         },
         [&] { engine->StartSearch(W("/s"), W("*"), false, false); }},
        {"report",
         [&] {
             EnterAndList("/s", "/s", FileLine("a"));
             Expect("CWD ..", "250 OK");
         },
         [&] { engine->StartTreeReport(W("/s"), W("h"), false, false); }},
    };
    // Written inside the report callback and read by the test afterwards, hence atomic.
    std::atomic<std::uint32_t> inReport{0};
    host.Hook = [&](const TRecordedCall& call) {
        if (call.Name == "Succeeded" || call.Name == "Failed")
            inReport = form.References();
    };
    for (const auto& c : cases) {
        c.script();
        Run(c.start);
        // The engine's own reference and the one of its last operation.
        EXPECT_EQ(inReport.load(), 2u) << c.what;
        EXPECT_EQ(form.References(), 2u) << c.what;
    }
    // The hook refers to inReport, a local of this test, while the host lives on until the fixture
    // is destroyed. It has to be removed before the local goes out of scope.
    host.Hook = nullptr;
}

TEST_F(EngineTree, BusyEngineRefusesTreeOperations)
{
    // The stalled reply keeps the first delete running while the four calls below are made. They
    // have to be refused at once, by an exception in the caller, and leave no trace: one report
    // and one command remain.
    server.On("DELE slow").Stall(300).Reply("250 Deleted");
    engine->StartDeleteFileCounted(W("slow"));
    EXPECT_THROW(engine->StartDeleteTree(W("pub")), vekftp::Exception);
    EXPECT_THROW(engine->StartChmodTree(W("pub"), 644), vekftp::Exception);
    EXPECT_THROW(engine->StartSearch(W("/"), W("*"), true, false), vekftp::Exception);
    EXPECT_THROW(engine->StartTreeReport(W("/"), W("h"), true, false), vekftp::Exception);
    ASSERT_TRUE(host.WaitReport());
    EXPECT_EQ(host.Events(), Lines{"Succeeded(128)"});
    EXPECT_EQ(Sent(), Lines{"DELE slow"});
}

// --- search and tree report ---

TEST_F(EngineTree, SearchHandsOverEveryEntryAndEntersFoldersByFullPath)
{
    EnterAndList("/pub", "/pub", Dots + FileLine("a.txt", 1536, Dated) + DirLine("sub", Dated));
    EnterAndList("/pub/sub", "/pub/sub", DirLine("deep", Dated) + FileLine("x/y", 1, Dated));
    EnterAndList("/pub/sub/deep", "/pub/sub/deep", FileLine("f", 0, Dated));
    for (int i = 0; i < 3; ++i)
        Expect("CWD ..", "250 OK");
    form.OnFillCache = [](TCatchItems& cache) { EXPECT_EQ(cache.Count(), 0u); };
    Run([&] { engine->StartSearch(W("/pub"), W("*.txt"), true, false); });
    EXPECT_EQ(host.Events(), Lines{"Failed(129)"});
    EXPECT_EQ(Sent(), (Lines{"CWD /pub", "PWD", "PASV", "LIST", "CWD /pub/sub", "PWD", "PASV", "LIST",
                             "CWD /pub/sub/deep", "PWD", "PASV", "LIST", "CWD ..", "CWD ..", "CWD .."}));
    const std::string d = DatedText();
    // No filter by mask; no IsDirCached without the cache; the name with a slash fails alone.
    EXPECT_EQ(form.Calls(), (Lines{
                                "FillCache(/pub)",
                                "ShowStatus(Searching...%s,/pub)",
                                "AddFoundItem(/pub,*.txt,a.txt," + d + ",-rw-r--r--,1536,0,1)",
                                "AddFoundItem(/pub,*.txt,sub," + d + ",drwxr-xr-x,4096,1,1)",
                                "ShowStatus(Searching...%s,/pub/sub)",
                                "AddFoundItem(/pub/sub,*.txt,deep," + d + ",drwxr-xr-x,4096,1,1)",
                                "ShowStatus(Searching...%s,/pub/sub/deep)",
                                "AddFoundItem(/pub/sub/deep,*.txt,f," + d + ",-rw-r--r--,0,0,1)",
                                "ShowStatus(Failed...%s: unsafe name, not walked,/pub/sub/x/y)",
                            }));
}

// The report starts with the heading given by the caller, then has one line for each entry with
// one tab per level: one for sub in /pub, two for deep, three for f. A sub-folder's contents
// follow its own line directly, so z comes after f. Without recursion sub is still listed but not
// entered.
TEST_F(EngineTree, TreeReportIndentsByDepth)
{
    const TFormatSettings fs = TFormatSettings::FromLocale("");
    const std::string d = DatedText();
    struct Case {
        bool recursive;
        Lines report;
    };
    const std::vector<Case> cases = {
        {true,
         {"Tree of /pub",
          "\ta.txt  " + SizeToText(1536, fs) + " (1" + fs.ThousandSeparator + "536 bytes) " + d + "  -rw-r--r--",
          "\t<Dir>sub  " + d + "  drwxr-xr-x", "\t\t<Dir>deep  " + d + "  drwxr-xr-x",
          "\t\t\tf  0 bytes ( bytes) " + d + "  -rw-r--r--", "\tz  10 bytes (10 bytes) " + d + "  -rw-r--r--"}},
        {false,
         {"Tree of /pub",
          "\ta.txt  " + SizeToText(1536, fs) + " (1" + fs.ThousandSeparator + "536 bytes) " + d + "  -rw-r--r--",
          "\t<Dir>sub  " + d + "  drwxr-xr-x", "\tz  10 bytes (10 bytes) " + d + "  -rw-r--r--"}},
    };
    for (const auto& c : cases) {
        EnterAndList("/pub", "/pub",
                     Dots + FileLine("a.txt", 1536, Dated) + DirLine("sub", Dated) + FileLine("z", 10, Dated));
        if (c.recursive) {
            EnterAndList("/pub/sub", "/pub/sub", DirLine("deep", Dated));
            EnterAndList("/pub/sub/deep", "/pub/sub/deep", FileLine("f", 0, Dated));
            Expect("CWD ..", "250 OK");
            Expect("CWD ..", "250 OK");
        }
        Expect("CWD ..", "250 OK");
        host.Clear();
        form.Clear();
        Run([&] { engine->StartTreeReport(W("/pub"), W("Tree of /pub"), c.recursive, false); });
        EXPECT_EQ(host.Events(), Lines{"Succeeded(130)"}) << c.recursive;
        std::string text;
        for (const auto& line : c.report)
            text += line + "\r\n";
        // An exact comparison, so the second case also shows that a new report does not keep text
        // from the one before.
        EXPECT_EQ(Take(engine->GetReportText()), text) << c.recursive;
        for (const auto& call : form.CallsStartingWith("AddFoundItem"))
            EXPECT_NE(call.find(",123,"), std::string::npos) << call;
    }
}

TEST_F(EngineTree, CachedFoldersCostNoCommand)
{
    const std::string d = DatedText();
    // The folder /pub is not cached and has to be listed from the server. The folder cd is cached
    // but gets no entries below, so it is asked about and yields nothing.
    form.CachedDirs = {"/pub/sub", "/pub/sub/cd"};
    // Captures d by copy, because the form keeps the function and outlives this local.
    form.OnFillCache = [d](TCatchItems& cache) {
        const auto add = [&](const std::string& path, const std::string& name, bool folder) {
            TCatchItem* item = cache.Add();
            item->Path = path;
            item->Filename = name;
            item->Isfolder = folder;
            item->Sizenum = 7;
            item->ModifyDate = d;
            item->Attrib = "rwx";
        };
        // Entries are matched to a folder by the exact text of their path. For /pub/sub only c1
        // and cd fit: a trailing slash or another case makes a different path.
        add("/pub/sub", "c1", false);
        add("/pub/sub/", "other path text", false);
        add("/PUB/sub", "other case", false);
        add("/pub/sub", "cd", true);
    };
    EnterAndList("/pub", "/pub", DirLine("sub", Dated));
    Expect("CWD ..", "250 OK");
    Run([&] { engine->StartSearch(W("/pub"), W("*"), true, true); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(129)"});
    // A cached folder needs neither CWD nor a CWD .. afterwards. The single CWD .. belongs to
    // /pub.
    EXPECT_EQ(Sent(), (Lines{"CWD /pub", "PWD", "PASV", "LIST", "CWD .."}));
    EXPECT_EQ(form.CallsStartingWith("AddFoundItem"), (Lines{
                                                          "AddFoundItem(/pub,*,sub," + d + ",drwxr-xr-x,4096,1,1)",
                                                          "AddFoundItem(/pub/sub,*,c1," + d + ",rwx,7,0,1)",
                                                          "AddFoundItem(/pub/sub,*,cd," + d + ",rwx,7,1,1)",
                                                      }));
    EXPECT_EQ(form.CallsStartingWith("IsDirCached"),
              (Lines{"IsDirCached(/pub,0)", "IsDirCached(/pub/sub,0)", "IsDirCached(/pub/sub/cd,0)"}));

    // A cached date that does not read ends the operation; the cache keeps what it had.
    host.Clear();
    // The starting folder itself is cached now, so no server reply is scripted for this run. The
    // heading is written before the entry is read, which is why it is all the report contains.
    form.CachedDirs = {"/c"};
    form.OnFillCache = [](TCatchItems& cache) {
        TCatchItem* item = cache.Add();
        item->Path = "/c";
        item->Filename = "bad";
        item->ModifyDate = "not a date";
    };
    Run([&] { engine->StartTreeReport(W("/c"), W("h"), true, true); });
    EXPECT_EQ(host.Events(), Lines{"Failed(130)"});
    EXPECT_EQ(Take(engine->GetReportText()), "h\r\n");
}

TEST_F(EngineTree, SearchOfAFolderThatCannotBeEnteredFailsWithItsLine)
{
    // Not entered, so not left either.
    Expect("CWD /nowhere", "550 No such folder");
    Run([&] { engine->StartSearch(W("/nowhere"), W("*"), true, false); });
    EXPECT_EQ(host.Events(), Lines{"Failed(129)"});
    EXPECT_TRUE(form.CallsStartingWith("AddFoundItem").empty());
    EXPECT_EQ(form.CallsStartingWith("ShowStatus(Failed"),
              Lines{"ShowStatus(Failed...%s: 550:\"No such folder\",/nowhere/)"});
    EXPECT_EQ(Sent(), Lines{"CWD /nowhere"});

    // The closing CWD .. refused at the top fails the report, which keeps its lines.
    host.Clear();
    EnterAndList("/", "/", FileLine("only", 10, Dated));
    Expect("CWD ..", "550 At the root");
    Run([&] { engine->StartTreeReport(W("/"), W("Root"), false, false); });
    EXPECT_EQ(host.Events(), Lines{"Failed(130)"});
    EXPECT_EQ(Take(engine->GetReportText()).substr(0, 10), "Root\r\n\tonl");
}

TEST_F(EngineTree, SearchEntersAFolderReachedAgainOnlyOnceAndStops)
{
    EnterAndList("/pub", "/pub", DirLine("loop", Dated) + FileLine("b", 1, Dated));
    Expect("CWD /pub/loop", "250 OK");
    Expect("PWD", "257 \"/pub\"");
    Expect("CWD /pub", "250 OK");
    Expect("CWD ..", "250 OK");
    Run([&] { engine->StartSearch(W("/pub"), W("*"), true, false); });
    EXPECT_EQ(host.Events(), Lines{"Failed(129)"});
    EXPECT_EQ(form.CallsStartingWith("AddFoundItem").size(), 2u);
    EXPECT_EQ(form.CallsStartingWith("ShowStatus(Failed"),
              Lines{"ShowStatus(Failed...%s: folder reached before, not walked again,/pub/loop/)"});

    host.Clear();
    form.Clear();
    engine->SetStop(true);
    EnterAndList("/pub", "/pub", FileLine("a", 1, Dated));
    Expect("CWD ..", "250 OK");
    Run([&] { engine->StartSearch(W("/pub"), W("*"), true, false); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(129)"});
    EXPECT_TRUE(form.CallsStartingWith("AddFoundItem").empty());
}

} // namespace
