// The engine's transfers against the scripted server: download, upload and listing in both modes,
// cancel, skip-upload and abort with the connection kept in step, release while busy, and two
// engines working at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "listing/IdFTPList.h"
#include "platform/rtl/SysUtils.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

using namespace vekftp;
using namespace vekftp::test;

namespace {

namespace fs = std::filesystem;

// Runs each test twice, the parameter choosing passive (true) or active (false) data connections.
// A test first scripts the server's answers in the order the engine will ask for them, then starts
// an operation, waits for the host's report and compares the recorded events, the files and the
// server's record.
class EngineTransfer : public ::testing::TestWithParam<bool> {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so no test runs on an engine
    // that failed to connect.
    void SetUp() override
    {
        ASSERT_TRUE(session.Connect());
        engine->SetPassive(Passive());
    }

    void TearDown() override
    {
        // A test may have released the engine itself, and then there is nothing left to wait for.
        if (engine) {
            EXPECT_TRUE(host.WaitIdle());
        }
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    }

    bool Passive() const { return GetParam(); }

    // The data connection of the next transfer, in the mode under test.
    void ScriptDataConnection()
    {
        // PORT carries the client's address and port, which differ from run to run, so the script
        // matches it by wildcard. PASV has no argument.
        if (Passive())
            server.On("PASV").Passive();
        else
            server.On("PORT*").Active();
    }

    // A listing operation over the data connection under test, the server sending text; waits for
    // its report.
    void ListDir(const std::string& text)
    {
        // A listing is framed by two type changes: ASCII before it, binary after it. The transfer
        // scripts in these tests contain no TYPE command and so count on the connection being back
        // in binary.
        server.On("TYPE A").Reply("200 Type set");
        ScriptDataConnection();
        server.On("LIST").Reply("150 Listing").SendData(text).Reply("226 Done");
        server.On("TYPE I").Reply("200 Type set");
        engine->StartListDir();
        // A fatal assertion in a helper leaves only the helper. The calling test goes on and fails
        // again at its own checks.
        ASSERT_TRUE(host.WaitReport());
    }

    // The server's answer to PWD shows whether the control connection is still in step.
    void ExpectInStep()
    {
        // Had an earlier operation left a reply unread, that reply would be taken as the answer to
        // PWD and the path would not match.
        server.On("PWD").Reply("257 \"/in/step\"");
        EXPECT_EQ(Take(engine->ReadCurrentDir()), "/in/step");
    }

    // Matches the whole event text, arguments included. It serves the checks where only the
    // outcome matters and not the full sequence.
    bool HasEvent(const std::string& event) const
    {
        for (const auto& e : host.Events())
            if (e == event)
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the folder has to stay declared before the
    // session.
    TempFolder temp; // outlives the engine, which writes into it
    const fs::path folder = temp.Path();
    TScriptedSession session{VEKFTP_ENGINE_LIBRARY};
    // These are references into the session, which must therefore be declared before them. As
    // engine refers to the session's own pointer, a reset() in a test is also seen by TearDown.
    ScriptedFtpServer& server = session.server;
    TEnginePtr& engine = session.engine;
    TTestHost& host = session.host;
};

// The generator gives readable test names, ending in Passive or Active in place of an index.
INSTANTIATE_TEST_SUITE_P(Modes, EngineTransfer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_P(EngineTransfer, DownloadReportsBeforeSuccessAfterWithProgress)
{
    // Three downloads to the same path: the file is absent, then present without overwrite, then
    // present with overwrite.
    const std::string bytes = TextPattern(5000);
    const std::string local = (folder / "down.bin").string();
    ScriptDataConnection();
    server.On("RETR remote.bin").Reply("150 Opening").SendData(bytes).Reply("226 Done");
    engine->StartDownload(W("remote.bin"), W(local), false);
    ASSERT_TRUE(host.WaitReport());
    // The number in an outcome tells which operation reported: in these tests 118 comes from
    // downloads, 119 from Abort, 120 from uploads and 121 from listings.
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeDownload(remote.bin," + local + ")", "Succeeded(118)",
                                                       "AfterDownload(remote.bin," + local + ")"}));
    EXPECT_EQ(ReadFile(local), bytes);
    const auto work = host.CallsNamed("Work");
    ASSERT_FALSE(work.empty());
    // Work reports a running total and not the size of the last block, so the final call must show
    // all 5000 bytes.
    EXPECT_EQ(work.back().Number, 5000);
    EXPECT_EQ(work.back().Mode, WorkModeRead);
    EXPECT_EQ(host.CallsNamed("WorkBegin").size(), 1u);
    EXPECT_EQ(host.CallsNamed("WorkEnd").size(), 1u);

