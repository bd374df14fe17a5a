// The engine through its interface against real servers on loopback: every single-step operation
// in order with its events, in both modes; a refused login; a throttled download cancelled by the
// host; a server-to-server transfer between two engines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "listing/IdFTPList.h"
#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"

using namespace vekftp;
using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

// Drives engines through IVekFTPBase against local servers and compares what a TTestHost recorded
// with exact, ordered event lists. An engine comes back set up but not connected; the test
// attaches its recorder, starts one operation, blocks in WaitReport and only then looks at the
// events and at the files on disk. Steps share the engine's session and the served folder, so a
// step can rely on what earlier ones left there. Clearing the recorder before a start keeps one
// operation's events apart from the last one's.
TEnginePtr NewEngine(const std::string& host, int port, const std::string& user, const std::string& password,
                     bool passive)
{
    TEnginePtr engine(EngineLibrary(VEKFTP_ENGINE_LIBRARY).CreateEngine());
    engine->SetHost(W(host));
    engine->SetPort(port);
    engine->SetUsername(W(user));
    engine->SetPassword(W(password));
    engine->SetTimeout(5000);
    engine->SetPassive(passive);
    return engine;
}

struct Peer {
    std::string name;
    bool passive;
};

// Starts one server per test and hides which one it is behind host, port, user, workDir and
// served. The engine is made in the test body, so it and its recorder are gone before the
// fixture's server is.
class EnginePeers : public ::testing::TestWithParam<Peer> {
protected:
    void SetUp() override
    {
        if (GetParam().name == "vsftpd") {
            // GTEST_SKIP returns from SetUp and keeps the test body from running, so the fields
            // left empty here are never used.
            if (const std::string why = VsftpdServer::SkipReason(); !why.empty())
                GTEST_SKIP() << why;
            vsftpd = std::make_unique<VsftpdServer>();
            host = vsftpd->Host();
            port = vsftpd->Port();
            user = "anonymous";
            // workDir and served are the same folder seen from two sides: the path the client
            // sends and the place on disk where the test checks the result.
            workDir = VsftpdServer::PubPath();
            served = vsftpd->PubDir();
        } else {
            PyFtpdServer::Options options;
            // With anonymous off, the login needs the password "secret", which the tests pass for
            // both kinds of server.
            options.anonymous = false;
            options.users = {{"user", "secret"}};
            pyftpd = std::make_unique<PyFtpdServer>(options);
            host = pyftpd->Host();
            port = pyftpd->Port();
            user = "user";
            workDir = "/";
            served = pyftpd->Root();
        }
    }

    // Only one of the two pointers is set. EveryOperationReportsItsEvents also tests vsftpd to
    // choose the chmod report it expects.
    std::unique_ptr<PyFtpdServer> pyftpd;
    std::unique_ptr<VsftpdServer> vsftpd;
    std::string host, user, workDir;
    fs::path served;
    int port = 0;
    TempFolder local;
};

// The mode suffix is needed because each server name occurs twice and gtest wants unique names of
// letters, digits and underscores, such as vsftpd_active.
INSTANTIATE_TEST_SUITE_P(Servers, EnginePeers,
                         ::testing::Values(Peer{"pyftpdlib", true}, Peer{"pyftpdlib", false}, Peer{"vsftpd", true},
                                           Peer{"vsftpd", false}),
                         [](const auto& info) {
                             return info.param.name + (info.param.passive ? "_passive" : "_active");
                         });

// The label what does more than name a failure: the loops compare it with "upload", "download" and
// "list" to run extra checks, so relabelling such a step silently drops them. The start functions
// may capture the test's locals by reference and must not outlive them.
struct Step {
    std::string what;
    std::function<void(IVekFTPBase&)> start;
    std::vector<std::string> events;
};

