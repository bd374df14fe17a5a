// A cancel through the engine at every stage of an operation, with the engine's default time-outs
// (a minute per wait): each operation ends within a few seconds of the cancel, and the engine goes
// on: in step on the same connection where the server answered the cut, or connecting again where
// the connection had to be closed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/TestFiles.h"
#include "support/TestHost.h"
#include "support/TestSockets.h"

using namespace vekftp;
using namespace vekftp::test;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int StallMs = 20000;

// The server's reply to a cut transfer, sent as soon as it opened the data connection: the client
// finds it once it has cut that connection.
constexpr const char* CutAnswer = "426 Connection closed; transfer aborted";

struct TCancelCase {
    const char* Stage;
    bool Passive;
    bool LoggedIn; // the row starts from a logged-in session
    // Scripts the stage on the session's server.
    std::function<void(ScriptedFtpServer&)> Script;
    // Starts the operation; local is a folder for downloads.
    std::function<void(IVekFTPBase&, const fs::path& local)> Start;
    // Commands after the login at which the operation waits (0: none, it waits from the start).
    std::size_t WaitsAfter;
    std::int32_t FailCode;
    // The server answered the cut, so the connection is in step; otherwise it was closed.
    bool InStep;
};

void Download(IVekFTPBase& engine, const fs::path& local)
{
    engine.StartDownload(W("f.bin"), W((local / "f.bin").string()), true);
}

void List(IVekFTPBase& engine, const fs::path&)
{
    engine.StartListDir();
}

// A transfer whose server opens the data connection and sends nothing: it answers the cut at once,
// or stays silent.
std::function<void(ScriptedFtpServer&)> StalledTransfer(bool listing, bool answers)
{
    return [listing, answers](ScriptedFtpServer& s) {
        if (listing)
            s.On("TYPE A").Reply("200 Type set");
        s.On("PASV").Passive();
        auto& step = s.On(listing ? "LIST" : "RETR f.bin").Reply("150 Opening").OpenData();
        if (!answers) {
            step.Stall(StallMs);
            return;
        }
        step.Reply(CutAnswer);
        if (listing)
            s.On("TYPE I").Reply("200 Type set");
    };
}

const std::vector<TCancelCase>& CancelCases()
{
    static const std::vector<TCancelCase> cases = {
        {"connect to a listener that never accepts", true, false, nullptr,
         [](IVekFTPBase& e, const fs::path&) { e.StartConnect(); }, 0, rcConnect, false},
        {"greeting never sent", true, false, [](ScriptedFtpServer& s) { s.OnConnect().Stall(StallMs); },
         [](IVekFTPBase& e, const fs::path&) { e.StartConnect(); }, 0, rcConnect, false},
        {"a 120 greeting and no 220", true, false,
         [](ScriptedFtpServer& s) { s.OnConnect().Reply("120 Service ready in 5 minutes").Stall(StallMs); },
         [](IVekFTPBase& e, const fs::path&) { e.StartConnect(); }, 0, rcConnect, false},
        {"a reply wait", true, true, [](ScriptedFtpServer& s) { s.On("CWD /slow").Stall(StallMs); },
         [](IVekFTPBase& e, const fs::path&) { e.StartChangeDir(W("/slow")); }, 1, rcChangeDir, false},
        {"a stalled RETR, the server silent", true, true, StalledTransfer(false, false), Download, 2, rcDownload,
         false},
        {"a stalled RETR, the server answering the cut", true, true, StalledTransfer(false, true), Download, 2,
         rcDownload, true},
        {"a stalled LIST, the server silent", true, true, StalledTransfer(true, false), List, 3, rcListDir, false},
        {"a stalled LIST, the server answering the cut: the type is put back", true, true, StalledTransfer(true, true),
         List, 3, rcListDir, true},
        {"data trickling a byte every 100 ms", true, true,
         [](ScriptedFtpServer& s) {
             s.On("PASV").Passive();
             s.On("RETR f.bin").Reply("150 Opening").SendData(TextPattern(600), 1, 100).Reply(CutAnswer);
         },
         Download, 2, rcDownload, true},
        {"active mode, the server never connects", false, true,
         [](ScriptedFtpServer& s) {
             s.On("PORT*").Active();
             s.On("RETR f.bin").Reply("150 Opening").Stall(StallMs);
         },
         Download, 2, rcDownload, false},
    };
    return cases;
}

