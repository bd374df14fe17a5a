// The tree operations against pyftpdlib over a real folder tree on disk: search and report see
// every entry at its depth, the permission walk changes every file, the delete walk removes the
// tree, and a link that leads back up is not followed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"
#include "support/TestFormInt.h"
#include "support/TestHost.h"

using namespace vekftp;
using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

class EngineTreePeers : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        PyFtpdServer::Options options;
        options.anonymous = false;
        options.users = {{"user", "secret"}};
        server = std::make_unique<PyFtpdServer>(options);
        const fs::path root = server->Root();
        fs::create_directories(root / "tree" / "sub" / "deep");
        fs::create_directories(root / "tree" / "empty");
        WriteFile(root / "tree" / "a.txt", std::string(1536, 'x'));
        WriteFile(root / "tree" / "sub" / "b.bin", std::string(5000, 'x'));
        WriteFile(root / "tree" / "sub" / "deep" / "c", "");

        engine.reset(EngineLibrary(VEKFTP_ENGINE_LIBRARY).CreateEngine());
        host = std::make_unique<TTestHost>(engine.get());
        engine->SetHost(W(server->Host()));
        engine->SetPort(server->Port());
        engine->SetUsername(W("user"));
        engine->SetPassword(W("secret"));
        engine->SetTimeout(5000);
        engine->SetPassive(GetParam());
        engine->SetFormInt(&form);
        engine->StartConnect();
        ASSERT_TRUE(host->WaitReport());
        ASSERT_FALSE(host->CallsNamed("AfterConnect").empty()) << server->Log();
        host->Clear();
    }

    void TearDown() override
    {
        if (host) {
            EXPECT_TRUE(host->WaitIdle());
        }
    }

    // Runs one operation and gives its reports.
    Lines Run(const std::function<void()>& start)
    {
        host->Clear();
        form.Clear();
        start();
        EXPECT_TRUE(host->WaitReport(20000));
        return host->Events();
    }

    fs::path Root() const { return server->Root(); }

    TTestFormInt form;
    std::unique_ptr<PyFtpdServer> server;
    TEnginePtr engine;
    std::unique_ptr<TTestHost> host;
};

INSTANTIATE_TEST_SUITE_P(Modes, EngineTreePeers, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// "dir|name|size|folder" of each AddFoundItem.
std::set<std::string> Found(const TTestFormInt& form)
{
    std::set<std::string> found;
    for (const auto& call : form.CallsStartingWith("AddFoundItem(")) {
        std::vector<std::string> args;
        std::string inner = call.substr(13, call.size() - 14), field;
        for (char c : inner) {
            if (c == ',') {
                args.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        args.push_back(field);
        // dir, mask, name, modified, attrib, size, folder, one; the date text may hold no comma.
        const std::size_t n = args.size();
        found.insert(args[0] + "|" + args[2] + "|" + (args[6] == "1" ? "dir" : args[n - 3]));
    }
    return found;
}

TEST_P(EngineTreePeers, SearchAndReportSeeTheWholeTree)
{
    EXPECT_EQ(Run([&] { engine->StartSearch(W("/tree"), W("*.bin"), true, false); }), Lines{"Succeeded(129)"});
    const std::set<std::string> expected = {
        "/tree|a.txt|1536",     "/tree|sub|dir",      "/tree|empty|dir",
        "/tree/sub|b.bin|5000", "/tree/sub|deep|dir", "/tree/sub/deep|c|0",
    };
    EXPECT_EQ(Found(form), expected);
    EXPECT_EQ(Take(engine->ReadCurrentDir()), "/");

    EXPECT_EQ(Run([&] { engine->StartTreeReport(W("/tree"), W("Report"), true, false); }), Lines{"Succeeded(130)"});
    const std::string report = Take(engine->GetReportText());
    EXPECT_EQ(report.rfind("Report\r\n", 0), 0u) << report;
    EXPECT_NE(report.find("\n\t\t\tc  0 bytes ( bytes) "), std::string::npos) << report;
    EXPECT_NE(report.find("\n\t\t<Dir>deep  "), std::string::npos) << report;
    EXPECT_NE(report.find("\n\t<Dir>empty  "), std::string::npos) << report;
    std::size_t lines = 0;
    for (std::size_t at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 7u) << report;
}

TEST_P(EngineTreePeers, ChmodTreeChangesEveryEntry)
{
    EXPECT_EQ(Run([&] { engine->StartChmodTree(W("/tree"), 700); }), Lines{"Succeeded(127)"});
    for (const char* path : {"tree", "tree/a.txt", "tree/sub", "tree/sub/b.bin", "tree/sub/deep/c", "tree/empty"}) {
        struct stat st {};
        ASSERT_EQ(::stat((Root() / path).c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
    }
    EXPECT_EQ(form.CallsStartingWith("CountItem(1)").size(), 3u);
    EXPECT_EQ(form.CallsStartingWith("CountItem(0)").size(), 3u);
}

TEST_P(EngineTreePeers, DeleteTreeRemovesEverything)
{
    EXPECT_EQ(Run([&] { engine->StartDeleteTree(W("/tree")); }), Lines{"Succeeded(128)"});
    EXPECT_FALSE(fs::exists(Root() / "tree"));
    EXPECT_EQ(form.CallsStartingWith("CountItem(1)").size(), 3u);
    EXPECT_EQ(form.CallsStartingWith("CountItem(0)").size(), 4u);

    // Gone now: the delete of a folder that cannot be entered is no success.
    EXPECT_EQ(Run([&] { engine->StartDeleteTree(W("/tree")); }), Lines{"Failed(128)"});
}

TEST_P(EngineTreePeers, LinksAreNotFollowed)
{
    // A link inside the tree that points back up is an entry, never a folder to enter; the
    // delete removes links and keeps what they point to.
    fs::create_directory_symlink(Root() / "tree", Root() / "tree" / "sub" / "up");
    WriteFile(Root() / "keep", "x");
    fs::create_symlink(Root() / "keep", Root() / "tree" / "keep-link");
    EXPECT_EQ(Run([&] { engine->StartSearch(W("/tree"), W("*"), true, false); }), Lines{"Succeeded(129)"});
    const auto found = Found(form);
    EXPECT_EQ(found.size(), 8u);
    EXPECT_EQ(found.count("/tree/sub|up|dir"), 0u);
    EXPECT_EQ(Run([&] { engine->StartDeleteTree(W("/tree")); }), Lines{"Succeeded(128)"});
    EXPECT_FALSE(fs::exists(Root() / "tree"));
    EXPECT_TRUE(fs::exists(Root() / "keep"));
}

} // namespace
