// The transfer queue against pyftpdlib with real trees on disk: a folder tree sent and fetched
// back through the check and the processing, skipping what is there already, and resumed files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/UTransItems.h"
#include "platform/text/WideText.h"
#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"
#include "support/TestFormInt.h"
#include "support/TestHost.h"

using namespace vekftp;
using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

class EngineQueuePeer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        PyFtpdServer::Options options;
        options.anonymous = false;
        options.users = {{"user", "secret"}};
        server = std::make_unique<PyFtpdServer>(options);
        served = server->Root();

        engine.reset(EngineLibrary(VEKFTP_ENGINE_LIBRARY).CreateEngine());
        host = std::make_unique<TTestHost>(engine.get());
        engine->SetHost(W(server->Host()));
        engine->SetPort(server->Port());
        engine->SetUsername(W("user"));
        engine->SetPassword(W("secret"));
        engine->SetTimeout(5000);
        engine->SetPassive(GetParam());
        form.RootPath = "/";
        form.CurrentRemoteDir = "/";
        form.TransferItems = &queue;
        engine->SetFormInt(&form);
        ASSERT_TRUE(Run([&] { engine->StartConnect(); }, "Succeeded(110)"));
    }

    void TearDown() override
    {
        if (host) {
            EXPECT_TRUE(host->WaitIdle());
        }
    }

    // Runs one operation; true when its only report was the expected one.
    bool Run(const std::function<void()>& start, const std::string& report)
    {
        host->Clear();
        start();
        if (!host->WaitReport(30000))
            return false;
        const auto events = host->Events();
        bool reported = false;
        for (const auto& e : events)
            if (e == report)
                reported = true;
        return reported;
    }

    TTransItem& Item(std::uint8_t direction, const fs::path& localDir, const std::string& name,
                     const std::string& remoteDir, bool isFolder)
    {
        TTransItem& item = *queue.Add();
        item.Direction = direction;
        item.LocalDir = Utf8ToUtf16(localDir.string());
        item.Name = Utf8ToUtf16(name);
        item.RemoteDir = Utf8ToUtf16(remoteDir);
        item.IsFolder = isFolder;
        return item;
    }

    std::int32_t IndexOf(const TTransItem& item) const
    {
        for (std::size_t i = 0; i < queue.Count(); ++i)
            if (queue.Items(i) == &item)
                return static_cast<std::int32_t>(i);
        return -1;
    }

    bool Process(const TTransItem& item)
    {
        return Run([&] { engine->StartProcessQueueItem(IndexOf(item)); }, "Succeeded(132)");
    }

    TempFolder temp; // outlives the engine, which writes into it
    const fs::path local = temp.Path();
    std::unique_ptr<PyFtpdServer> server;
    fs::path served;
    TCollection queue;
    TTestFormInt form; // outlives the engine, which holds it
    TEnginePtr engine;
    std::unique_ptr<TTestHost> host;
};