TEST(EngineCancel, EveryStageEndsPromptlyAndTheEngineGoesOn)
{
    for (const TCancelCase& c : CancelCases()) {
        SCOPED_TRACE(c.Stage);
        TempFolder local;
        TScriptedSession session(VEKFTP_ENGINE_LIBRARY);
        IVekFTPBase& engine = *session.engine;
        TTestHost& host = session.host;
        if (c.LoggedIn) {
            ASSERT_TRUE(session.Connect());
        }
        std::unique_ptr<TUnansweringListener> unanswering;
        if (c.Script)
            c.Script(session.server);
        else
            unanswering = std::make_unique<TUnansweringListener>();
        if (unanswering)
            engine.SetPort(unanswering->Port());
        engine.SetPassive(c.Passive);

        c.Start(engine, local.Path());
        if (c.WaitsAfter > 0) {
            ASSERT_TRUE(session.server.WaitForCommands((c.LoggedIn ? LoginCommands : 0) + c.WaitsAfter));
        }
        // The operation is in its wait by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_FALSE(engine.IsIdle());
        const auto cancelled = Clock::now();
        engine.CancelTransfer();
        ASSERT_TRUE(host.WaitReport(StallMs));
        EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(3));
        const auto failures = host.CallsNamed("Failed");
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].Number, c.FailCode);
        EXPECT_TRUE(host.CallsNamed("Succeeded").empty());
        EXPECT_FALSE(fs::exists(local.Path() / "f.bin"));

        if (c.InStep) {
            session.server.On("PWD").Reply("257 \"/in/step\"");
            EXPECT_EQ(Take(engine.ReadCurrentDir()), "/in/step");
        } else {
            // The connection could not be kept in step: it is closed, and a connect works again.
            EXPECT_FALSE(engine.IsConnected());
            TScriptedSession next(VEKFTP_ENGINE_LIBRARY);
            next.ScriptLogin();
            next.server.On("PWD").Reply("257 \"/again\"");
            engine.SetPort(next.server.Port());
            host.Clear();
            engine.StartConnect();
            ASSERT_TRUE(host.WaitReport());
            EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeConnect", "Succeeded(110)", "AfterConnect"}));
            EXPECT_EQ(Take(engine.ReadCurrentDir()), "/again");
            engine.StartDisconnect();
            EXPECT_TRUE(host.WaitReport());
        }
        EXPECT_TRUE(session.server.Mismatches().empty()) << session.server.Mismatches().front();
    }
}

// A cancel before the operation has sent anything ends it before it does: nothing is owed, and
// the connection is in step at once. One that meets an idle engine is forgotten.
TEST(EngineCancel, ACancelBeforeTheFirstCommandSendsNothingAndAnIdleOneIsForgotten)
{
    TScriptedSession session(VEKFTP_ENGINE_LIBRARY);
    ASSERT_TRUE(session.Connect());
    IVekFTPBase& engine = *session.engine;
    engine.CancelTransfer();
    session.server.On("PWD").Reply("257 \"/\"");
    engine.StartReadCurrentDir();
    ASSERT_TRUE(session.host.WaitReport());
    EXPECT_EQ(session.host.CallsNamed("Succeeded").size(), 1u);

    session.host.Clear();
    session.host.Hook = [&](const TRecordedCall& call) {
        if (call.Name == "BeforeCommand")
            engine.CancelTransfer();
    };
    engine.StartSendCommand(W("NOOP"));
    ASSERT_TRUE(session.host.WaitReport());
    session.host.Hook = nullptr;
    EXPECT_EQ(session.host.Events(), (std::vector<std::string>{"BeforeCommand(NOOP)", "Failed(122)"}));
    session.server.On("PWD").Reply("257 \"/in/step\"");
    EXPECT_EQ(Take(engine.ReadCurrentDir()), "/in/step");
    EXPECT_EQ(session.CommandsAfterLogin(), (std::vector<std::string>{"PWD", "PWD"}));
}

} // namespace

// A server-to-server transfer waits on both servers; a cancel on the receiving engine ends the
// sending client's waits as well, and leaves no request standing on the sending engine.
TEST(EngineCancel, AServerToServerTransferEndsOnBothSides)
{
    TScriptedSession sender(VEKFTP_ENGINE_LIBRARY), receiver(VEKFTP_ENGINE_LIBRARY);
    ASSERT_TRUE(sender.Connect());
    ASSERT_TRUE(receiver.Connect());
    sender.server.On("PASV").Passive();
    sender.server.On("RETR f.bin").Reply("150 Opening").Stall(StallMs);
    receiver.server.On("PORT*").Reply("200 PORT command successful");
    receiver.server.On("STOR f.bin").Reply("150 Opening").Stall(StallMs);

    receiver.engine->StartSiteToSite(sender.engine->GetFTPClient(), W("f.bin"), W(""));
    ASSERT_TRUE(sender.server.WaitForCommands(LoginCommands + 2));
    ASSERT_TRUE(receiver.server.WaitForCommands(LoginCommands + 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto cancelled = Clock::now();
    receiver.engine->CancelTransfer();
    ASSERT_TRUE(receiver.host.WaitReport(StallMs));
    EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(3));
    EXPECT_EQ(receiver.host.CallsNamed("Failed").size(), 1u);
    EXPECT_TRUE(receiver.host.CallsNamed("Succeeded").empty());

    // The sender's connection was cut with the transfer; its engine connects again at once.
    EXPECT_FALSE(sender.engine->IsConnected());
    TScriptedSession next(VEKFTP_ENGINE_LIBRARY);
    next.ScriptLogin();
    next.server.On("PWD").Reply("257 \"/again\"");
    sender.engine->SetPort(next.server.Port());
    sender.host.Clear();
    sender.engine->StartConnect();
    ASSERT_TRUE(sender.host.WaitReport());
    EXPECT_EQ(sender.host.CallsNamed("Succeeded").size(), 1u);
    EXPECT_EQ(Take(sender.engine->ReadCurrentDir()), "/again");
}
