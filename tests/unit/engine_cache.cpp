// The directory cache: matching rules, the conversions between cache and listing entries, and
// filling the cache from remote folders over the scripted server.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "client/IdFTP.h"
#include "engine/UCatch.h"
#include "engine/allvar.h"
#include "listing/IdFTPList.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"

#include "support/ScriptedFtpServer.h"

using namespace vekftp;
using vekftp::test::ScriptedFtpServer;

namespace {

// These tests check how directory listings turn into cache entries and back, and how lookups in
// the cache match. The conversion tests take German formats from a helper, so separators and date
// order show up in the expected texts, and place entries by hand or through a listing item. The
// last tests log a client in to a scripted server, let the cache walk a list of folders, and
// compare the resulting entries. There the script has to be queued before the client sends the
// matching command, and the server's mismatch list shows whether the dialogue went as planned.
TFormatSettings German()
{
    TFormatSettings fs;
    fs.ShortDateFormat = "dd.mm.yyyy";
    fs.DateSeparator = ".";
    fs.DecimalSeparator = ",";
    fs.ThousandSeparator = ".";
    return fs;
}

// The pointer refers to the entry already in the cache, so callers set further fields through it
// after the call.
TCatchItem* AddEntry(TCatchItems& cache, const std::string& path, const std::string& name)
{
    TCatchItem* item = cache.Add();
    item->Path = path;
    item->Filename = name;
    return item;
}

TEST(EngineCache, LookupsIgnoreAsciiCaseAndATrailingSlash)
{
    TCatchItems cache;
    AddEntry(cache, "/Pub/Docs", "ReadMe.TXT");
    AddEntry(cache, "/other/", "x");
    // An empty name asks whether the folder has an entry at all.
    struct Case {
        const char* folder;
        const char* name;
        bool found;
    };
    // The folder is compared as a whole, so "/pub" does not match "/Pub/Docs". One trailing slash
    // is dropped on either side, which is why "/other" finds "/other/", but "/pub/docs//" still
    // keeps a slash and fails.
    const std::vector<Case> cases = {
        {"/pub/docs", "readme.txt", true},
        {"/PUB/DOCS/", "README.txt", true},
        {"/pub/docs", "", true},
        {"/other", "", true},
        {"/other", "X", true},
        {"/pub", "", false},
        {"/pub/docs", "readme", false},
        {"/pub/docs//", "readme.txt", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CacheHolds(cache, c.folder, c.name), c.found) << c.folder << " " << c.name;
    // Only ASCII letters change case.
    AddEntry(cache, "/ü", "é");
    EXPECT_TRUE(CacheHolds(cache, "/ü/", "é"));
    EXPECT_FALSE(CacheHolds(cache, "/Ü", "é"));
}

TEST(EngineCache, ListingEntriesBecomeCacheEntries)
{
    const TFormatSettings de = German();
    TDateTime when = 0;
    ASSERT_TRUE(TryMakeDate(2021, 2, 3, when));
    struct Case {
        TIdFTPItemKind kind;
        std::int64_t size;
        bool folder;
        const char* sizeText;
    };
    // The size text divides by 1024 and uses the German comma: 1536 / 1024 = 1.5 gives "1,50 KB",
    // while 1023 stays in bytes. A null sizeText means the expected text comes from SizeToText
    // itself, which checks only that the entry uses the same formatting.
    const std::vector<Case> cases = {
        {ikDirectory, 0, true, "0 bytes"},
        {ikSymLink, 1023, true, "1023 bytes"},
        {ikSymLinkToDirectory, 1536, false, "1,50 KB"},
        {ikFile, 5'000'000'000'000LL, false, nullptr},
    };
    for (const auto& c : cases) {
        TIdFTPListItems items;
        TIdFTPListItem* item = items.Add();
        item->SetFileName("name");
        item->ItemKind = c.kind;
        item->Size = c.size;
        // A TDateTime counts days, so adding 0.5 to the date gives 12:00:00.
        item->LastModified = when + 0.5;
        item->PermissionText = "rw";
        TCatchItems cache;
        AddCacheItem(cache, "/f", *item, de);
        ASSERT_EQ(cache.Count(), 1u);
        const TCatchItem& entry = *cache.Items(0);
        EXPECT_EQ(entry.Filename, "name");
        EXPECT_EQ(entry.Path, "/f");
        EXPECT_EQ(entry.Isfolder, c.folder) << int(c.kind);
        EXPECT_EQ(entry.Sizenum, c.size);
        EXPECT_EQ(entry.Size, c.sizeText ? c.sizeText : SizeToText(c.size, de));
        EXPECT_EQ(entry.ModifyDate, "03.02.2021 12:00:00");
        // The permission text set above is not carried over into the entry.
        EXPECT_EQ(entry.Attrib, "");
    }
}

TEST(EngineCache, CacheEntriesOfOneFolderBecomeListingEntries)
{
    const TFormatSettings de = German();
    TCatchItems cache;
    TCatchItem* a = AddEntry(cache, "/f", "a");
    a->Sizenum = 42;
    a->ModifyDate = "03.02.2021 12:00:00";
    a->Attrib = "-rw-r--r--";
    // Unlike CacheHolds, CacheToListing compares the path exactly. The unreadable dates on "/f/"
    // and "/F" prove it: if either entry were taken for "/f", the first walk below would throw.
    AddEntry(cache, "/f/", "slash")->ModifyDate = "bad";
    AddEntry(cache, "/F", "case")->ModifyDate = "bad";
    TCatchItem* b = AddEntry(cache, "/f", "b");
    b->Isfolder = true;
    // A date without a time of day is accepted too.
    b->ModifyDate = "01.01.2000";

    TIdFTPListItems items;
    CacheToListing(cache, "/f", items, de);
    ASSERT_EQ(items.Count(), 2u);
    EXPECT_EQ(items[0]->FileName(), "a");
    EXPECT_EQ(items[0]->Size, 42);
    EXPECT_EQ(items[0]->RawLine, "-rw-r--r--");
    EXPECT_EQ(items[0]->ItemKind, ikFile);
    TDateTime when = 0;
    ASSERT_TRUE(TryMakeDate(2021, 2, 3, when));
    EXPECT_DOUBLE_EQ(items[0]->LastModified, when + 0.5);
    EXPECT_EQ(items[1]->FileName(), "b");
    EXPECT_EQ(items[1]->ItemKind, ikDirectory);

    // A date that does not read is an error of the walk.
    TIdFTPListItems more;
    // Asking for "/f/" now selects the "slash" entry, whose date is "bad".
    EXPECT_THROW(CacheToListing(cache, "/f/", more, de), EConvertError);
}

// --- filling from the server ---

void Login(TIdFTP& ftp, ScriptedFtpServer& server)
{
    // The login dialogue must be scripted before Connect runs. The 'A' here goes with the ftASCII
    // transfer type set below, so change the two together.
    ScriptLogin(server, {"MLST type*;size*;modify*;"}, 'A');
    ftp.SetHost(server.Host());
    ftp.SetPort(server.Port());
    ftp.SetReadTimeout(5000);
    ftp.SetTransferTimeout(5000);
    ftp.SetUsername("u");
    ftp.SetPassword("p");
    // With the client's own login off, the explicit Login call after Connect does it.
    ftp.SetAutoLogin(false);
    ftp.SetPassive(true);
    ftp.SetTransferType(ftASCII);
    ftp.Connect();
    ftp.Login();
}

TEST(EngineCache, RemoteFoldersFillTheCache)
{
    ScriptedFtpServer server;
    TIdFTP ftp;
    Login(ftp, server);
    // The scripted login offers MLST, so MLIS is turned off here to make the client ask with LIST.
    ftp.SetUseMLIS(false);
    server.On("CWD /a").Reply("250 OK");
    server.On("PASV").Passive();
    // The entries "." and ".." must be dropped. The third line has two spaces before its dot: the
    // first separates the fields and the second belongs to the name, so " ." is a real file and
    // must stay.
    server.On("LIST")
        .Reply("150 Listing")
        .SendData("drwxr-xr-x 2 u g 4096 Jan 10  2020 .\r\n"
                  "drwxr-xr-x 2 u g 4096 Jan 10  2020 ..\r\n"
                  "-rw-r--r-- 1 u g 1536 Jan 10  2020  .\r\n"
                  "lrwxrwxrwx 1 u g    4 Jan 10  2020 link -> /etc\r\n")
        .Reply("226 Done");
    // A refused folder is skipped without ending the walk, so /empty is still visited after it.
    server.On("CWD /missing").Reply("550 No such folder");
    server.On("CWD /empty").Reply("250 OK");
    server.On("PASV").Passive();
    server.On("LIST").Reply("150 Listing").SendData("").Reply("226 Done");
    TStringList folders;
    folders.Add("/a");
    folders.Add("/missing");
    folders.Add("/empty");
    TCatchItems cache;
    std::atomic<bool> stop{false};
    const TFormatSettings fs;
    CacheRemoteDirs(ftp, folders, cache, stop, fs);
    EXPECT_TRUE(server.Mismatches().empty());
    ASSERT_EQ(cache.Count(), 2u);
    EXPECT_EQ(cache.Items(0)->Filename, " .");
    EXPECT_EQ(cache.Items(0)->Path, "/a");
    EXPECT_EQ(cache.Items(0)->Size, "1.50 KB");
    EXPECT_FALSE(cache.Items(0)->Isfolder);
    EXPECT_EQ(cache.Items(1)->Filename, "link");
    EXPECT_TRUE(cache.Items(1)->Isfolder);
    // An empty listing leaves no trace, so the cache cannot tell a visited empty folder from one
    // it has not seen.
    EXPECT_FALSE(CacheHolds(cache, "/empty", ""));

    // With the stop flag set nothing is sent and nothing added.
    const auto sent = server.Received().size();
    stop = true;
    CacheRemoteDirs(ftp, folders, cache, stop, fs);
    EXPECT_EQ(server.Received().size(), sent);
    EXPECT_EQ(cache.Count(), 2u);
}

TEST(EngineCache, MlsdEntriesForTheFolderItselfStayOut)
{
    ScriptedFtpServer server;
    TIdFTP ftp;
    ftp.SetUseMLIS(true);
    Login(ftp, server);
    server.On("CWD /m").Reply("250 OK");
    server.On("PASV").Passive();
    // The folder and its parent come with the names "/m" and "/", so comparing names with "." and
    // ".." would let them through. They have to be recognised by the types cdir and pdir.
    server.On("MLSD")
        .Reply("150 Listing")
        .SendData("type=cdir;modify=20200110120000; /m\r\n"
                  "type=pdir;modify=20200110120000; /\r\n"
                  "type=file;size=3;modify=20200110120000; f\r\n")
        .Reply("226 Done");
    TStringList folders;
    folders.Add("/m");
    TCatchItems cache;
    std::atomic<bool> stop{false};
    CacheRemoteDirs(ftp, folders, cache, stop, TFormatSettings());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    ASSERT_EQ(cache.Count(), 1u);
    EXPECT_EQ(cache.Items(0)->Filename, "f");
    EXPECT_EQ(cache.Items(0)->Sizenum, 3);
}

} // namespace