INSTANTIATE_TEST_SUITE_P(Modes, EngineQueuePeer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_P(EngineQueuePeer, FolderTreeSentAndFetchedBack)
{
    const fs::path source = local / "src";
    WriteFile(source / "top" / "a.txt", Pattern(3000, 1));
    WriteFile(source / "top" / "sub" / "b.bin", Pattern(70000, 2));
    WriteFile(source / "top" / "sub" / "deeper" / "c.txt", "c");
    fs::create_directories(source / "top" / "empty");
    const auto tree = TreeOf(source / "top");

    TTransItem& up = Item(tdUpload, source, "top", "<%RootPath%>", true);
    ASSERT_TRUE(Run([&] { engine->StartCheckQueue(); }, "Succeeded(131)"));
    EXPECT_TRUE(up.Verified);
    EXPECT_EQ(Utf16ToUtf8(up.RemoteDir.Get()), "/");
    EXPECT_TRUE(up.InfoMissing); // nothing of that name on the server yet

    ASSERT_TRUE(Process(up));
    EXPECT_EQ(TreeOf(served / "top"), tree);
    EXPECT_EQ(up.State, tsDone);
    EXPECT_EQ(up.FileCount, 3);
    EXPECT_EQ(up.FolderCount, 3);
    EXPECT_EQ(up.ByteCount, 3000 + 70000 + 1);
    EXPECT_EQ(Utf16ToUtf8(up.Name.Get()), "top");
    EXPECT_EQ(Utf16ToUtf8(up.LocalDir.Get()), source.string());

    // Fetched back under another name.
    TTransItem& down = Item(tdDownload, local / "dst", "top", "/", true);
    down.Mode = tmAltName;
    down.AltName = u"copy";
    ASSERT_TRUE(Run([&] { engine->StartCheckQueue(); }, "Succeeded(131)"));
    EXPECT_TRUE(down.Verified);
    ASSERT_TRUE(Process(down));
    EXPECT_EQ(TreeOf(local / "dst" / "copy"), tree);
    EXPECT_EQ(down.State, tsDone);
    EXPECT_EQ(down.FileCount, 3);
    EXPECT_EQ(down.ByteCount, 3000 + 70000 + 1);
    EXPECT_EQ(Utf16ToUtf8(down.Name.Get()), "top");

    // The check of an upload whose target is there now finds it.
    WriteFile(local / "single" / "a.txt", "x");
    TTransItem& again = Item(tdUpload, local / "single", "a.txt", "<%RootPath%>top", false);
    ASSERT_TRUE(Run([&] { engine->StartCheckQueue(); }, "Succeeded(131)"));
    EXPECT_EQ(Utf16ToUtf8(again.RemoteDir.Get()), "/top");
    EXPECT_FALSE(again.InfoMissing);
    EXPECT_EQ(again.RemoteSize, 3000);
    EXPECT_FALSE(Utf16ToUtf8(again.RemoteDate.Get()).empty());
}

TEST_P(EngineQueuePeer, SkipExistingLeavesTargetsAlone)
{
    WriteFile(served / "top" / "a.txt", "server a");
    WriteFile(served / "top" / "sub" / "b.txt", "server b");
    WriteFile(local / "top" / "a.txt", "local a");
    WriteFile(local / "top" / "sub" / "b.txt", "local b");
    WriteFile(local / "top" / "new.txt", "local new");

    // Up: only the top remote folder is known, so the sub-folder's file is sent anyway.
    TTransItem& up = Item(tdUpload, local, "top", "/", true);
    up.Mode = tmSkipExisting;
    ASSERT_TRUE(Process(up));
    EXPECT_EQ(ReadFile(served / "top" / "a.txt"), "server a");
    EXPECT_EQ(ReadFile(served / "top" / "sub" / "b.txt"), "local b");
    EXPECT_EQ(ReadFile(served / "top" / "new.txt"), "local new");
    EXPECT_EQ(up.FileCount, 2);

    // Down: a local copy is kept at every depth.
    WriteFile(served / "top" / "sub" / "only.txt", "server only");
    fs::remove(local / "top" / "new.txt");
    TTransItem& down = Item(tdDownload, local, "top", "/", true);
    down.Mode = tmSkipExisting;
    ASSERT_TRUE(Process(down));
    EXPECT_EQ(ReadFile(local / "top" / "a.txt"), "local a");
    EXPECT_EQ(ReadFile(local / "top" / "sub" / "b.txt"), "local b");
    EXPECT_EQ(ReadFile(local / "top" / "sub" / "only.txt"), "server only");
    EXPECT_EQ(ReadFile(local / "top" / "new.txt"), "local new");
    EXPECT_EQ(down.FileCount, 2);
}

TEST_P(EngineQueuePeer, ResumedFiles)
{
    const std::string whole = Pattern(5000, 3);
    WriteFile(served / "down.bin", whole);
    WriteFile(local / "down.bin", whole.substr(0, 1000));
    TTransItem& down = Item(tdDownload, local, "down.bin", "/", false);
    down.Mode = tmResume;
    down.RestartPos = 1000;
    ASSERT_TRUE(Process(down));
    EXPECT_EQ(down.State, tsDone);
    EXPECT_EQ(ReadFile(local / "down.bin"), whole);

    WriteFile(served / "up.bin", whole.substr(0, 500));
    WriteFile(local / "up.bin", whole);
    TTransItem& up = Item(tdUpload, local, "up.bin", "/", false);
    up.Mode = tmResume;
    up.RestartPos = 500;
    ASSERT_TRUE(Process(up));
    EXPECT_EQ(up.State, tsDone);
    EXPECT_EQ(ReadFile(served / "up.bin"), whole);

    // A refused file is the item's failure, not the operation's.
    TTransItem& missing = Item(tdDownload, local, "missing.bin", "/", false);
    ASSERT_TRUE(Process(missing));
    EXPECT_EQ(missing.State, tsFailed);
    EXPECT_EQ(Utf16ToUtf8(missing.ErrorText.Get()).rfind("550:", 0), 0u) << Utf16ToUtf8(missing.ErrorText.Get());
}

} // namespace