TEST_P(EnginePeers, EveryOperationReportsItsEvents)
{
    auto engine = NewEngine(host, port, user, "secret", GetParam().passive);
    // Declared after the engine, the recorder is destroyed first, while the engine it was given
    // still exists.
    TTestHost recorder(engine.get());
    const std::string bytes = Pattern(70000);
    const std::string upFrom = local / "up.bin";
    const std::string downTo = local / "down.bin";
    WriteFile(upFrom, bytes);
    // The blank and the non-ASCII letter must come back unchanged in the events and in the folder
    // name on disk.
    const std::string folder = "dir ü";
    // Anonymous vsftpd users may not change modes.
    const std::string chmodReport = vsftpd ? "Failed(127)" : "Succeeded(127)";

    // The order matters. Making the folder must leave the session in workDir, since no other step
    // goes there before the folder is entered by its bare name. The file then goes from up.bin to
    // moved.bin to again.bin and is deleted, and ".." leaves the folder, so it is empty and no
    // longer current when it is removed.
    const std::vector<Step> steps = {
        {"connect", [](IVekFTPBase& e) { e.StartConnect(); }, {"BeforeConnect", "Succeeded(110)", "AfterConnect"}},
        {"make folder",
         [&](IVekFTPBase& e) { e.StartMakeDir(W(workDir), W(folder)); },
         {"DirMade(" + workDir + ")", "Succeeded(114)"}},
        {"change folder",
         [&](IVekFTPBase& e) { e.StartChangeDir(W(folder)); },
         {"DirChanged(" + folder + ")", "Succeeded(113)"}},
        {"upload",
         [&](IVekFTPBase& e) { e.StartUpload(W(upFrom), W("up.bin"), false); },
         {"BeforeUpload(" + upFrom + ",up.bin)", "Succeeded(120)", "AfterUpload(" + upFrom + ",up.bin)"}},
        {"list", [](IVekFTPBase& e) { e.StartListDir(); }, {"DirListed(1)", "Succeeded(121)"}},
        {"download",
         [&](IVekFTPBase& e) { e.StartDownload(W("up.bin"), W(downTo), false); },
         {"BeforeDownload(up.bin," + downTo + ")", "Succeeded(118)", "AfterDownload(up.bin," + downTo + ")"}},
        {"rename",
         [](IVekFTPBase& e) { e.StartRename(W("up.bin"), W("moved.bin")); },
         {"NameChanged(up.bin,moved.bin)", "Succeeded(117)"}},
        {"rename by commands",
         [](IVekFTPBase& e) { e.StartRenameByCommands(W("moved.bin"), W("again.bin")); },
         {"Succeeded(126)"}},
        {"chmod", [](IVekFTPBase& e) { e.StartChmod(W("again.bin"), 644); }, {chmodReport}},
        {"raw command",
         [](IVekFTPBase& e) { e.StartSendCommand(W("NOOP")); },
         {"BeforeCommand(NOOP)", "Succeeded(122)", "AfterCommand(NOOP)"}},
        {"resume test", [](IVekFTPBase& e) { e.StartCheckResume(); }, {"Succeeded(123)", "ResumeSupport(1)"}},
        {"delete",
         [](IVekFTPBase& e) { e.StartDeleteFile(W("again.bin")); },
         {"FileDeleted(again.bin)", "Succeeded(116)"}},
        {"up", [](IVekFTPBase& e) { e.StartChangeDir(W("..")); }, {"DirChanged(..)", "Succeeded(113)"}},
        {"remove folder",
         [&](IVekFTPBase& e) { e.StartRemoveDir(W(folder)); },
         {"DirRemoved(" + folder + ")", "Succeeded(115)"}},
        {"current folder",
         [](IVekFTPBase& e) { e.StartReadCurrentDir(); },
         {"CurrentDir(" + workDir + ")", "Succeeded(112)"}},
        {"disconnect",
         [](IVekFTPBase& e) { e.StartDisconnect(); },
         {"BeforeDisconnect", "Succeeded(111)", "AfterDisconnect"}},
    };
    for (const auto& step : steps) {
        recorder.Clear();
        step.start(*engine);
        ASSERT_TRUE(recorder.WaitReport(15000)) << step.what;
        // The whole list is compared, so an extra, repeated or reordered event fails as well.
        // ASSERT ends the test here because the later steps would run on a state they do not
        // expect.
        ASSERT_EQ(recorder.Events(), step.events) << step.what;
        if (step.what == "upload") {
            // Checked inside the loop, as the rename steps soon move this file away.
            EXPECT_EQ(ReadFile(served / folder / "up.bin"), bytes);
        }
        if (step.what == "download") {
            EXPECT_EQ(ReadFile(downTo), bytes);
        }
        if (step.what == "list") {
            auto listings = recorder.TakeListings();
            // Must stop the test on a wrong count, because the next lines index the first listing.
            ASSERT_EQ(listings.size(), 1u);
            EXPECT_EQ(listings[0]->Items(0)->FileName(), "up.bin");
            EXPECT_EQ(listings[0]->Items(0)->Size, 70000);
        }
    }
    // Looks at the disk itself, so the removal does not rest on the engine's report alone.
    EXPECT_FALSE(fs::exists(served / folder));
    EXPECT_FALSE(engine->IsConnected());
}

