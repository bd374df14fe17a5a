// Listings of a real folder tree: LIST, NLST and MLSD on pyftpdlib and LIST on vsftpd, parsed into
// entries whose names, sizes, kinds and dates match the files on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "client/IdFTP.h"
#include "listing/IdFTPList.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"
#include "support/TextFixtures.h"

using namespace vekftp;
using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

struct Expected {
    TIdFTPItemKind kind;
    std::int64_t size; // files only
    std::time_t mtime; // UTC; old enough that LIST shows the year
};

// Names with a blank and a long one too; dates years back, so that LIST prints the year.
const std::map<std::string, Expected>& Tree()
{
    static const std::map<std::string, Expected> tree = {
        {"alpha.txt", {ikFile, 1234, 1620284889}}, // 2021-05-06 07:08:09
        {"empty.bin", {ikFile, 0, 1583300000}}, // 2020-03-04
        {"with blank.dat", {ikFile, 99999, 1546300800}}, // 2019-01-01 00:00:00
        {"a_rather_long_file_name_for_the_listing.tar.gz", {ikFile, 4096 * 1024 + 3, 1600000000}},
        {"sub", {ikDirectory, 0, 1610000000}},
    };
    return tree;
}

void BuildTree(const std::string& root)
{
    struct stat rootStat {};
    ::stat(root.c_str(), &rootStat);
    for (const auto& [name, e] : Tree()) {
        const std::string path = root + "/" + name;
        if (e.kind == ikDirectory) {
            fs::create_directories(path);
            WriteFile(path + "/inside.txt", "x");
        } else {
            WriteFile(path, std::string(static_cast<std::size_t>(e.size), 'z'));
        }
        ::chown(path.c_str(), rootStat.st_uid, rootStat.st_gid);
        const utimbuf times{e.mtime, e.mtime};
        ::utime(path.c_str(), &times);
    }
}

std::string DateOf(std::time_t t, bool withTime)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, withTime ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d", &tm);
    return buf;
}

// Every file of the tree is among the entries with its kind, size and date (to the second when
// the listing has seconds, else to the day).
void ExpectEntriesMatchTheTree(TIdFTPListItems& items, bool toTheSecond)
{
    std::map<std::string, const TIdFTPListItem*> byName;
    for (std::size_t i = 0; i < items.Count(); ++i)
        byName[items[i]->FileName().str()] = items[i];
    for (const auto& [name, e] : Tree()) {
        SCOPED_TRACE(name);
        const auto it = byName.find(name);
        ASSERT_NE(it, byName.end()) << "missing entry";
        const TIdFTPListItem& item = *it->second;
        EXPECT_EQ(item.ItemKind, e.kind);
        if (e.kind == ikFile) {
            EXPECT_TRUE(item.HasSize);
            EXPECT_EQ(item.Size, e.size);
        }
        EXPECT_TRUE(item.HasLastModified);
        EXPECT_EQ(DateOf(static_cast<std::time_t>(DateTimeToUnixSeconds(item.LastModified)), toTheSecond),
                  DateOf(e.mtime, toTheSecond));
    }
}

void Connect(TIdFTP& ftp, const std::string& host, int port, bool useMLIS)
{
    ftp.SetHost(host);
    ftp.SetPort(port);
    ftp.SetUsername("anonymous");
    ftp.SetPassword("guest@example.invalid");
    ftp.SetReadTimeout(15000);
    ftp.SetTransferTimeout(15000);
    ftp.SetPassive(true);
    ftp.SetUseMLIS(useMLIS);
    ftp.Connect();
}

class ListingPeers : public ::testing::Test {
protected:
    // Both servers here print times in UTC: the local zone is pinned to it.
    TClockOverride clock_{25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0, 0};
};

TEST_F(ListingPeers, ListNlstAndMlsdOnPyftpdlib)
{
    PyFtpdServer server;
    BuildTree(server.Root());

    TIdFTP ftp;
    Connect(ftp, server.Host(), server.Port(), false);
    ftp.ListDirectory(nullptr, "", true);
    EXPECT_FALSE(ftp.LastListingMLSD());
    EXPECT_EQ(ftp.ListingText().Count(), Tree().size());
    ExpectEntriesMatchTheTree(*ftp.ParsedListing(), false);
    EXPECT_FALSE(ftp.ListingFormat().empty());

    TStringList names;
    ftp.ListDirectory(&names, "", false);
    std::vector<std::string> got = Texts(names);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want;
    for (const auto& entry : Tree())
        want.push_back(entry.first);
    EXPECT_EQ(got, want);

    ftp.ListDirectory(&names, "sub", true);
    ASSERT_EQ(names.Count(), 1u);
    ASSERT_EQ(ftp.ParsedListing()->Count(), 1u);
    EXPECT_EQ(ftp.ParsedListing()->Items(0)->FileName(), "inside.txt");

    TIdFTP machine;
    Connect(machine, server.Host(), server.Port(), true);
    ASSERT_TRUE(machine.ListWithMLSD());
    machine.ListDirectory(nullptr, "", true);
    EXPECT_TRUE(machine.LastListingMLSD());
    ExpectEntriesMatchTheTree(*machine.ParsedListing(), true);
}

TEST_F(ListingPeers, ListOnVsftpd)
{
    if (const std::string why = VsftpdServer::SkipReason(); !why.empty())
        GTEST_SKIP() << why;
    VsftpdServer server;
    BuildTree(server.PubDir());

    TIdFTP ftp;
    Connect(ftp, server.Host(), server.Port(), false);
    ftp.ChangeRemoteDir(VsftpdServer::PubPath());
    ftp.ListCurrentDirectory();
    ExpectEntriesMatchTheTree(*ftp.ParsedListing(), false);
    EXPECT_FALSE(ftp.ListingFormat().empty());
}

} // namespace