    // Without overwrite an existing file is refused before anything is sent.
    host.Clear();
    // The count of received commands is taken before the call; if it is unchanged afterwards, not
    // even PASV or PORT went out.
    const auto before = server.Received().size();
    engine->StartDownload(W("remote.bin"), W(local), false);
    ASSERT_TRUE(host.WaitReport());
    // The before event comes even for a refused download, but a failure is not followed by an
    // after event.
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeDownload(remote.bin," + local + ")", "Failed(118)"}));
    EXPECT_EQ(server.Received().size(), before);

    // With overwrite it is replaced.
    host.Clear();
    // Every transfer opens a data connection of its own, so it has to be scripted again for each
    // one.
    ScriptDataConnection();
    server.On("RETR remote.bin").Reply("150 Opening").SendData("new").Reply("226 Done");
    engine->StartDownload(W("remote.bin"), W(local), true);
    ASSERT_TRUE(host.WaitReport());
    EXPECT_TRUE(HasEvent("Succeeded(118)"));
    EXPECT_EQ(ReadFile(local), "new");
}

// With overwrite the good local copy stays until its replacement has arrived complete: a download
// that is refused, cut short or cancelled leaves it as it was with nothing beside it; one that
// succeeds replaces it and keeps its permissions.
TEST_P(EngineTransfer, OverwriteReplacesTheLocalFileOnlyOnSuccess)
{
    const std::string local = (folder / "kept.bin").string();
    WriteFile(local, "good copy");
    // A new file commonly gets 0644 (umask 022), so 0640 lets the last check tell kept permissions
    // from default ones.
    fs::permissions(local, fs::perms(0640));
    // Counts what lies in the folder. The good copy alone gives 1; a partial file left beside it
    // would give 2.
    const auto entries = [this] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
    // One way for a download to fail. Script adds the server's answer to RETR and is run inside
    // the loop, after the data connection has been scripted, to keep the order in which the
    // commands arrive.
    struct Case {
        const char* What;
        std::function<void()> Script;
        bool Cancel;
    };
    const std::vector<Case> cases = {
        {"refused", [&] { server.On("RETR kept.bin").Reply("550 No such file"); }, false},
        {"cut short", [&] { server.On("RETR kept.bin").Reply("150 Opening").SendData("half").Reply("426 Lost"); },
         false},
        {"cancelled",
         [&] {
             // 400 * 1024 is 409600 bytes, sent slowly, so that a cancel at the first progress
             // call comes well before the end.
             server.On("RETR kept.bin")
                 .Reply("150 Opening")
                 .SendData(TextPattern(400 * 1024), 1024, 5)
                 .Reply("426 Connection closed; transfer aborted");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        host.Clear();
        // Set before the start so that no progress call is missed. The hook refers to the current
        // case, so it is cleared again once the report has come.
        host.Hook = [&](const TRecordedCall& call) {
            if (c.Cancel && call.Name == "Work")
                engine->CancelTransfer();
        };
        ScriptDataConnection();
        c.Script();
        engine->StartDownload(W("kept.bin"), W(local), true);
        ASSERT_TRUE(host.WaitReport());
        host.Hook = nullptr;
        EXPECT_TRUE(HasEvent("Failed(118)"));
        EXPECT_EQ(ReadFile(local), "good copy");
        EXPECT_EQ(entries(), 1);
        // Run after every case, since each kind of failure leaves different replies for the client
        // to read.
        ExpectInStep();
    }
    host.Clear();
    ScriptDataConnection();
    server.On("RETR kept.bin").Reply("150 Opening").SendData("new copy").Reply("226 Done");
    engine->StartDownload(W("kept.bin"), W(local), true);
    ASSERT_TRUE(host.WaitReport());
    EXPECT_TRUE(HasEvent("Succeeded(118)"));
    EXPECT_EQ(ReadFile(local), "new copy");
    // The mask leaves only the permission bits to compare.
    EXPECT_EQ(fs::status(local).permissions() & fs::perms::mask, fs::perms(0640));
    EXPECT_EQ(entries(), 1);
}

TEST_P(EngineTransfer, UploadSendsTheFileAndFreesIt)
{
    const std::string bytes = TextPattern(3000);
    const std::string local = (folder / "up.bin").string();
    WriteFile(local, bytes);
    ScriptDataConnection();
    server.On("STOR up.bin").Reply("150 Ready").ReceiveData().Reply("226 Stored");
    engine->StartUpload(W(local), W("up.bin"), false);
    ASSERT_TRUE(host.WaitReport());
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeUpload(" + local + ",up.bin)", "Succeeded(120)",
                                                       "AfterUpload(" + local + ",up.bin)"}));
    // The server keeps one entry for each data connection it received on, so the append below is
    // found at index 1.
    ASSERT_EQ(server.DataReceived().size(), 1u);
    EXPECT_EQ(server.DataReceived()[0], bytes);

    // Append sends the whole file with APPE.
    host.Clear();
    ScriptDataConnection();
    server.On("APPE up.bin").Reply("150 Ready").ReceiveData().Reply("226 Appended");
    engine->StartUpload(W(local), W("up.bin"), true);
    ASSERT_TRUE(host.WaitReport());
    EXPECT_TRUE(HasEvent("Succeeded(120)"));
    ASSERT_EQ(server.DataReceived().size(), 2u);
    EXPECT_EQ(server.DataReceived()[1], bytes);

    // An empty remote name is refused by the client before anything is sent.
    host.Clear();
    const auto before = server.Received().size();
    engine->StartUpload(W(local), W(""), false);
    ASSERT_TRUE(host.WaitReport());
    // The refusal comes through the worker's report and not as an exception, so the before event
    // is still seen, with an empty remote name.
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeUpload(" + local + ",)", "Failed(120)"}));
    EXPECT_EQ(server.Received().size(), before);

    // The stream was freed at the end of each upload: the file can go.
    EXPECT_TRUE(fs::remove(local));
}

