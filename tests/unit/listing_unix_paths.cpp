// The Unix pass reads the common line shape in one pass and every other shape word by word: both
// readings must give the same entry, field for field, wherever the single pass takes a line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "listing/parsers/IdFTPListParseUnix.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"

namespace vekftp {
namespace {

// What a reading left in the entry, and what it raised.
struct Reading {
    // Also set when the reading ended in an exception, so such a line counts as taken and the two
    // exceptions get compared.
    bool taken = false;
    // Type name and message of the exception, or empty when the reading returned normally; one
    // string, so a different type with the same message still shows.
    std::string raised;
};

// Flattens an entry into one string, so a single comparison covers all the listed fields and a
// failure prints both entries whole. The brackets make blanks visible: the name " lead" gives
// FileName=[ lead]. A field added to the entry is compared only once it is added here too.
std::string Describe(const TIdUnixFTPListItem& e)
{
    std::string text;
    const auto add = [&](const char* field, std::string_view value) {
        text.append(field).append("=[").append(value).append("] ");
    };
    // The times are compared by their bits, not as decimals: std::to_string writes a
    // floating-point value with six decimals, which would hide small differences between the two
    // readings. The copies take eight bytes, so TDateTime has to be at least that wide.
    std::uint64_t modified, modifiedUtc;
    std::memcpy(&modified, &e.LastModified, sizeof modified);
    std::memcpy(&modifiedUtc, &e.LastModifiedUtc, sizeof modifiedUtc);
    add("RawLine", e.RawLine.view());
    add("FileName", e.FileName().view());
    add("LocalName", e.LocalName.view());
    add("ItemKind", std::to_string(int(e.ItemKind)));
    add("Size", std::to_string(e.Size));
    add("HasSize", e.HasSize ? "1" : "0");
    add("LastModified", std::to_string(modified));
    add("LastModifiedUtc", std::to_string(modifiedUtc));
    add("HasLastModified", e.HasLastModified ? "1" : "0");
    add("PermissionText", e.PermissionText.view());
    add("UserAccess", e.UserAccess.view());
    add("GroupAccess", e.GroupAccess.view());
    add("OtherAccess", e.OtherAccess.view());
    add("LinkCount", std::to_string(e.LinkCount));
    add("FileOwner", e.FileOwner.view());
    add("FileGroup", e.FileGroup.view());
    add("LinkTarget", e.LinkTarget.view());
    add("FirstLeadingNumber", std::to_string(e.FirstLeadingNumber));
    add("SecondLeadingNumber", std::to_string(e.SecondLeadingNumber));
    return text;
}

// Runs one reading and turns its outcome into data, so that two readings can be compared even when
// both raise. Only Exception and its descendants are caught; anything else leaves the helper and
// fails the test.
template<class Fill> Reading Read(TIdUnixFTPListItem& e, Fill fill)
{
    Reading r;
    try {
        r.taken = fill(e);
    } catch (const Exception& ex) {
        r.taken = true;
        r.raised = std::string(typeid(ex).name()) + ": " + ex.what();
    }
    return r;
}

// Pins the clock to noon on 20 June 2024 for both readings. Entries without a year take theirs
// from today, so with a running clock the result for a line such as "Jun 21 09:15" would depend on
// the day of the run.
class UnixReadings : public ::testing::Test {
protected:
    TClockOverride clock_{MakeDate(2024, 6, 20) + MakeTime(12, 0, 0, 0), 0};
    const TIdFTPLPUnix& unix_ = ParserClass<TIdFTPLPUnix>();

