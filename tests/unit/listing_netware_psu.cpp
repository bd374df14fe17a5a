// Listings of NetWare servers running Print Services for Unix: the DOS and the NFS name spaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseNovellNetwarePSU.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Loads lines through the DOS and the NFS parser and compares the fields of the resulting entry
// with a table, then tries unreadable dates, the recognition of the first line and detection
// through the registry. The field tests use ParseOne, which loads one line into a list owned by
// the test and returns a reference to the entry in it. The lines that are read carry a year and a
// clock time with AM or PM, so no line needs the current date to complete it, and only the
// registry test sets the clock.
const TIdFTPLPNetwarePSUDos& PsuDos()
{
    return ParserClass<TIdFTPLPNetwarePSUDos>();
}

const TIdFTPLPNetwarePSUNFS& PsuNfs()
{
    return ParserClass<TIdFTPLPNetwarePSUNFS>();
}

// Entry is the class the parser is expected to create. The reference returned belongs to items, so
// it has to be used before the next call, which begins by clearing that list.
template<class Entry>
const Entry& ParseOne(const TIdFTPListBase& parser, const std::string& line, TIdFTPListItems& items)
{
    items.Clear();
    EXPECT_TRUE(parser.LoadListing(Lines({line}), items));
    EXPECT_EQ(items.Count(), 1u);
    const auto* entry = dynamic_cast<const Entry*>(items[0]);
    EXPECT_NE(entry, nullptr);
    return *entry;
}

// The name and the local name are kept apart because a DOS name written wholly in capitals becomes
// lower case locally: PUBLIC turns into public, while My Dir stays as it is.
struct DosCase {
    std::string line;
    TIdFTPItemKind kind;
    std::string rights;
    std::string owner;
    std::int64_t size;
    TDateTime modified;
    std::string name;
    std::string localName;
};

TEST(NetwarePSUDos, FillsEntries)
{
    // On the 12-hour clock 12:00 AM is 0:00, 12:59 PM stays 12:59 and 1:05 PM is 13:05. "04" is
    // expanded to 2004. A size of "1k" is no number and gives 0. Of the three blanks before "lead"
    // one separates it from the time and the other two belong to the name.
    const std::vector<DosCase> cases = {
        {"d [RWCEAFMS] Admin 512 Jan 16, 2001 10:30 AM PUBLIC", ikDirectory, "RWCEAFMS", "Admin", 512,
         At(2001, 1, 16, 10, 30), "PUBLIC", "public"},
        // The rights may follow the type character without a blank.
        {"d[RWCEAFMS] Admin 512 Jan 16, 2001 10:30 AM PUBLIC", ikDirectory, "RWCEAFMS", "Admin", 512,
         At(2001, 1, 16, 10, 30), "PUBLIC", "public"},
        // Only three letters of the month count; the comma after the day is optional; 12 AM is midnight.
        {"- [R----F--] jo 6442450944 January 16 2001 12:00 AM big.iso", ikFile, "R----F--", "jo", 6442450944LL,
         At(2001, 1, 16), "big.iso", "big.iso"},
        {"D [RWCEAFMS] x 0 feb 29, 04 1:05 PM My Dir", ikDirectory, "RWCEAFMS", "x", 0, At(2004, 2, 29, 13, 5),
         "My Dir", "My Dir"},
        {"- [RWCEAFMS] x 1k Dec 31, 1999 12:59 PM   lead", ikFile, "RWCEAFMS", "x", 0, At(1999, 12, 31, 12, 59),
         "  lead", "  lead"},
    };
    // One list serves all the cases, since ParseOne empties it before each line.
    TIdFTPListItems items;
    for (const DosCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto& e = ParseOne<TIdNovellPSU_DOSFTPListItem>(PsuDos(), c.line, items);
        EXPECT_EQ(e.ItemKind, c.kind);
        EXPECT_EQ(e.Rights.view(), c.rights);
        EXPECT_EQ(e.PermissionText.view(), "[" + c.rights + "]");
        EXPECT_EQ(e.FileOwner.view(), c.owner);
        EXPECT_EQ(e.Size, c.size);
        // HasSize is expected to be true even for the size that could not be read.
        EXPECT_TRUE(e.HasSize);
        EXPECT_TRUE(e.HasLastModified);
        EXPECT_NEAR(e.LastModified, c.modified, 1e-9);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.LocalName.view(), c.localName);
    }
}

// The fields user, group and other are the permissions cut into threes after the type character.
// "drwxr-xr-x" gives "rwx", "r-x" and "r-x".
struct NfsCase {
    std::string line;
    TIdFTPItemKind kind;
    std::string permissions;
    std::string user, group, other;
    int links;
    std::string owner, fileGroup;
    std::int64_t size;
    TDateTime modified;
    std::string name;
    std::string target;
};