TEST_P(EngineTransfer, UploadOfAMissingFileFailsInTheStarter)
{
    // The local file is opened in the starter itself, so the error reaches the caller as an
    // exception. No operation begins: the engine stays idle, no event is recorded and no command
    // is sent.
    EXPECT_THROW(engine->StartUpload(W((folder / "missing").string()), W("x"), false), vekftp::Exception);
    EXPECT_TRUE(engine->IsIdle());
    EXPECT_TRUE(host.Events().empty());
    EXPECT_TRUE(session.CommandsAfterLogin().empty());
    // Skip-upload with no upload does nothing.
    engine->SkipUpload();
    EXPECT_TRUE(host.Events().empty());
}

TEST_P(EngineTransfer, ListHandsTheParsedListingToTheHost)
{
    const std::string unix = "drwxr-xr-x   2 ftp ftp   4096 Jan 10 12:00 pub\r\n"
                             "-rw-r--r--   1 ftp ftp   1536 Feb  3  2021 readme.txt\r\n";
    ListDir(unix);
    // The listing is handed over before the success is reported, and the event carries its number
    // of entries, here 2.
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"DirListed(2)", "Succeeded(121)"}));
    auto listings = host.TakeListings();
    ASSERT_EQ(listings.size(), 1u);

    // A listing that no parser knows still succeeds, with an empty collection.
    host.Clear();
    ListDir("?? what is this ??\r\n");
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"DirListed(0)", "Succeeded(121)"}));

    // With no listing handler the engine keeps and frees the collection.
    host.Clear();
    // Without a handler no DirListed event can be recorded; the success must still arrive.
    engine->SetOnDirListed({});
    ListDir(unix);
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"Succeeded(121)"}));
}