    // True when the single pass took the line; then both readings must agree.
    bool ExpectSameEntry(const std::string& line, std::string_view path = {})
    {
        // All three pointers are used after the later Add calls, so this relies on the list
        // leaving its existing entries in place when it grows.
        TIdFTPListItems items;
        auto* fast = items.Add<TIdUnixFTPListItem>();
        auto* general = items.Add<TIdUnixFTPListItem>();
        // Gets the raw line and nothing else; it is the picture of an untouched entry for lines
        // the single pass refuses.
        auto* fresh = items.Add<TIdUnixFTPListItem>();
        fast->RawLine = line;
        general->RawLine = line;
        fresh->RawLine = line;
        // The return value decides which check follows: false means refused, true means the entry
        // is filled and has to match the reading by words.
        const Reading f = Read(*fast, [&](TIdUnixFTPListItem& e) { return unix_.FillCommonItem(e, path); });
        // A refusal may come late in the line. With "1 a b 10 Jan 15 12:00:30 x" the links, owner,
        // group and size stand before the time that rules the line out, and none of them may
        // remain in the entry.
        if (!f.taken) {
            EXPECT_EQ(Describe(*fast), Describe(*fresh)) << "a line the single pass refuses is left alone";
            return false;
        }
        // The check runs one way: what the single pass takes, the reading by words must take as
        // well. The reverse is not asked, since lines outside the common shape are refused by
        // design.
        const Reading g = Read(*general, [&](TIdUnixFTPListItem& e) { return unix_.FillItemByWords(e, path); });
        EXPECT_TRUE(g.taken) << line;
        // The fields are compared even when both raised, so the entries must also have been filled
        // equally far up to the exception.
        EXPECT_EQ(f.raised, g.raised) << line;
        EXPECT_EQ(Describe(*fast), Describe(*general)) << "path [" << path << "]";
        return true;
    }
};

// The lines of the entry table of the Unix tests, and more of the shapes servers write.
const char* const TableLines[] = {
    "-rw-r--r-- 1 root staff 1234 Jan 15 12:00 notes.txt",
    "-rw-r--r-- 1 root staff 1234 Jun 20 09:15 today",
    "-rw-r--r-- 1 root staff 1234 Jun 21 09:15 tomorrow",
    "-rw-r--r-- 1 root staff 1234 Dec 24 23:59 xmas",
    "drwxr-xr-x 2 root staff 4096 Mar 3 2001 docs",
    "-rw-r--r--    1 1000     1000         4096 Jun 19 08:30 data.bin",
    "drwxr-xr-x   12 www-data www-data     4096 Nov  2  2019 html",
    "-rw-r--r-- 1 ftp ftp 6442450944 Feb 29 2020 dvd.iso",
    "lrwxrwxrwx 1 root root 7 Jan 15 12:00 lib -> usr/lib/",
    "lrwxrwxrwx 1 root root 7 Jan 15 12:00 lib -> usr/lib",
    "lrwxrwxrwx 1 root root 7 Jan 15 12:00 my link -> my target",
    "lrwxrwxrwx 1 root root 7 Jan 15 12:00 dangling",
    "crw-rw-rw- 1 root root 1, 3 Jan 15 12:00 null",
    "brw-rw---- 1 root disk   8,   0 Mar  3  2001 sda",
    "crw-rw-rw- 1 root root 1,3 Jan 15 12:00 null",
    "prw-r--r-- 1 root root 0 Jan 15 12:00 fifo",
    "srwxrwxrwx 1 root root 0 Jan 15 12:00 sock",
    "drwxrwxrwx folder 2 May 10 1996 network",
    "-rw-r--r-- 1 ftp 1234 Jan 15 12:00 a",
    "-rw-r--r-- 1 1234 Jan 15 12:00 a",
    "-rw-r--r-- 1 jim Domain Users 1234 Jan 15 12:00 a",
    "-rw-r--r-- 1 a b 10 2003-01-15 12:00 x",
    "-rw-r--r-- 1 a b 10 2003/01/15 12:00 x",
    "-rw-r--r-- 1 a b 10 Jan 15 12:00:30 2003 x",
    "-rw-r--r-- 1 a b 10 15/01/2003 x",
    "-rw-r--r-- 1 a b 10 01 15 2003 x",
    "-rw-r--r-- 1 a b 10 2003-01-15 name.txt",
    "-rw-r--r-- 1 a b 10 2003-01-15 2004 report",
    "-rw-r--r-- 1 a b 10 Jan 15 2001",
    "-rw-r--r-- 1 a b 10 Jan 15 12:00:30 x",
    "-rwxr-xr-x 1 a b 10 Jan 15 12:00 run.sh*",
    "drwxr-xr-x 2 a b 10 Jan 15 12:00 sub/",
    "-rw-r--r-- 1 a b 10 Jan 15 12:00 two  blanks",
    "-rw-r--r-- 1 a b 10 Jan 15 12:00  lead",
    "-rw-r--r-- 1 a b 10 Jan 15 2001 my file name.txt",
    "drwxr-xr-x+ 3 a b 10 Jan 15 12:00 acl",
    "drwxr-s--T+ 12 a b 10 Jan 15 12:00 x",
    "123 8 -rw-r--r-- 1 a b 10 Jan 15 12:00 x",
    "77 -rw-r--r-- 1 a b 10 Jan 15 12:00 x",
    "   -rw-r--r-- 1 a b 10 Jan 15 12:00 x",
    "-rw-r--r-- 0root staff 10 Jan 15 12:00 x",
    "-rw-r--r-- 1 a b 10 Jan 15 12:00 README.TXT",
    "-rw-r--r-- 1 a b AR 3 1234 Jan 15 12:00 x",
    "-rw-r--r-- 1 a b 2 Foo 15 12:00 bad",
    "-rw-r--r-- 1 a b 2 Feb 30 2001 x",
    "-rw-r--r-- 1 a b 2 13 14 2001 x",
    "-rw-r--r-- 1 jim Domain Users",
    // Awkward ones near the common shape.
    "-rw-r--r-- 1 a Jan 10 Jan 15 12:00 group-is-a-month",
    "-rw-r--r-- 1 a b 10 Jan 15 12:00",
    "-rw-r--r-- 1 a b 10 Jan 15 12:00 ",
    "-rw-r--r-- 1 a b 10 Jan 15 2001  two-blanks-after-the-year",
    "-rw-r--r-- 1 a b 10 Jan 15 12:00\tx",
    "-rw-r--r--\t1 a b 10 Jan 15 12:00 x",
    "-rw-r--r-- 1 a b 10 Jan 15 24:00 x",
    "-rw-r--r-- 1 a b 10 Jan 15 12:60 x",
    "-rw-r--r-- 1 a b 10 Jan 0 2001 x",
    "-rw-r--r-- 1 a b 10 JAN 15 2001 x",
    "-rw-r--r-- 1 a b 10 jan 15 2001 x",
    "-rw-r--r-- 1 a b 10 Jan 15 0000 x",
    "-rw-r--r-- 1 a b 10 Jan 15 12345 x",
    "-rw-r--r-- 1 a b 1234567890123456789 Jan 15 2001 huge",
    "-rw-r--r-- 1234567890 a b 10 Jan 15 2001 many-links",
    "-rw-r--r-- 0123 a b 10 Jan 15 2001 zero-led-links",
    "-rw-r--r-- 012 a b 10 Jan 15 2001 short-zero-led-links",
    "-rw-r--r-- 1 J\xc3\xa9r\xc3\xb4me Gr\xfc\x70pe 10 Jan 15 2001 caf\xc3\xa9 \xff\xfe",
    "-rw-r--r-- 1 a b 10 J-n 15 2001 x",
    "-rw-r--r-- 1 a b 10 Jan 15 1:05 x",
    "-rw-r--r-- 1 a b 10 Jan 15 :05 x",
    "-rw-r--r-- 1 a b 10 Jan 15 123:05 x",
    "lrwxrwxrwx 1 a b 10 Jan 15 12:00 a -> b -> c/",
    "lrwxrwxrwx 1 a b 10 Jan 15 12:00  -> /",
    "-rw-r--r-- 1 a b 10 Jan 15 12:00 not -> a link",
    "Lrwxrwxrwx 1 a b 10 Jan 15 12:00 upper -> case",
};

// Needs a minimum of taken lines, because a refused line only proves that its entry was left
// alone; if the single pass refused everything, the two readings would never be compared.
TEST_F(UnixReadings, TableLinesReadAlikeWithAndWithoutAFolder)
{
    int taken = 0;
    for (const char* line : TableLines) {
        SCOPED_TRACE(line);
        // Adds 1 for a taken line and 0 for a refused one. Only this call counts; the two with a
        // folder just compare, so a line is not counted three times.
        taken += ExpectSameEntry(line);
        // A relative and an absolute folder, as names are prefixed differently: in a recursive
        // listing the banner "./sub:" leads to "sub/x", while "/usr/lib:" keeps its leading slash.
        ExpectSameEntry(line, "./sub");
        ExpectSameEntry(line, "/usr/lib");
    }
    // The common lines of the table do take the single pass.
    EXPECT_GE(taken, 30);
}

// Fixes the border of the single pass from both sides. Widening or narrowing the shape it takes
// means moving lines between the two lists.
TEST_F(UnixReadings, CommonShapeTakesTheSinglePass)
{
    // Inside the shape: padded columns, a year in place of the clock, a link with blanks in name
    // and target, and a name that begins with a blank.
    for (const char* line :
         {"-rw-r--r-- 1 root staff 1234 Jan 15 12:00 notes.txt",
          "drwxr-xr-x   12 www-data www-data     4096 Nov  2  2019 html",
          "lrwxrwxrwx 1 root root 7 Jan 15 12:00 my link -> my target", "-rw-r--r-- 1 a b 10 Jan 15 12:00  lead"})
        EXPECT_TRUE(ExpectSameEntry(line)) << line;
    // Outside the shape, in order: a device number pair, a missing name column, a leading number,
    // seconds in the clock, a group that reads as a month, and a TAB between columns.
    for (const char* line : {"crw-rw-rw- 1 root root 1, 3 Jan 15 12:00 null", "-rw-r--r-- 1 ftp 1234 Jan 15 12:00 a",
                             "77 -rw-r--r-- 1 a b 10 Jan 15 12:00 x", "-rw-r--r-- 1 a b 10 Jan 15 12:00:30 x",
                             "-rw-r--r-- 1 a Jan 10 Jan 15 12:00 x", "-rw-r--r--\t1 a b 10 Jan 15 12:00 x"})
        EXPECT_FALSE(ExpectSameEntry(line)) << line;
}

// Columns of many widths and forms, combined from a fixed seed.
TEST_F(UnixReadings, GeneratedLinesReadAlike)
{
    const std::vector<std::string> permissions = {"-rw-r--r--",  "drwxr-xr-x",  "lrwxrwxrwx", "crw-rw-rw-",
                                                  "brw-rw----",  "prw-r--r--",  "srwxrwxrwx", "-rwsr-sr-t",
                                                  "drwxr-xr-x+", "-rw-r--r--@", "DRWXR-XR-X", "-rw-r--r--."};
    // Includes a count with a leading zero and counts of nine and ten digits, to try the limits of
    // the number columns.
    const std::vector<std::string> links = {"1", "2", "12", "999", "0", "0123", "999999999", "1234567890"};
    const std::vector<std::string> owners = {"root", "1000", "www-data", "J\xc3\xa9r\xc3\xb4me", "a", "Jan", "0"};
    // An empty group leaves the column out.
    const std::vector<std::string> groups = {"staff", "1000", "www-data", "Gr\xfcppe", "", "Domain Users", "Jan", "7"};
    // From one digit to 19, which still fits a signed 64-bit number, then device pairs and
    // Unitree's residence columns, which put extra words before the date.
    const std::vector<std::string> sizes = {
        "0",    "7",      "4096", "6442450944", "123456789012345678", "1234567890123456789",
        "1, 3", "8,   0", "1,3",  "AR 3 1234"};
    // Wrong case, a word that is no month, and numeric or whole dates; "2003-01-15" here pushes
    // the day and time picked after it out of their usual roles.
    const std::vector<std::string> months = {"Jan", "Feb", "dec", "MAY", "Sep", "Foo", "01", "2003-01-15"};
    const std::vector<std::string> days = {"1", "9", "15", "28", "29", "30", "31", "0"};
    const std::vector<std::string> times = {"12:00", "9:05",  "23:59", "00:00", "24:00",       "12:60",
                                            "2001",  "1970",  "0000",  "99999", "12:00:30",    "12:00:30 2003",
                                            "1:5",   "12:5a", "2024",  "1999",  "12:00:30:500"};
    const std::vector<std::string> names = {
        "x", "my file", " lead",  "two  blanks", "name -> target", "dir -> ../up/", "dir/", "run*", "caf\xc3\xa9 \xff",
        "",  "a\tb",    "trail ", "2004 report", "a -> b -> c",    "12:00 odd"};
    // Mostly single blanks or padding; now and then a TAB.
    const std::vector<std::string> gaps = {" ", " ", " ", " ", " ", " ", " ", " ", "  ", "  ", "   ", "    ", "\t"};

    // The fixed start value makes a failing line turn up again in the next run.
    std::uint32_t state = 12345;
    const auto pick = [&](const auto& list) -> const std::string& {
        // The unsigned 32-bit arithmetic wraps by definition. The first step gives 87628868;
        // shifted right by 8 that is 342300, and modulo the 12 permissions it picks index 0,
        // "-rw-r--r--".
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps, the lowest one simply
        // alternating. Without the shift, a list of eight would depend on just the three weakest
        // bits.
        return list[(state >> 8) % list.size()];
    };
    int taken = 0;
    // Over a fiftieth of these, so more than 400 lines, must be taken by the single pass.
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        const auto gap = [&]() -> const std::string& { return pick(gaps); };
        std::string line = pick(permissions);
        line += gap() + pick(links);
        line += gap() + pick(owners);
        // Picked once and kept, since each pick advances the state: a second call would append a
        // different group from the one tested for being empty.
        const std::string& group = pick(groups);
        if (!group.empty())
            line += gap() + group;
        line += gap() + pick(sizes);
        line += gap() + pick(months);
        line += gap() + pick(days);
        line += gap() + pick(times);
        // One fixed blank instead of a gap, because further blanks belong to the name: " lead"
        // must come back with its blank. The empty name leaves a line that ends in this blank.
        line += " " + pick(names);
        SCOPED_TRACE(line);
        taken += ExpectSameEntry(line, i % 7 == 0 ? "./sub" : "");
        // The expectations do not end the loop by themselves, so it stops here at the first line
        // that differs instead of reporting thousands.
        if (HasFailure())
            break;
    }
    // Enough of the lines are of the common shape for the comparison to say something.
    EXPECT_GT(taken, count / 50);
}

} // namespace
} // namespace vekftp
