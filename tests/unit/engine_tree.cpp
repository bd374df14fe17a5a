// Recursive permission change and delete over the scripted server: the wire order of the walks,
// the host callbacks beside it, refusals, folders that cannot be entered, the stop flag, and the
// guards against names and links that lead out of the walked tree.
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"

#include "support/ScriptedFtpServer.h"
#include "support/TestFormInt.h"
#include "support/TestHost.h"

using namespace vekftp;
using namespace vekftp::test;

namespace {

using Lines = std::vector<std::string>;

std::string DirLine(const std::string& name)
{
    return "drwxr-xr-x   2 ftp ftp   4096 Jan 10 12:00 " + name + "\r\n";
}

std::string FileLine(const std::string& name, int size = 10)
{
    return "-rw-r--r--   1 ftp ftp " + std::to_string(size) + " Jan 10 12:00 " + name + "\r\n";
}

const std::string Dots = DirLine(".") + DirLine("..");

class EngineTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.Connect());
        engine->SetPassive(true);
        // ASCII already: the listings need no TYPE changes around them.
        server.On("TYPE A").Reply("200 Type set");
        engine->SetTransferType(0);
        engine->SetFormInt(&form);
    }

    void TearDown() override
    {
        EXPECT_TRUE(host.WaitIdle());
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    }

    // CWD dir answered, PWD naming pwd, then a listing of lines.
    void EnterAndList(const std::string& dir, const std::string& pwd, const std::string& lines)
    {
        server.On("CWD " + dir).Reply("250 OK");
        server.On("PWD").Reply("257 \"" + pwd + "\" is current");
        server.On("PASV").Passive();
        server.On("LIST").Reply("150 Listing").SendData(lines).Reply("226 Done");
    }

    void Expect(const std::string& command, const std::string& reply) { server.On(command).Reply(reply); }

    // The commands after the login and the TYPE A of the set-up.
    Lines Sent() const
    {
        auto all = session.CommandsAfterLogin();
        if (!all.empty())
            all.erase(all.begin());
        return all;
    }

    void Run(const std::function<void()>& start)
    {
        start();
        ASSERT_TRUE(host.WaitReport());
    }

    TTestFormInt form;  // outlives the engine, which holds it
    TScriptedSession session{VEKFTP_ENGINE_LIBRARY};
    ScriptedFtpServer& server = session.server;
    TEnginePtr& engine = session.engine;
    TTestHost& host = session.host;
};

TEST_F(EngineTree, ChmodTopRefusalFailsWithoutWalking)
{
    for (const std::string reply : {"550 Not permitted", "500 Unknown SITE command", "350 Odd"}) {
        Expect("SITE CHMOD 644 pub", reply);
        host.Clear();
        Run([&] { engine->StartChmodTree(W("pub"), 644); });
        EXPECT_EQ(host.Events(), Lines{"Failed(127)"}) << reply;
        EXPECT_TRUE(engine->IsIdle());
    }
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
    EXPECT_EQ(Sent(), (Lines{"SITE CHMOD 755 pub", "CWD pub", "PWD", "PASV", "LIST", "SITE CHMOD 755 b", "CWD b",
                             "PWD", "PASV", "LIST", "SITE CHMOD 755 x", "CWD ..", "SITE CHMOD 755 a", "CWD .."}));
    const std::string counters = "ShowCounters(Changed : %d Files %d Folders,0)";
    EXPECT_EQ(form.Calls(), (Lines{
                                "NotifyRemoteChange(/pub,)",
                                "ShowStatus(Chinging...%s,/pub)",
                                "CountItem(0)",
                                "NotifyRemoteChange(/pub/b,)",
                                "ShowStatus(Chinging...%s,/pub/b)",
                                "CountItem(1)",
                                "NotifyRemoteChange(/pub/b,x)",
                                counters,
                                "NotifyRemoteChange(/pub/b,b)",
                                counters,
                                "ShowStatus(Chinging...%s,/pub)",
                                "CountItem(1)",
                                "NotifyRemoteChange(/pub,a)",
                                counters,
                                "NotifyRemoteChange(/pub,pub)",
                            }));
}