// A name that is no UTF-8 (Latin-1 here) crosses the interface both ways and reaches the server,
// the events and the local disk as its bytes.
TEST_P(EnginePeers, ANameThatIsNoUtf8KeepsItsBytes)
{
    auto engine = NewEngine(host, port, user, "secret", GetParam().passive);
    TTestHost recorder(engine.get());
    // In UTF-8 the byte E9 opens a three-byte sequence, and neither "." nor "s" can continue it,
    // so both names are invalid. A hex escape also swallows every hex digit after it: a letter
    // from a to f right behind \xE9 would change the character.
    const std::string name = "caf\xE9.bin", renamed = "r\xE9sum\xE9.bin";
    const std::string upFrom = local / name;
    // FF occurs nowhere in UTF-8. The local name differs from the remote one, so each has to
    // survive on its own.
    const std::string downTo = local / ("back \xFF.bin");
    WriteFile(upFrom, "latin");
    const std::vector<Step> steps = {
        {"connect", [](IVekFTPBase& e) { e.StartConnect(); }, {"BeforeConnect", "Succeeded(110)", "AfterConnect"}},
        {"change folder",
         [&](IVekFTPBase& e) { e.StartChangeDir(W(workDir)); },
         {"DirChanged(" + workDir + ")", "Succeeded(113)"}},
        {"upload",
         [&](IVekFTPBase& e) { e.StartUpload(W(upFrom), W(name), false); },
         {"BeforeUpload(" + upFrom + "," + name + ")", "Succeeded(120)", "AfterUpload(" + upFrom + "," + name + ")"}},
        {"list", [](IVekFTPBase& e) { e.StartListDir(); }, {"DirListed(1)", "Succeeded(121)"}},
        {"download",
         [&](IVekFTPBase& e) { e.StartDownload(W(name), W(downTo), false); },
         {"BeforeDownload(" + name + "," + downTo + ")", "Succeeded(118)",
          "AfterDownload(" + name + "," + downTo + ")"}},
        {"rename",
         [&](IVekFTPBase& e) { e.StartRename(W(name), W(renamed)); },
         {"NameChanged(" + name + "," + renamed + ")", "Succeeded(117)"}},
    };
    // DirListed(1) holds only if the served folder was empty before the upload.
    for (const auto& step : steps) {
        recorder.Clear();
        step.start(*engine);
        ASSERT_TRUE(recorder.WaitReport(15000)) << step.what;
        ASSERT_EQ(recorder.Events(), step.events) << step.what;
        if (step.what == "list") {
            auto listings = recorder.TakeListings();
            ASSERT_EQ(listings.size(), 1u);
            EXPECT_EQ(listings[0]->Items(0)->FileName(), name);
        }
    }
    EXPECT_EQ(ReadFile(served / renamed), "latin");
    EXPECT_EQ(ReadFile(downTo), "latin");
}

TEST(EnginePeer, RefusedLoginReports133)
{
    PyFtpdServer::Options options;
    options.anonymous = false;
    options.users = {{"user", "secret"}};
    PyFtpdServer server(options);
    auto engine = NewEngine(server.Host(), server.Port(), "user", "wrong", true);
    TTestHost recorder(engine.get());
    engine->StartConnect();
    ASSERT_TRUE(recorder.WaitReport(15000));
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"BeforeConnect", "Failed(133)"}));
    // The control connection outlasts the refused login, so IsConnected does not mean logged in.
    // AfterConnect is absent from the events for the same attempt.
    EXPECT_TRUE(engine->IsConnected());
    // The password must not show up in the log. Any other log text containing this word would fail
    // the check too.
    EXPECT_EQ(recorder.LogText().find("wrong"), std::string::npos);
}