TEST_P(EngineTransfer, ListingWithAnUnreadableLineReachesTheHostAsSuccess)
{
    // The middle line stops after the owner and group, with no size, date or name. It is dropped
    // and its neighbours are kept: three lines give two entries.
    const std::string listing = "-rw-r--r--   1 ftp ftp   1536 Feb  3  2021 before.txt\r\n"
                                "-rw-r--r--   1 jim Domain Users\r\n"
                                "-rw-r--r--   1 ftp ftp   1536 Feb  3  2021 after.txt\r\n";
    ListDir(listing);
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"DirListed(2)", "Succeeded(121)"}));
    auto listings = host.TakeListings();
    ASSERT_EQ(listings.size(), 1u);
    ASSERT_EQ(listings[0]->Count(), 2u);
    EXPECT_EQ((*listings[0])[0]->FileName().view(), "before.txt");
    EXPECT_EQ((*listings[0])[1]->FileName().view(), "after.txt");

    // Of this listing nothing can be read: the list operation fails.
    host.Clear();
    ListDir("-rw-r--r--   1 jim Domain Users\r\n");
    // Unlike text in an unknown format, which succeeds with 0 entries, a listing whose lines are
    // all unreadable is a failure, and DirListed is not raised.
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"Failed(121)"}));
}

TEST_P(EngineTransfer, CancelOfAThrottledDownloadFailsAndKeepsTheConnectionInStep)
{
    const std::string local = (folder / "big.bin").string();
    ScriptDataConnection();
    server.On("RETR big.bin")
        .Reply("150 Opening")
        .SendData(TextPattern(400 * 1024), 1024, 5)
        .Reply("426 Connection closed; transfer aborted");
    engine->StartDownload(W("big.bin"), W(local), true);
    // The host's thread asks for the cancel once the transfer is under way.
    for (int i = 0; i < 5000 && host.CallsNamed("Work").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The wait above ends after 5000 rounds of at least 1 ms, so a transfer that never starts
    // makes the test fail and not hang.
    engine->CancelTransfer();
    ASSERT_TRUE(host.WaitReport());
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeDownload(big.bin," + local + ")", "Failed(118)"}));
    // Cut short, and nothing of it takes the file's place.
    const auto work = host.CallsNamed("Work");
    ASSERT_FALSE(work.empty());
    // A last total below 409600 proves that the cancel took effect during the transfer and not
    // after it.
    EXPECT_LT(work.back().Number, 400 * 1024);
    EXPECT_FALSE(fs::exists(local));
    ExpectInStep();
}

TEST_P(EngineTransfer, CancelledUploadIsAFailure)
{
    const std::string local = (folder / "up.bin").string();
    WriteFile(local, TextPattern(64 * 1024));
    // Here the cancel is called from inside a progress callback, while the engine is in the middle
    // of its transfer, and not from the test's thread.
    host.Hook = [this](const TRecordedCall& call) {
        if (call.Name == "Work")
            engine->CancelTransfer();
    };
    ScriptDataConnection();
    // The server reads until the data ends and then answers 426. That reply must be consumed as
    // well, or the PWD check would receive it.
    server.On("STOR up.bin").Reply("150 Ready").ReceiveData().Reply("426 Connection closed");
    engine->StartUpload(W(local), W("up.bin"), false);
    ASSERT_TRUE(host.WaitReport());
    host.Hook = nullptr;
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"BeforeUpload(" + local + ",up.bin)", "Failed(120)"}));
    ExpectInStep();
}

