// Unix and Unitree long listings: line tests, recognition, the listing pass and the entries.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseUnix.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

const TIdFTPLPUnix& Unix()
{
    return ParserClass<TIdFTPLPUnix>();
}
const TIdFTPLPUnitree& Unitree()
{
    return ParserClass<TIdFTPLPUnitree>();
}

// A listed time without milliseconds stands at the end of its second.
TDateTime UnixAt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 999)
{
    return At(y, mo, d, h, mi, s, ms);
}

// Today is pinned to 20 June 2024, 12:00, so undated entries have a known year.
class UnixListing : public ListingEntries {
protected:
    TClockOverride clock_{MakeDate(2024, 6, 20) + MakeTime(12, 0, 0, 0), 0};

    const TIdUnixFTPListItem& Parse(const std::string& line, const TIdFTPLPUnix& parser = Unix())
    {
        return ListingEntries::Parse<TIdUnixFTPListItem>(parser, line);
    }
};

struct EntryCase {
    const char* line;
    TIdFTPItemKind kind;
    const char* name;
    std::int64_t size;
    TDateTime modified;
    const char* owner;
    const char* group;
    const char* target;
};

class UnixEntries : public UnixListing, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(UnixEntries, FillsNameKindSizeDateOwnerGroupAndTarget)
{
    const EntryCase& c = GetParam();
    const TIdUnixFTPListItem& e = Parse(c.line);
    EXPECT_EQ(e.ItemKind, c.kind);
    EXPECT_EQ(e.FileName().view(), c.name);
    EXPECT_EQ(e.Size, c.size);
    EXPECT_DOUBLE_EQ(e.LastModified, c.modified);
    EXPECT_EQ(e.FileOwner.view(), c.owner);
    EXPECT_EQ(e.FileGroup.view(), c.group);
    EXPECT_EQ(e.LinkTarget.view(), c.target);
    EXPECT_TRUE(e.HasSize);
    EXPECT_TRUE(e.HasLastModified);
    EXPECT_DOUBLE_EQ(e.LastModifiedUtc, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UnixEntries,
    ::testing::Values(
        // Undated entries take this year, or last year when the day lies after today.
        EntryCase{"-rw-r--r-- 1 root staff 1234 Jan 15 12:00 notes.txt", ikFile, "notes.txt", 1234,
                  UnixAt(2024, 1, 15, 12, 0), "root", "staff", ""},
        EntryCase{"-rw-r--r-- 1 root staff 1234 Jun 20 09:15 today", ikFile, "today", 1234, UnixAt(2024, 6, 20, 9, 15),
                  "root", "staff", ""},
        // A server clock a little ahead: tomorrow is still this year, two days ahead last year's.
        EntryCase{"-rw-r--r-- 1 root staff 1234 Jun 21 09:15 tomorrow", ikFile, "tomorrow", 1234,
                  UnixAt(2024, 6, 21, 9, 15), "root", "staff", ""},
        EntryCase{"-rw-r--r-- 1 root staff 1234 Jun 22 09:15 in2days", ikFile, "in2days", 1234,
                  UnixAt(2023, 6, 22, 9, 15), "root", "staff", ""},
        EntryCase{"-rw-r--r-- 1 root staff 1234 Dec 24 23:59 xmas", ikFile, "xmas", 1234, UnixAt(2023, 12, 24, 23, 59),
                  "root", "staff", ""},
        EntryCase{"drwxr-xr-x 2 root staff 4096 Mar 3 2001 docs", ikDirectory, "docs", 4096, UnixAt(2001, 3, 3), "root",
                  "staff", ""},
        // Linux ls -l with aligned columns and numeric owner and group.
        EntryCase{"-rw-r--r--    1 1000     1000         4096 Jun 19 08:30 data.bin", ikFile, "data.bin", 4096,
                  UnixAt(2024, 6, 19, 8, 30), "1000", "1000", ""},
        EntryCase{"drwxr-xr-x   12 www-data www-data     4096 Nov  2  2019 html", ikDirectory, "html", 4096,
                  UnixAt(2019, 11, 2), "www-data", "www-data", ""},
        // Sizes beyond 32 bits.
        EntryCase{"-rw-r--r-- 1 ftp ftp 6442450944 Feb 29 2020 dvd.iso", ikFile, "dvd.iso", 6442450944LL,
                  UnixAt(2020, 2, 29), "ftp", "ftp", ""},
        EntryCase{"lrwxrwxrwx 1 root root 7 Jan 15 12:00 lib -> usr/lib/", ikSymLinkToDirectory, "lib", 7,
                  UnixAt(2024, 1, 15, 12, 0), "root", "root", "usr/lib"},
        EntryCase{"lrwxrwxrwx 1 root root 7 Jan 15 12:00 lib -> usr/lib", ikSymLink, "lib", 7,
                  UnixAt(2024, 1, 15, 12, 0), "root", "root", "usr/lib"},
        EntryCase{"lrwxrwxrwx 1 root root 7 Jan 15 12:00 my link -> my target", ikSymLink, "my link", 7,
                  UnixAt(2024, 1, 15, 12, 0), "root", "root", "my target"},
        // A link without an arrow keeps its whole name.
        EntryCase{"lrwxrwxrwx 1 root root 7 Jan 15 12:00 dangling", ikSymLink, "dangling", 7,
                  UnixAt(2024, 1, 15, 12, 0), "root", "root", ""},
        // Devices: major and minor number, no size.
        EntryCase{"crw-rw-rw- 1 root root 1, 3 Jan 15 12:00 null", ikCharDevice, "null", 0, UnixAt(2024, 1, 15, 12, 0),
                  "root", "root", ""},
        EntryCase{"brw-rw---- 1 root disk   8,   0 Mar  3  2001 sda", ikBlockDevice, "sda", 0, UnixAt(2001, 3, 3),
                  "root", "disk", ""},
        // The minor number written right after the comma does not swallow the month.
        EntryCase{"crw-rw-rw- 1 root root 1,3 Jan 15 12:00 null", ikCharDevice, "null", 0, UnixAt(2024, 1, 15, 12, 0),
                  "root", "root", ""},
        EntryCase{"prw-r--r-- 1 root root 0 Jan 15 12:00 fifo", ikPipe, "fifo", 0, UnixAt(2024, 1, 15, 12, 0), "root",
                  "root", ""},
        EntryCase{"srwxrwxrwx 1 root root 0 Jan 15 12:00 sock", ikSocket, "sock", 0, UnixAt(2024, 1, 15, 12, 0), "root",
                  "root", ""},
        // "folder" in place of the link count: no owner and group columns.
        EntryCase{"drwxrwxrwx folder 2 May 10 1996 network", ikDirectory, "network", 2, UnixAt(1996, 5, 10), "", "",
                  ""},
        // One name column: it is the group.
        EntryCase{"-rw-r--r-- 1 ftp 1234 Jan 15 12:00 a", ikFile, "a", 1234, UnixAt(2024, 1, 15, 12, 0), "", "ftp", ""},
        // Neither owner nor group.
        EntryCase{"-rw-r--r-- 1 1234 Jan 15 12:00 a", ikFile, "a", 1234, UnixAt(2024, 1, 15, 12, 0), "", "", ""},
        // A group of several words.
        EntryCase{"-rw-r--r-- 1 jim Domain Users 1234 Jan 15 12:00 a", ikFile, "a", 1234, UnixAt(2024, 1, 15, 12, 0),
                  "jim", "Domain Users", ""},
        // Year-first dates, times with seconds and a year, day-first dates.
        EntryCase{"-rw-r--r-- 1 a b 10 2003-01-15 12:00 x", ikFile, "x", 10, UnixAt(2003, 1, 15, 12, 0), "a", "b", ""},
        EntryCase{"-rw-r--r-- 1 a b 10 2003/01/15 12:00 x", ikFile, "x", 10, UnixAt(2003, 1, 15, 12, 0), "a", "b", ""},
        EntryCase{"-rw-r--r-- 1 a b 10 Jan 15 12:00:30 2003 x", ikFile, "x", 10, UnixAt(2003, 1, 15, 12, 0, 30), "a",
                  "b", ""},
        EntryCase{"-rw-r--r-- 1 a b 10 15/01/2003 x", ikFile, "x", 10, UnixAt(2003, 1, 15), "a", "b", ""},
        EntryCase{"-rw-r--r-- 1 a b 10 01 15 2003 x", ikFile, "x", 10, UnixAt(2003, 1, 15), "a", "b", ""},
        // A year-first date without a clock: the name follows it directly and stays whole.
        EntryCase{"-rw-r--r-- 1 a b 10 2003-01-15 name.txt", ikFile, "name.txt", 10, UnixAt(2003, 1, 15), "a", "b", ""},
        EntryCase{"-rw-r--r-- 1 a b 10 2003-01-15 2004 report", ikFile, "2004 report", 10, UnixAt(2003, 1, 15), "a",
                  "b", ""},
        // Seconds without a year after them stay part of the time.
        EntryCase{"-rw-r--r-- 1 a b 10 Jan 15 12:00:30 x", ikFile, "x", 10, UnixAt(2024, 1, 15, 12, 0, 30), "a", "b",
                  ""},
        // Names: type markers go, blanks stay.
        EntryCase{"-rwxr-xr-x 1 a b 10 Jan 15 12:00 run.sh*", ikFile, "run.sh", 10, UnixAt(2024, 1, 15, 12, 0), "a",
                  "b", ""},
        EntryCase{"drwxr-xr-x 2 a b 10 Jan 15 12:00 sub/", ikDirectory, "sub", 10, UnixAt(2024, 1, 15, 12, 0), "a", "b",
                  ""},
        EntryCase{"-rw-r--r-- 1 a b 10 Jan 15 12:00 two  blanks", ikFile, "two  blanks", 10, UnixAt(2024, 1, 15, 12, 0),
                  "a", "b", ""},
        EntryCase{"-rw-r--r-- 1 a b 10 Jan 15 12:00  lead", ikFile, " lead", 10, UnixAt(2024, 1, 15, 12, 0), "a", "b",
                  ""},
        EntryCase{"-rw-r--r-- 1 a b 10 Jan 15 2001 my file name.txt", ikFile, "my file name.txt", 10,
                  UnixAt(2001, 1, 15), "a", "b", ""},
        // Access-control marker after the permissions.
        EntryCase{"drwxr-xr-x+ 3 a b 10 Jan 15 12:00 acl", ikDirectory, "acl", 10, UnixAt(2024, 1, 15, 12, 0), "a", "b",
                  ""},
        // A kind letter the permission test does not know: a file.
        EntryCase{"nrwxr-xr-x 1 a b 10 Jan 15 12:00 netnode", ikFile, "netnode", 10, UnixAt(2024, 1, 15, 12, 0), "a",
                  "b", ""},
        // Dates servers write besides ls -l's own: the time after the year is no part of the name.
        EntryCase{"-rw-r--r-- 1 a b 10 Oct 08, 2002 09:47 notes.txt", ikFile, "notes.txt", 10,
                  UnixAt(2002, 10, 8, 9, 47), "a", "b", ""},
        EntryCase{"-rw-r--r-- 1 a b 10 24-04-2003 17:12 notes.txt", ikFile, "notes.txt", 10,
                  UnixAt(2003, 4, 24, 17, 12), "a", "b", ""},
        EntryCase{"-rw-r--r-- 1 a b 10 29 Jul 2004 x", ikFile, "x", 10, UnixAt(2004, 7, 29), "a", "b", ""},
        EntryCase{"-rw-r--r-- 1 a b 10 2004.07.15 x", ikFile, "x", 10, UnixAt(2004, 7, 15), "a", "b", ""},
        EntryCase{"-rw-r--r-- 1 a b 10 15.07.2004 12:30 x", ikFile, "x", 10, UnixAt(2004, 7, 15, 12, 30), "a", "b", ""},
        // ls --full-time: seconds with a fraction, then the zone, which is neither year nor name.
        EntryCase{"-rw-r--r-- 1 a b 10 2024-03-05 14:22:01.123456789 +0100 report.pdf", ikFile, "report.pdf", 10,
                  UnixAt(2024, 3, 5, 14, 22, 1, 123), "a", "b", ""},
        // A numeric word before the month is no year-first date when the year follows.
        EntryCase{"-rw-r--r--   1 ftp      release group build 38634   83853 Jan 22  2001 pkg-1.2.4.tar.gz", ikFile,
                  "pkg-1.2.4.tar.gz", 38634, UnixAt(2001, 1, 22), "ftp", "release group build", ""},
        // A link count with a leading zero is whole when there is no owner it could run into.
        EntryCase{"-rw-r--r--    0001 12345 Jan 15 12:00 a", ikFile, "a", 12345, UnixAt(2024, 1, 15, 12, 0), "", "",
                  ""},
        EntryCase{"-rw-r--r-- 1 a b 10 Jan 15 12:00 Minutes am Montag.doc", ikFile, "Minutes am Montag.doc", 10,
                  UnixAt(2024, 1, 15, 12, 0), "a", "b", ""},
        // A Japanese locale: N月 is the month, D日 the day, YYYY年 the year, or a clock in its place.
        EntryCase{"-rw-r--r-- 1 user group 1024 12月 25日 2019年 報告.txt", ikFile, "報告.txt", 1024,
                  UnixAt(2019, 12, 25), "user", "group", ""},
        EntryCase{"-rw-r--r-- 1 user group 4096 3月 9日 08:15 logs", ikFile, "logs", 4096, UnixAt(2024, 3, 9, 8, 15),
                  "user", "group", ""},
        EntryCase{"-rw-r--r-- 1 user group 77 11月 2 2018 memo.txt", ikFile, "memo.txt", 77, UnixAt(2018, 11, 2),
                  "user", "group", ""},
        EntryCase{"-rw-r--r-- 1 ftp 1024 12月 25日 2019年 one name", ikFile, "one name", 1024, UnixAt(2019, 12, 25), "",
                  "ftp", ""},
        EntryCase{"-rw-r--r-- 1 1024 12月 25日 2019年 bare", ikFile, "bare", 1024, UnixAt(2019, 12, 25), "", "", ""},
        // Lines indented with blanks.
        EntryCase{" drwxr-xr-x   5 owner  staff  170 Dec 11 17:24 lib", ikDirectory, "lib", 170,
                  UnixAt(2023, 12, 11, 17, 24), "owner", "staff", ""},
        EntryCase{"   -rw-r--r-- 1 a b 10 Jan 15 2001  lead", ikFile, " lead", 10, UnixAt(2001, 1, 15), "a", "b", ""},
        // The largest size 63 bits hold.
        EntryCase{"-rw-r--r-- 1 a b 9223372036854775807 Mar  1  2020 max", ikFile, "max", 9223372036854775807LL,
                  UnixAt(2020, 3, 1), "a", "b", ""}));

// A size column too long for 63 bits keeps the entry, in its columns, without a size.
TEST_F(UnixListing, SizeBeyond63BitsIsUnknown)
{
    struct Case {
        const char* line;
        const char* name;
        const char* owner;
        const char* group;
        TDateTime modified;
    };
    const Case cases[] = {
        {"-rw-r--r--   1 owner group 18446744073709551614 Mar  1  2020 disk.img", "disk.img", "owner", "group",
         UnixAt(2020, 3, 1)},
        {"-rw-r--r-- 1 a b 9223372036854775808 Jan 15 12:00 over", "over", "a", "b", UnixAt(2024, 1, 15, 12, 0)},
        // No group column: the one name column is the group, the columns after it stay in place.
        {"-rw-r--r--        0   18446744073709551614 18446744073709551614 Nov 16  2006 VIDEO.VOB", "VIDEO.VOB", "",
         "18446744073709551614", UnixAt(2006, 11, 16)},
        {"-rw-r--r-- 1 9223372036854775808 Mar  1  2020 bare", "bare", "", "", UnixAt(2020, 3, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TIdFTPListItems items;
        EXPECT_TRUE(Unix().LoadListing(Lines({c.line}), items));
        ASSERT_EQ(items.Count(), 1u);
        const auto& e = static_cast<const TIdUnixFTPListItem&>(*items[0]);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_FALSE(e.HasSize);
        EXPECT_EQ(e.Size, 0);
        EXPECT_EQ(e.FileOwner.view(), c.owner);
        EXPECT_EQ(e.FileGroup.view(), c.group);
        EXPECT_TRUE(e.HasLastModified);
        EXPECT_DOUBLE_EQ(e.LastModified, c.modified);
    }
}

TEST_F(UnixListing, PermissionsLinkCountAndTriplets)
{
    const TIdUnixFTPListItem& e = Parse("drwxr-s--T+ 12 a b 10 Jan 15 12:00 x");
    EXPECT_EQ(e.PermissionText.view(), "drwxr-s--T");
    EXPECT_EQ(e.UserAccess.view(), "rwx");
    EXPECT_EQ(e.GroupAccess.view(), "r-s");
    EXPECT_EQ(e.OtherAccess.view(), "--T");
    EXPECT_EQ(e.LinkCount, 12);
}

TEST_F(UnixListing, ListedTimeCarries999Milliseconds)
{
    int h, m, s, ms;
    SplitTime(Parse("-rw-r--r-- 1 a b 10 Jan 15 12:34 x").LastModified, h, m, s, ms);
    EXPECT_EQ(ms, 999);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(m, 34);
}

TEST_F(UnixListing, LeadingNumberColumns)
{
    const TIdUnixFTPListItem& two = Parse("123 8 -rw-r--r-- 1 a b 10 Jan 15 12:00 x");
    EXPECT_EQ(two.FirstLeadingNumber, 123);
    EXPECT_EQ(two.SecondLeadingNumber, 8);
    EXPECT_EQ(two.FileName().view(), "x");
    EXPECT_EQ(two.Size, 10);

    const TIdUnixFTPListItem& one = Parse("77 -rw-r--r-- 1 a b 10 Jan 15 12:00 x");
    EXPECT_EQ(one.FirstLeadingNumber, 77);
    EXPECT_EQ(one.SecondLeadingNumber, 0);
    EXPECT_EQ(one.Size, 10);

    // Leading numbers in front of a line without owner and group.
    for (const char* line : {"77 -rw-r--r-- 1 1234 Jan 15 12:00 a", "123 8 -rw-r--r-- 1 1234 Jan 15 12:00 a"}) {
        const TIdUnixFTPListItem& bare = Parse(line);
        EXPECT_EQ(bare.Size, 1234) << line;
        EXPECT_EQ(bare.FileOwner.view(), "") << line;
        EXPECT_EQ(bare.FileGroup.view(), "") << line;
        EXPECT_EQ(bare.FileName().view(), "a") << line;
        EXPECT_EQ(bare.LinkCount, 1) << line;
    }

    const TIdUnixFTPListItem& blanks = Parse("   -rw-r--r-- 1 a b 10 Jan 15 12:00 x");
    EXPECT_EQ(blanks.FirstLeadingNumber, 0);
    EXPECT_EQ(blanks.PermissionText.view(), "-rw-r--r--");
    EXPECT_EQ(blanks.FileName().view(), "x");
}

TEST_F(UnixListing, LinkCountRunIntoOwner)
{
    const TIdUnixFTPListItem& e = Parse("-rw-r--r-- 0root staff 10 Jan 15 12:00 x");
    EXPECT_EQ(e.LinkCount, 0);
    EXPECT_EQ(e.FileOwner.view(), "root");
    EXPECT_EQ(e.FileGroup.view(), "staff");
    EXPECT_EQ(e.Size, 10);
}

TEST_F(UnixListing, LocalNameFollowsTheNameRule)
{
    EXPECT_EQ(Parse("-rw-r--r-- 1 a b 10 Jan 15 12:00 README.TXT").LocalName.view(), "readme.txt");
    EXPECT_EQ(Parse("-rw-r--r-- 1 a b 10 Jan 15 12:00 Makefile").LocalName.view(), "Makefile");
}

TEST_F(UnixListing, RecursiveListingPrefixesNamesWithTheBannerPath)
{
    const TStringList lines = Lines({
        "-rw-r--r-- 1 a b 1 Jan 15 12:00 top",
        "",
        "./sub:",
        "total 1",
        "-rw-r--r-- 1 a b 2 Jan 15 12:00 x",
        "",
        "/usr/lib:",
        "-rw-r--r-- 1 a b 3 Jan 15 12:00 libc.so",
        "/bin/ls: cannot open directory ./secret: Permission denied",
    });
    TIdFTPListItems items;
    EXPECT_TRUE(Unix().LoadListing(lines, items));
    ASSERT_EQ(items.Count(), 3u);
    EXPECT_EQ(items[0]->FileName().view(), "top");
    EXPECT_EQ(items[0]->LocalName.view(), "top");
    EXPECT_EQ(items[1]->FileName().view(), "sub/x");
    EXPECT_EQ(items[1]->LocalName.view(), "x");
    EXPECT_EQ(items[2]->FileName().view(), "/usr/lib/libc.so");
    EXPECT_EQ(items[2]->LocalName.view(), "libc.so");
}

TEST_F(UnixListing, UnitreeResidenceColumns)
{
    const auto& ar =
        dynamic_cast<const TIdUnitreeFTPListItem&>(Parse("-rw-r--r-- 1 a b AR 3 1234 Jan 15 12:00 x", Unitree()));
    EXPECT_TRUE(ar.Archived);
    EXPECT_EQ(ar.ResidenceDetail.view(), "3");
    EXPECT_EQ(ar.Size, 1234);
    EXPECT_EQ(ar.FileOwner.view(), "a");
    EXPECT_EQ(ar.FileGroup.view(), "b");
    EXPECT_EQ(ar.FileName().view(), "x");

    const auto& dk =
        dynamic_cast<const TIdUnitreeFTPListItem&>(Parse("drwxr-xr-x 2 a b DK 7 512 Mar 3 2001 d", Unitree()));
    EXPECT_FALSE(dk.Archived);
    EXPECT_EQ(dk.ResidenceDetail.view(), "7");
    EXPECT_EQ(dk.Size, 512);
    EXPECT_EQ(dk.ItemKind, ikDirectory);
}

TEST_F(UnixListing, UnitreeTitleLinesMakeNoEntries)
{
    TIdFTPListItems items;
    Unitree().LoadListing(Lines({"/home/u (unitree).", "-rw-r--r-- 1 a b AR 3 1234 Jan 15 12:00 x"}), items);
    EXPECT_EQ(items.Count(), 1u);
    // Through the registry: the title line heads a listing that is Unitree's.
    EXPECT_EQ(ListParserRegistry().DetectFormat(
                  Lines({"/home/u (unitree).", "-rw-r--r-- 1 a b AR 3 1234 Jan 15 12:00 x"}), "", true),
              "Unitree");
}

// A parser class derived from the Unix one that reads its lines its own way: the Unix pass gives
// every entry line to its FillItem.
TEST_F(UnixListing, PassOfADerivedClassUsesItsFillItem)
{
    struct TMarkingUnix : TIdFTPLPUnix {
        bool FillItem(TIdFTPListItem& item, std::string_view path) const override
        {
            const bool filled = TIdFTPLPUnix::FillItem(item, path);
            item.SetFileName("marked-" + item.FileName().str());
            return filled;
        }
    };
    const TMarkingUnix marking;
    TIdFTPListItems items;
    EXPECT_TRUE(marking.LoadListing(
        Lines({"total 2", "-rw-r--r-- 1 a b 1 Jan 15 12:00 one", "drwxr-xr-x 2 a b 4096 Feb 1 2001 two"}), items));
    ASSERT_EQ(items.Count(), 2u);
    EXPECT_EQ(items[0]->FileName(), "marked-one");
    EXPECT_EQ(items[1]->FileName(), "marked-two");
    EXPECT_EQ(items[1]->ItemKind, ikDirectory);
}

TEST_F(UnixListing, UnreadableLinesCostThemselvesOnly)
{
    struct Case {
        const char* line;
        const char* name; // nullptr: no entry
    };
    // Between entries that read: lines that give no entry, and lines whose name is certain from
    // their shape but whose date is no date, which give undated entries.
    const Case cases[] = {
        {"ls: cannot open directory './private': Permission denied", nullptr},
        {"   ", nullptr},
        {"-rw-r--r-- 1 a b 2 Foo 15 12:00 foo", "foo"},
        {"-rw-r--r-- 1 user group 1234 7. Mai, 10:20 mai.txt", "mai.txt"},
        {"-rw-r--r-- 1 a b 2 Jan 15 24:00 midnight", "midnight"},
        {"-rw-r--r-- 1 a b 2 Feb 30 2001 feb30", "feb30"},
        {"-rw-r--r-- 1 a b 2 13 14 2001 month13", "month13"},
        // A Japanese date that does not read: the name after it stands all the same.
        {"-rw-r--r-- 1 a b 2 13月 25日 2019年 jmonth13", "jmonth13"},
        {"-rw-r--r-- 1 a b 2 12月 xx日 2019年 jday", "jday"},
        {"-rw-r--r-- 1 a b 2 2月 30日 2019年 jfeb30", "jfeb30"},
        {"-rw-r--r-- 1 a b 2 12月 25日 年 jyear", "jyear"},
        // Group words that run to the end of the line leave neither date nor name.
        {"-rw-r--r-- 1 jim Domain Users", nullptr},
        // Nothing after the date: no name.
        {"-rw-r--r-- 1 a b 10 Jan 15 2001", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TIdFTPListItems items;
        EXPECT_TRUE(Unix().LoadListing(
            Lines({"-rw-r--r-- 1 a b 1 Jan 15 12:00 before", c.line, "-rw-r--r-- 1 a b 3 Jan 15 12:00 after"}), items));
        std::vector<std::string> expected = {"before", "after"};
        if (c.name)
            expected.insert(expected.begin() + 1, c.name);
        ASSERT_EQ(Names(items), expected);
        if (c.name) {
            EXPECT_FALSE(items[1]->HasLastModified);
            EXPECT_EQ(items[1]->LastModified, 0);
            EXPECT_TRUE(items[0]->HasLastModified);
        }
    }
}

TEST_F(UnixListing, FillItemRefusesAnEntryOfAnotherFamily)
{
    TIdFTPListItems items;
    TIdFTPListItem* plain = items.Add();
    plain->RawLine = "-rw-r--r-- 1 a b 2 Jan 15 12:00 x";
    EXPECT_FALSE(Unix().FillItem(*plain, ""));
    EXPECT_EQ(plain->FileName().view(), "");
}

TEST(UnixLineTests, LooksLikeUnixEntry)
{
    struct Case {
        const char* line;
        bool expected;
    };
    const Case cases[] = {
        {"-rw-r--r-- 1 root staff 1234 Jan 15 12:00 notes.txt", true},
        {"drwxr-xr-x 2 root staff 4096 Mar 3 2001 my long folder name", true},
        {"crw-rw-rw- 1 root root 1, 3 Jan 15 12:00 a b c d e", true},
        // Ten columns or more: a clock with AM/PM after it, or a month in column 7 with neither a
        // clock nor a day and a year after it, is something else.
        {"-rw-r--r-- 1 a b c d 1234 01-15-03 02:05 PM x", false},
        {"-rw-r--r-- 1 a b x 1234 Jan xx 2001 a b", false},
        {"-rw-r--r-- 1 a b x 1234 Jan 15 12:00 a b", true},
        // A group of two words with a year; a name whose second word is "am".
        {"-rw-r--r-- 1 a b x 1234 Jan 15 2001 a b", true},
        {"-rw-r--r-- 1 a b 1234 Jan 15 12:00 Minutes am Montag.doc", true},
        // A kind letter the permission test does not know.
        {"nrwxr-xr-x 1 a b 10 Jan 15 12:00 netnode", true},
        {"123 -rw-r--r-- 1 a b 10 Jan 15 12:00 x", true},
        {"123 8 -rw-r--r-- 1 a b 10 Jan 15 12:00 x", true},
        {"123 x -rw-r--r-- 1 a b", false},
        {"total 42", false},
        {"./sub:", false},
        {"", false},
        {"01-15-03  02:05PM       <DIR>          sub", false},
        // Indented lines.
        {" drwxr-xr-x   5 owner  staff  170 Dec 11 17:24 lib", true},
        {"   ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Unix().LooksLikeUnixEntry(c.line), c.expected) << c.line;
}

TEST(UnixLineTests, UnitreeEntryAndTitleLine)
{
    EXPECT_TRUE(Unix().LooksLikeUnitreeEntry("-rw-r--r-- 1 a b AR 3 1234 Jan 15 12:00 x"));
    EXPECT_TRUE(Unix().LooksLikeUnitreeEntry("-rw-r--r-- 1 a b DK 3 1234 Jan 15 12:00 x"));
    EXPECT_FALSE(Unix().LooksLikeUnitreeEntry("-rw-r--r-- 1 a b ar 3 1234 Jan 15 12:00 x"));
    EXPECT_FALSE(Unix().LooksLikeUnitreeEntry("-rw-r--r-- 1 a b 1234 Jan 15 12:00 x"));
    EXPECT_TRUE(Unix().IsUnitreeTitleLine("/home/u (unitree)."));
    EXPECT_TRUE(Unix().LooksLikeUnitreeEntry("/home/u (unitree)."));
    EXPECT_FALSE(Unix().IsUnitreeTitleLine("/home/u unitree)."));
    EXPECT_FALSE(Unix().IsUnitreeTitleLine("home/u (unitree)."));
    EXPECT_FALSE(Unix().IsUnitreeTitleLine("/home/u (unitree)"));
}

TEST(UnixRecognition, FirstEntryLineDecidesBetweenUnixAndUnitree)
{
    struct Case {
        std::vector<const char*> lines;
        bool unix;
        bool unitree;
    };
    const std::vector<Case> cases = {
        {{"-rw-r--r-- 1 root staff 1234 Jan 15 12:00 notes.txt"}, true, false},
        {{"total 8", "", "drwxr-xr-x 2 root staff 4096 Mar 3 2001 docs"}, true, false},
        {{"./sub:", "total 0", "-rw-r--r-- 1 a b 1 Jan 15 12:00 x"}, true, false},
        {{"-rw-r--r-- 1 a b AR 3 1234 Jan 15 12:00 x"}, false, true},
        {{"total 8", "-rw-r--r-- 1 a b DK 3 1234 Jan 15 12:00 x", "-rw-r--r-- 1 a b 1 Jan 15 12:00 y"}, false, true},
        // Only totals, banners and empty lines: nobody's.
        {{"total 0", "", "./sub:"}, false, false},
        {{}, false, false},
        // The first other line is no entry: whatever follows does not count.
        {{"Welcome", "-rw-r--r-- 1 a b 1 Jan 15 12:00 x"}, false, false},
        // A title line is passed over; the entry after it decides.
        {{"/home/u (unitree).", "-rw-r--r-- 1 a b AR 3 1234 Jan 15 12:00 x"}, false, true},
        {{"/home/u (unitree).", "-rw-r--r-- 1 a b 1234 Jan 15 12:00 x"}, true, false},
        // First lines that are entries all the same.
        {{"-rw-r--r-- 1 jim Domain Users 1234 Jan 15 2001 a b"}, true, false},
        {{"-rw-r--r-- 1 a b 1234 Jan 15 12:00 Minutes am Montag.doc"}, true, false},
        {{"total 8", " drwxr-xr-x   5 owner  staff  170 Dec 11 17:24 lib"}, true, false},
        {{"-rw-r--r-- 1 user group 1024 12月 25日 2019年 報告.txt"}, true, false},
    };
    for (const Case& c : cases) {
        TStringList lines;
        for (const char* l : c.lines)
            lines.Add(l);
        const std::string first = c.lines.empty() ? "(none)" : c.lines.back();
        EXPECT_EQ(Unix().RecognizesListing(lines, "", true), c.unix) << first;
        EXPECT_EQ(Unitree().RecognizesListing(lines, "", true), c.unitree) << first;
    }
}

TEST(UnixRecognition, RegistryGivesUnixListingsToUnixAndUnitreeListingsToUnitree)
{
    TClockOverride clock(MakeDate(2024, 6, 20), 0);
    const TStringList linux = Lines({
        "total 16",
        "drwxr-xr-x  2 root root 4096 Jun  1 10:00 bin",
        "-rw-r--r--  1 root root  220 Apr  4  2018 .profile",
        "lrwxrwxrwx  1 root root    7 Jun  1 10:00 lib -> usr/lib",
    });
    EXPECT_EQ(ListParserRegistry().DetectFormat(linux, "", true), "Unix");
    EXPECT_EQ(ListParserRegistry().DetectFormat(Lines({"-rw-r--r-- 1 a b AR 3 1234 Jan 15 12:00 x"}), "", true),
              "Unitree");

    TIdFTPListItems items;
    std::string format;
    ASSERT_TRUE(DetectAndLoadListing(linux, items, format, "", true));
    EXPECT_EQ(format, "Unix");
    ASSERT_EQ(items.Count(), 3u);
    EXPECT_NE(dynamic_cast<TIdUnixFTPListItem*>(items[0]), nullptr);
    EXPECT_EQ(items[1]->FileName().view(), ".profile");
    EXPECT_EQ(items[2]->ItemKind, ikSymLink);
}

} // namespace
} // namespace vekftp