TEST_F(EngineTree, ChmodWalkEndsAtDotsAndSkipsNamesLeavingTheFolder)
{
    // "a" is listed before "..": it is not reached. A name with a slash is not sent.
    Expect("SITE CHMOD 644 pub", "253 Changed");
    EnterAndList("pub", "/pub", FileLine("a") + Dots + FileLine("x/../../etc") + FileLine("b"));
    Expect("SITE CHMOD 644 b", "200 OK");
    Expect("CWD ..", "250 OK");
    Run([&] { engine->StartChmodTree(W("pub"), 644); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(127)"});
    EXPECT_EQ(Sent(), (Lines{"SITE CHMOD 644 pub", "CWD pub", "PWD", "PASV", "LIST", "SITE CHMOD 644 b", "CWD .."}));
}

TEST_F(EngineTree, ChmodFailuresBelowTheTopFailTheOperation)
{
    struct Case {
        const char* what;
        std::function<void()> script;
    };
    const std::vector<Case> cases = {
        {"sub-folder refused",
         [&] {
             Expect("SITE CHMOD 700 top", "200 OK");
             EnterAndList("top", "/top", DirLine("locked"));
             Expect("SITE CHMOD 700 locked", "200 OK");
             Expect("CWD locked", "550 Permission denied");
         }},
        {"listing refused",
         [&] {
             Expect("SITE CHMOD 700 top", "200 OK");
             Expect("CWD top", "250 OK");
             Expect("PWD", "257 \"/top\"");
             server.On("PASV").Passive();
             Expect("LIST", "550 No listing");
         }},
    };
    for (const auto& c : cases) {
        c.script();
        host.Clear();
        Run([&] { engine->StartChmodTree(W("top"), 700); });
        EXPECT_EQ(host.Events(), Lines{"Failed(127)"}) << c.what;
    }
}

TEST_F(EngineTree, ChmodEntersAFolderReachedAgainOnlyOnce)
{
    // "loop" leads back to /pub: the walk returns to where it came from by name and goes on.
    Expect("SITE CHMOD 644 pub", "200 OK");
    EnterAndList("pub", "/pub", FileLine("a") + DirLine("loop"));
    Expect("SITE CHMOD 644 loop", "200 OK");
    Expect("CWD loop", "250 OK");
    Expect("PWD", "257 \"/pub\"");
    Expect("CWD /pub", "250 OK");
    Expect("SITE CHMOD 644 a", "200 OK");
    Expect("CWD ..", "250 OK");
    Run([&] { engine->StartChmodTree(W("pub"), 644); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(127)"});
    EXPECT_EQ(Sent(), (Lines{"SITE CHMOD 644 pub", "CWD pub", "PWD", "PASV", "LIST", "SITE CHMOD 644 loop", "CWD loop",
                             "PWD", "CWD /pub", "SITE CHMOD 644 a", "CWD .."}));
}

TEST_F(EngineTree, StopFlagEndsTheWalksAtTheirNextEntry)
{
    engine->SetStop(true);
    Expect("SITE CHMOD 644 pub", "200 OK");
    EnterAndList("pub", "/pub", FileLine("a"));
    Expect("CWD ..", "250 OK");
    Run([&] { engine->StartChmodTree(W("pub"), 644); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(127)"});

    // The delete walk leaves the folder filled, so its removal fails.
    host.Clear();
    form.Clear();
    EnterAndList("pub", "/pub", FileLine("a") + FileLine("b"));
    Expect("CWD ..", "250 OK");
    Expect("RMD pub", "550 Directory not empty");
    Run([&] { engine->StartDeleteTree(W("pub")); });
    EXPECT_EQ(host.Events(), Lines{"Failed(128)"});
    EXPECT_TRUE(engine->GetStop());
    EXPECT_TRUE(form.CallsStartingWith("CountItem").empty());
}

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
    const std::string counters = "ShowCounters(Deleted : %d Files %d Folders,0)";
    EXPECT_EQ(form.Calls(), (Lines{
                                "NotifyTreeDelete(/pub,)",
                                "NotifyRemoteChange(/pub,)",
                                "ShowStatus(Deleting...%s,/pub)",
                                "NotifyTreeDelete(/pub/d,)",
                                "NotifyRemoteChange(/pub/d,)",
                                "ShowStatus(Deleting...%s,/pub/d)",
                                "NotifyRemoteChange(/pub/d,g)",
                                "CountItem(1)",
                                counters,
                                "CountItem(0)",
                                counters,
                                "NotifyRemoteChange(/pub/d,d)",
                                "NotifyTreeDelete(/pub/d,..)",
                                "NotifyRemoteChange(/pub,f)",
                                "CountItem(1)",
                                counters,
                                "CountItem(0)",
                                counters,
                                "NotifyRemoteChange(/pub,pub)",
                                "NotifyTreeDelete(/pub,..)",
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
         {"CWD pub", "PWD", "PASV", "LIST", "CWD .."}, "Failed(128)"},
        // The sub-folder stays, so the enclosing removal fails.
        {"sub-folder refused",
         [&] {
             EnterAndList("pub", "/pub", DirLine("locked"));
             Expect("CWD locked", "550 Permission denied");
             Expect("CWD ..", "250 OK");
             Expect("RMD pub", "550 Directory not empty");
         },
         {"CWD pub", "PWD", "PASV", "LIST", "CWD locked", "CWD ..", "RMD pub"}, "Failed(128)"},
        // Entered but not listed: the walk goes back by the parent's name before it deletes more,
        // so "f" is deleted in /pub and not inside the sub-folder.
        {"sub-folder not listed",
         [&] {
             EnterAndList("pub", "/pub", FileLine("f") + DirLine("odd"));
             Expect("CWD odd", "250 OK");
             Expect("PWD", "550 Cannot tell");
             Expect("CWD /pub", "250 OK");
             Expect("DELE f", "250 Deleted");
             Expect("CWD ..", "250 OK");
             Expect("RMD pub", "550 Directory not empty");
         },
         {"CWD pub", "PWD", "PASV", "LIST", "CWD odd", "PWD", "CWD /pub", "DELE f", "CWD ..", "RMD pub"},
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
        if (call == "NotifyRemoteChange(/pub,b)")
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
    EXPECT_EQ(form.CallsStartingWith("NotifyTreeDelete"), (Lines{"NotifyTreeDelete(/pub,)", "NotifyTreeDelete(/pub,)"}));
}

TEST_F(EngineTree, HostInterfaceIsHeldPerOperation)
{
    EXPECT_EQ(form.References(), 1u);
    Expect("DELE a", "250 Deleted");
    Run([&] { engine->StartDeleteFileCounted(W("a")); });
    // The operation keeps the interface it started with, so a later SetFormInt cannot pull it away.
    EXPECT_EQ(form.References(), 2u);
    engine->SetFormInt(nullptr);
    EXPECT_EQ(form.References(), 1u);

    // Without an interface the callbacks are skipped and the work is done.
    host.Clear();
    Expect("DELE b", "250 Deleted");
    Run([&] { engine->StartDeleteFileCounted(W("b")); });
    EXPECT_EQ(host.Events(), Lines{"Succeeded(128)"});
    EXPECT_EQ(form.Calls(), Lines{"CountItem(1)"});
    EXPECT_EQ(form.References(), 0u);
}

TEST_F(EngineTree, BusyEngineRefusesTreeOperations)
{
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

} // namespace