TEST_P(EngineTransfer, SkipUploadReportsTheSizeThenTheFailure)
{
    const std::string local = (folder / "skip.bin").string();
    WriteFile(local, TextPattern(1024 * 1024));
    host.Hook = [this](const TRecordedCall& call) {
        // Work is called many times during the upload; the count limits the skip to a single call.
        if (call.Name == "Work" && host.CallsNamed("Work").size() == 1)
            engine->SkipUpload();
    };
    ScriptDataConnection();
    server.On("STOR skip.bin").Reply("150 Ready").ReceiveData().Reply("426 Connection closed");
    engine->StartUpload(W(local), W("skip.bin"), false);
    ASSERT_TRUE(host.WaitReport());
    host.Hook = nullptr;
    // A skipped upload reports two failures: first one carrying the full size of the local file,
    // 1024 * 1024 = 1048576, then the usual one for the upload.
    EXPECT_EQ(host.Events(),
              (std::vector<std::string>{"BeforeUpload(" + local + ",skip.bin)", "Failed(1048576)", "Failed(120)"}));
    ASSERT_EQ(server.DataReceived().size(), 1u);
    // Fewer bytes than that arrived, so the size reported above is the file's and not the amount
    // sent.
    EXPECT_LT(server.DataReceived()[0].size(), 1024u * 1024u);
    ExpectInStep();
}

TEST_P(EngineTransfer, AbortDuringADownloadReportsOnTheCallersThread)
{
    const std::string local = (folder / "big.bin").string();
    ScriptDataConnection();
    server.On("RETR big.bin")
        .Reply("150 Opening")
        .SendData(TextPattern(400 * 1024), 1024, 5)
        .Reply("426 Connection closed; transfer aborted");
    // Two operations end here, and the server answers both: 426 for the download and 226 for ABOR.
    // Both replies must be read for the connection to stay in step.
    server.On("ABOR").Reply("226 Abort successful");
    engine->StartDownload(W("big.bin"), W(local), true);
    for (int i = 0; i < 5000 && host.CallsNamed("Work").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine->Abort();
    ASSERT_TRUE(host.WaitReport());
    // The two reports come from different threads, so they are looked up by name and no order
    // between them is checked.
    const auto aborts = host.CallsNamed("Succeeded");
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0].Number, 119);
    // Abort reports its own success on the thread that called it, while the download's failure
    // comes from the worker.
    EXPECT_EQ(aborts[0].Thread, std::this_thread::get_id());
    const auto failures = host.CallsNamed("Failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Number, 118);
    EXPECT_NE(failures[0].Thread, std::this_thread::get_id());
    ExpectInStep();
}

// Abort before the client's transfer has begun (here: during the before event) must not read the
// control connection beside the worker; the transfer then never starts: none of its commands goes
// out, so nothing is owed.
TEST_P(EngineTransfer, AbortBeforeTheTransferBeginsSendsNothingOfIt)
{
    const std::string local = (folder / "early.bin").string();
    // Two promises fix the order of the threads: the worker tells that it is in the before event,
    // then stays there until Abort has returned. The five second limits keep a failure from
    // blocking the test for ever.
    std::promise<void> inBefore, aborted;
    auto abortedFuture = aborted.get_future();
    host.Hook = [&](const TRecordedCall& call) {
        // rfind with position 0 tests for a prefix.
        if (call.Name.rfind("BeforeDownload", 0) == 0) {
            inBefore.set_value();
            abortedFuture.wait_for(std::chrono::seconds(5));
        }
    };
    engine->StartDownload(W("early.bin"), W(local), true);
    ASSERT_EQ(inBefore.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    engine->Abort();
    aborted.set_value();
    ASSERT_TRUE(host.WaitReport());
    // The hook refers to the promises on this stack frame, so it is removed before they go.
    host.Hook = nullptr;
    const auto aborts = host.CallsNamed("Succeeded");
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0].Number, 119);
    const auto failures = host.CallsNamed("Failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Number, 118);
    // Not even ABOR was sent, though Abort reported success. This has to be checked before
    // ExpectInStep, which sends a PWD.
    EXPECT_TRUE(session.CommandsAfterLogin().empty());
    EXPECT_FALSE(fs::exists(local));
    ExpectInStep();
}