TEST(NetwarePSUNfs, FillsEntries)
{
    // With only nine characters of permissions the last part is one short, so "-rw-r--r-" ends in
    // "r-". A name is split at the arrow: "link -> ../target file" gives the name "link" and keeps
    // the blank inside its target. A size of "x" gives 0.
    const std::vector<NfsCase> cases = {
        {"-rw-r--r-- 1 root wheel 1234 Jan 16, 2001 10:30 AM Notes.TXT", ikFile, "-rw-r--r--", "rw-", "r--", "r--", 1,
         "root", "wheel", 1234, At(2001, 1, 16, 10, 30), "Notes.TXT", ""},
        // A nine-character column followed by two blanks; aligned columns.
        {"-rw-r--r-  2 root   wheel     5 jan 16 2001 12:00 AM x", ikFile, "-rw-r--r-", "rw-", "r--", "r-", 2, "root",
         "wheel", 5, At(2001, 1, 16), "x", ""},
        {"drwxr-xr-x   12 admin  staff  6442450944 Feb 29, 04 1:05 PM sub dir", ikDirectory, "drwxr-xr-x", "rwx", "r-x",
         "r-x", 12, "admin", "staff", 6442450944LL, At(2004, 2, 29, 13, 5), "sub dir", ""},
        // A link stays a file or a folder by its first character.
        {"-rwxrwxrwx 1 root wheel 10 Dec 31, 1999 11:59 PM link -> ../target file", ikFile, "-rwxrwxrwx", "rwx", "rwx",
         "rwx", 1, "root", "wheel", 10, At(1999, 12, 31, 23, 59), "link", "../target file"},
        {"drwxrwxrwx 1 root wheel x Dec 31, 1999 11:59 PM d -> /vol", ikDirectory, "drwxrwxrwx", "rwx", "rwx", "rwx", 1,
         "root", "wheel", 0, At(1999, 12, 31, 23, 59), "d", "/vol"},
    };
    TIdFTPListItems items;
    for (const NfsCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto& e = ParseOne<TIdNovellPSU_NFSFTPListItem>(PsuNfs(), c.line, items);
        EXPECT_EQ(e.ItemKind, c.kind);
        EXPECT_EQ(e.PermissionText.view(), c.permissions);
        EXPECT_EQ(e.UserAccess.view(), c.user);
        EXPECT_EQ(e.GroupAccess.view(), c.group);
        EXPECT_EQ(e.OtherAccess.view(), c.other);
        EXPECT_EQ(e.LinkCount, c.links);
        EXPECT_EQ(e.FileOwner.view(), c.owner);
        EXPECT_EQ(e.FileGroup.view(), c.fileGroup);
        EXPECT_EQ(e.Size, c.size);
        EXPECT_TRUE(e.HasSize);
        EXPECT_TRUE(e.HasLastModified);
        EXPECT_NEAR(e.LastModified, c.modified, 1e-9);
        EXPECT_EQ(e.FileName().view(), c.name);
        // The local name is the name exactly.
        EXPECT_EQ(e.LocalName.view(), c.name);
        // Entries that are no links are expected with an empty target.
        EXPECT_EQ(e.LinkTarget.view(), c.target);
    }
}