// A throttled server answers the cut only after its pause, which may be longer than a cancel waits
// for it: the control connection is then closed, and the engine connects again.
TEST(EnginePeer, CancelledThrottledDownloadEndsPromptlyAndTheEngineGoesOn)
{
    PyFtpdServer::Options options;
    // At 1 MiB per second the 8 MiB file needs about 8 seconds, so an end within the 3 seconds
    // allowed below cannot be a finished download.
    options.throttleBytesPerSecond = 1024 * 1024;
    PyFtpdServer server(options);
    WriteServedFile(fs::path(server.Root()) / "big.bin", Pattern(8 * 1024 * 1024));
    auto engine = NewEngine(server.Host(), server.Port(), "anonymous", "guest@example.invalid", true);
    TTestHost recorder(engine.get());
    engine->StartConnect();
    ASSERT_TRUE(recorder.WaitReport());
    recorder.Clear();

    TempFolder local;
    const std::string downTo = local / "big.bin";
    engine->StartDownload(W("big.bin"), W(downTo), false);
    // Waits for the first Work call so that the cancel hits a transfer already moving data. The
    // wait is bounded: after 5000 polls the cancel goes ahead regardless.
    for (int i = 0; i < 5000 && recorder.CallsNamed("Work").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taken before the call, so time spent inside CancelTransfer counts towards the limit too.
    const auto cancelled = std::chrono::steady_clock::now();
    engine->CancelTransfer();
    ASSERT_TRUE(recorder.WaitReport(15000));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(3));
    // Work calls were recorded but do not appear here: Events leaves them out, which keeps the
    // list independent of how many chunks arrived.
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"BeforeDownload(big.bin," + downTo + ")", "Failed(118)"}));
    // The partial file it made goes with the failure.
    EXPECT_FALSE(fs::exists(downTo));
    if (!engine->IsConnected()) {
        engine->StartConnect();
        ASSERT_TRUE(recorder.WaitReport());
    }
    // This call returns its answer directly, so there is no report to wait for.
    EXPECT_EQ(Take(engine->ReadCurrentDir()), "/");
}

TEST(EnginePeer, ServerToServerBetweenTwoEngines)
{
    PyFtpdServer::Options options;
    // The data connection runs between the two servers, so its far end is not the client that gave
    // the command; the servers have to be told to permit that.
    options.permitForeignAddresses = true;
    PyFtpdServer source(options), target(options);
    const std::string bytes = Pattern(300000);
    WriteServedFile(fs::path(source.Root()) / "src.bin", bytes);

    auto from = NewEngine(source.Host(), source.Port(), "anonymous", "guest@example.invalid", true);
    auto to = NewEngine(target.Host(), target.Port(), "anonymous", "guest@example.invalid", true);
    TTestHost fromHost(from.get()), toHost(to.get());
    // Both logins run side by side, each reporting to its own recorder, and both must be done
    // before a transfer can use the two sessions.
    from->StartConnect();
    to->StartConnect();
    ASSERT_TRUE(fromHost.WaitReport());
    ASSERT_TRUE(toHost.WaitReport());

    using Starter = void (IVekFTPBase::*)(TIdFTP*, BSTR, BSTR);
    // Runs both ways of starting the transfer over the same two sessions. Each writes its own
    // target name, so the second cannot pass on the file the first one left.
    for (const auto& [starter, name] :
         {std::pair<Starter, std::string>{&IVekFTPBase::StartSiteToSite, "dst1.bin"},
          std::pair<Starter, std::string>{&IVekFTPBase::StartSiteToSiteAlt, "dst2.bin"}}) {
        // The receiving engine starts the transfer and reports it, so only its recorder is cleared
        // and awaited; the source engine just lends its FTP client.
        toHost.Clear();
        (to.get()->*starter)(from->GetFTPClient(), W("src.bin"), W(name));
        ASSERT_TRUE(toHost.WaitReport(15000)) << name;
        EXPECT_EQ(toHost.Events(), (std::vector<std::string>{"BeforeSiteToSite(src.bin," + name + ")", "Succeeded(124)",
                                                             "AfterSiteToSite(src.bin," + name + ")"}))
            << name;
        EXPECT_EQ(ReadFile(fs::path(target.Root()) / name), bytes) << name;
    }
}

} // namespace