TEST_P(EngineTransfer, AbortWhileIdleReadsItsOwnReply)
{
    server.On("ABOR").Reply("225 No transfer to abort");
    engine->Abort();
    // There is no wait for a report: when Abort returns, its success has already been recorded.
    EXPECT_EQ(host.Events(), (std::vector<std::string>{"Succeeded(119)"}));
    ExpectInStep();
}

TEST_P(EngineTransfer, ReleaseWhileBusyFinishesTheOperation)
{
    const std::string local = (folder / "late.bin").string();
    ScriptDataConnection();
    // The stall delays the first reply, so the release below finds the download still running.
    server.On("RETR late.bin").Stall(200).Reply("150 Opening").SendData(TextPattern(20000), 1024, 2).Reply("226 Done");
    engine->StartDownload(W("late.bin"), W(local), true);
    // Only the caller's pointer is given up; the worker goes on with the download. TearDown then
    // finds no engine to wait for.
    engine.reset();
    // With the engine pointer gone, the library is asked instead: once it can be unloaded, the
    // worker has finished and the events and the file can be read.
    ASSERT_TRUE(EngineLibrary(VEKFTP_ENGINE_LIBRARY).WaitCanUnload());
    const auto events = host.Events();
    ASSERT_FALSE(events.empty());
    // The success is the last but one event because AfterDownload follows it.
    EXPECT_EQ(events[events.size() - 2], "Succeeded(118)");
    EXPECT_EQ(ReadFile(local), TextPattern(20000));
}

TEST(EngineTwoObjects, WorkAtOnceOnTwoServers)
{
    // Declared first so that it outlives both sessions, whose engines write into it.
    const TempFolder folder;
    TScriptedSession first{VEKFTP_ENGINE_LIBRARY};
    TScriptedSession second{VEKFTP_ENGINE_LIBRARY};
    std::vector<TScriptedSession*> sessions{&first, &second};
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        auto& s = *sessions[i];
        ASSERT_TRUE(s.Connect());
        s.engine->SetPassive(true);
        s.server.On("PASV").Passive();
        // The sizes differ, 30000 and 30001 bytes, so data that reached the wrong engine would
        // show in the file comparison.
        s.server.On("RETR f").Reply("150 Opening").SendData(TextPattern(30000 + i), 1024, 2).Reply("226 Done");
    }
    // Both downloads are started before either is waited for; in a single loop the second would
    // begin only after the first had ended.
    for (std::size_t i = 0; i < sessions.size(); ++i)
        sessions[i]->engine->StartDownload(W("f"), W((folder / std::to_string(i)).string()), false);
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        auto& s = *sessions[i];
        ASSERT_TRUE(s.host.WaitReport());
        // Event 0 is BeforeDownload, so the outcome is at index 1.
        EXPECT_EQ(s.host.Events()[1], "Succeeded(118)");
        EXPECT_EQ(ReadFile(folder / std::to_string(i)), TextPattern(30000 + i));
    }
    // Each engine reports progress from a worker thread of its own.
    EXPECT_NE(first.host.CallsNamed("Work").front().Thread, second.host.CallsNamed("Work").front().Thread);
}

} // namespace