TEST(NetwarePSU, UnreadableDateCostsOnlyTheDate)
{
    // The parser is held by reference to the base class, so one table can hold both parsers and
    // the calls still reach the right one.
    struct Case {
        const TIdFTPListBase& parser;
        std::string good;
        std::string bad;
    };
    // An unknown month such as "Foo" makes the date unknown here, whereas the plain NetWare parser
    // puts the current month in its place. The other two lines have numbers that no date or time
    // can have: 30 February and minute 75.
    const Case cases[] = {
        {PsuDos(), "- [RWCEAFMS] a 1 Jan 16, 2001 10:30 AM ok", "- [RWCEAFMS] a 1 Feb 30, 2001 10:30 AM bad"},
        {PsuDos(), "- [RWCEAFMS] a 1 Jan 16, 2001 10:30 AM ok", "- [RWCEAFMS] a 1 Jan 16, 2001 10:75 AM bad"},
        {PsuNfs(), "-rw-r--r-- 1 a b 1 Jan 16, 2001 10:30 AM ok", "-rw-r--r-- 1 a b 1 Foo 16, 2001 10:30 AM bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        TIdFTPListItems items;
        // The good line comes again after the bad one, so its date also shows that nothing is
        // carried over from the failure.
        EXPECT_TRUE(c.parser.LoadListing(Lines({c.good, c.bad, c.good}), items));
        EXPECT_EQ(Names(items), (std::vector<std::string>{"ok", "bad", "ok"}));
        EXPECT_FALSE(items[1]->HasLastModified);
        EXPECT_TRUE(items[2]->HasLastModified);
    }
}

TEST(NetwarePSU, RecognitionOfTheFirstLine)
{
    const std::string dos = "d [RWCEAFMS] Admin 512 Jan 16, 2001 10:30 AM PUBLIC";
    const std::string nfs = "-rw-r--r-- 1 root wheel 1234 Jan 16, 2001 10:30 AM notes.txt";
    struct Case {
        std::vector<std::string> lines;
        bool dos;
        bool nfs;
    };
    // The DOS lines need eight rights letters in capitals, with at most one blank before the
    // bracket in the lines that pass. AM and PM are accepted in small letters too. The NFS line
    // that stops after "AM" is recognised, so a missing name does not count against it. Without AM
    // or PM both parsers refuse the line.
    const std::vector<Case> cases = {
        {{}, true, false},
        {{""}, false, false},
        {{"", dos}, false, false},
        {{dos, "garbage"}, true, false},
        {{"d[RWCEAFMS] Admin 512 Jan 16, 2001 10:30 AM PUBLIC"}, true, false},
        {{"- [RWCEAFMS] Admin 512 Jan 16 2001 1:30 pm x"}, true, false},
        // A plain NetWare line, seven or lower-case rights, another type character, rights too far in.
        {{"d [RWCEAFMS] Admin 512 Jan 16 18:53 login"}, false, false},
        {{"d [RWCEAFM] Admin 512 Jan 16, 2001 10:30 AM x"}, false, false},
        {{"d [rwceafms] Admin 512 Jan 16, 2001 10:30 AM x"}, false, false},
        {{"x [RWCEAFMS] Admin 512 Jan 16, 2001 10:30 AM x"}, false, false},
        {{" [RWCEAFMS] Admin 512 Jan 16, 2001 10:30 AM x"}, false, false},
        {{"-   [RWCEAFMS] Admin 512 Jan 16, 2001 10:30 AM x"}, false, false},
        {{nfs, "garbage"}, false, true},
        {{"drwxr-xr-x   12 admin  staff  512 Feb 29, 04 1:05 pm sub dir"}, false, true},
        {{"-rw-r--r-  2 root wheel 5 Jan 16 2001 12:00 AM x"}, false, true},
        // Only "d" and "-" as type letter; AM or PM, a month name and a numeric day are needed.
        {{"lrwxrwxrwx 1 root wheel 1234 Jan 16, 2001 10:30 AM l -> t"}, false, false},
        {{"-rw-r--r-- 1 root wheel 1234 Jan 16, 2001 10:30 XM x"}, false, false},
        {{"-rw-r--r-- 1 root wheel 1234 Foo 16, 2001 10:30 AM x"}, false, false},
        {{"-rw-r--r-- 1 root wheel 1234 Jan xx, 2001 10:30 AM x"}, false, false},
        {{"-rw-r--r-- 1 root wheel 1234 Jan 16, 2001 10:30 AM"}, false, true},
        {{"-rw-r--r-- 1 root wheel 1234 Jan 16, 2001 10:30"}, false, false},
    };
    for (const Case& c : cases) {
        // One case has no lines, so front() may only be called after the test for empty.
        const std::string trace = c.lines.empty() ? "(none)" : c.lines.front();
        // Each line is put to both parsers, which shows that no line in the table is claimed by
        // the two at once.
        EXPECT_EQ(PsuDos().RecognizesListing(Lines(c.lines), "", true), c.dos) << trace;
        EXPECT_EQ(PsuNfs().RecognizesListing(Lines(c.lines), "", true), c.nfs) << trace;
    }
}

TEST(NetwarePSU, RegistryDetection)
{
    // This test has no fixture, so the clock is set by a local object that lives until the test
    // ends.
    TClockOverride clock(At(2024, 6, 20), 0);
    // The columns are padded here as in an aligned listing, so a blank can be doubled before the
    // day and before the hour.
    const TStringList dos = Lines({
        "d [RWCEAFMS] Admin            512 Jan 16, 2001 10:30 AM PUBLIC",
        "- [R----F--] Admin          10240 Mar  3, 1998  1:05 PM README.TXT",
        "- [RWCEAFMS] Guest        1048576 Dec 31, 1999 11:59 PM SETUP.EXE",
    });
    TIdFTPListItems items;
    std::string format;
    // The call returns whether a format was found and writes its name to format, which the next
    // line compares.
    ASSERT_TRUE(DetectAndLoadListing(dos, items, format, "", true));
    EXPECT_EQ(format, "Novell Netware Print Services for Unix:  DOS Namespace");
    ASSERT_EQ(items.Count(), 3u);
    EXPECT_EQ(items[0]->ItemKind, ikDirectory);
    // 1:05 PM has to arrive as 13:05, even with two blanks in front of it.
    EXPECT_NEAR(items[1]->LastModified, At(1998, 3, 3, 13, 5), 1e-9);

    // Unix-like, but the clock time with AM or PM keeps the earlier Unix parser off it.
    const TStringList nfs = Lines({
        "drwxr-xr-x 2 root wheel 512 Jan 16, 2001 10:30 AM public",
        "-rw-r--r-- 1 root wheel 1234 Mar 3, 1998 1:05 PM notes.txt",
    });
    // The list still holds the three DOS entries; it is emptied so that the count of two below
    // speaks of the NFS listing alone.
    items.Clear();
    ASSERT_TRUE(DetectAndLoadListing(nfs, items, format, "", true));
    EXPECT_EQ(format, "Novell Netware Print Services for Unix:  NFS Namespace");
    ASSERT_EQ(items.Count(), 2u);
    EXPECT_EQ(items[0]->ItemKind, ikDirectory);
    EXPECT_EQ(items[1]->Size, 1234);
}

} // namespace
} // namespace vekftp
