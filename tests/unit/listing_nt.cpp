// Windows NT listings: recognition, the listing pass and the entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseWindowsNT.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

const TIdFTPLPWindowsNT& NT()
{
    return ParserClass<TIdFTPLPWindowsNT>();
}

// A line as the server lays it out: date and time, then "<DIR>" at column 25 or the size
// right-aligned to column 38, one blank (ten after "<DIR>"), the name.
std::string DirLine(const std::string& dateTime, const std::string& name)
{
    std::string line = dateTime;
    line.resize(24, ' ');
    return line + "<DIR>          " + name;
}

std::string FileLine(const std::string& dateTime, const std::string& size, const std::string& name)
{
    std::string line = dateTime;
    line.resize(38 - size.size(), ' ');
    return line + size + " " + name;
}

class NTListing : public ListingEntries {
protected:
    TClockOverride clock_{MakeDate(2024, 6, 20) + MakeTime(12, 0, 0, 0), 0};

    const TIdFTPListItem& Parse(const std::string& line)
    {
        return ListingEntries::Parse<TIdWindowsNTFTPListItem>(NT(), line);
    }
};

TEST_F(NTListing, LayoutHelpersMatchTheServerColumns)
{
    EXPECT_EQ(DirLine("01-15-03  02:05PM", "sub"), "01-15-03  02:05PM       <DIR>          sub");
    EXPECT_EQ(FileLine("01-15-03  02:05PM", "1,234", "a.txt"), "01-15-03  02:05PM                1,234 a.txt");
}

struct NTCase {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
    std::int64_t size;
    bool hasSize;
    TDateTime modified;
};

class NTEntries : public NTListing, public ::testing::WithParamInterface<NTCase> {};

TEST_P(NTEntries, FillsKindNameSizeAndDate)
{
    const NTCase& c = GetParam();
    const TIdFTPListItem& e = Parse(c.line);
    EXPECT_EQ(e.ItemKind, c.kind);
    EXPECT_EQ(e.FileName().view(), c.name);
    EXPECT_EQ(e.Size, c.size);
    EXPECT_EQ(e.HasSize, c.hasSize);
    // An unreadable date is said to be unknown.
    EXPECT_EQ(e.HasLastModified, c.modified != 0);
    EXPECT_NEAR(e.LastModified, c.modified, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NTEntries,
    ::testing::Values(
        NTCase{DirLine("01-15-03  02:05PM", "sub"), ikDirectory, "sub", 0, false, At(2003, 1, 15, 14, 5)},
        NTCase{FileLine("01-15-03  02:05PM", "1,234,567", "big.iso"), ikFile, "big.iso", 1234567, true,
               At(2003, 1, 15, 14, 5)},
        // Sizes beyond 32 bits.
        NTCase{FileLine("01-15-03  02:05PM", "6442450944", "dvd.iso"), ikFile, "dvd.iso", 6442450944LL, true,
               At(2003, 1, 15, 14, 5)},
        // Midnight and noon.
        NTCase{FileLine("01-15-03  12:00AM", "1", "midnight"), ikFile, "midnight", 1, true, At(2003, 1, 15, 0, 0)},
        NTCase{FileLine("01-15-03  12:00PM", "1", "noon"), ikFile, "noon", 1, true, At(2003, 1, 15, 12, 0)},
        // 24-hour clock, slashes, four-digit and two-digit years of both centuries.
        NTCase{FileLine("01/15/2003  14:05", "1", "a"), ikFile, "a", 1, true, At(2003, 1, 15, 14, 5)},
        NTCase{FileLine("12-31-99  11:59PM", "1", "old"), ikFile, "old", 1, true, At(1999, 12, 31, 23, 59)},
        NTCase{DirLine("01-15-2003  02:05PM", "four"), ikDirectory, "four", 0, false, At(2003, 1, 15, 14, 5)},
        // Year first gives the same date as month first.
        NTCase{DirLine("2003-01-15  14:05", "yf"), ikDirectory, "yf", 0, false, At(2003, 1, 15, 14, 5)},
        NTCase{FileLine("2003-01-15  02:05PM", "10", "yf.txt"), ikFile, "yf.txt", 10, true, At(2003, 1, 15, 14, 5)},
        // The name is everything after the one blank: leading and inner blanks stay, trailing ones go.
        NTCase{FileLine("01-15-03  02:05PM", "5", " lead") + "   ", ikFile, " lead", 5, true, At(2003, 1, 15, 14, 5)},
        NTCase{DirLine("01-15-03  02:05PM", "Program Files"), ikDirectory, "Program Files", 0, false,
               At(2003, 1, 15, 14, 5)},
        // An unreadable time or date leaves the date unknown and fills the rest.
        NTCase{FileLine("01-15-03  07:99AM", "5", "t"), ikFile, "t", 5, true, 0},
        NTCase{FileLine("02-30-03  02:05PM", "5", "d"), ikFile, "d", 5, true, 0},
        NTCase{FileLine("01-15-03  25:00", "5", "h"), ikFile, "h", 5, true, 0},
        // The 24-hour form with "<DIR>" and the size in other columns, read word by word.
        NTCase{"01-01-98  05:00       <DIR>          Network", ikDirectory, "Network", 0, false, At(1998, 1, 1, 5, 0)},
        NTCase{"01-01-98  05:00 <DIR> near", ikDirectory, "near", 0, false, At(1998, 1, 1, 5, 0)},
        NTCase{"01-01-98  05:00              1234 file.txt", ikFile, "file.txt", 1234, true, At(1998, 1, 1, 5, 0)},
        // AM or PM written as a word of its own after the clock.
        NTCase{"05-17-21  09:41 AM       <DIR>          archive", ikDirectory, "archive", 0, false,
               At(2021, 5, 17, 9, 41)},
        NTCase{"05-17-21  04:12 PM         20480 setup.log", ikFile, "setup.log", 20480, true, At(2021, 5, 17, 16, 12)},
        // A junction is a link; its name column stands where a folder's does.
        NTCase{"11-02-19  02:27PM       <JUNCTION>     Docs => C:\\Users\\Public\\Documents", ikSymLink, "Docs", 0,
               false, At(2019, 11, 2, 14, 27)},
        NTCase{"11-02-19  02:27PM       <JUNCTION>     Old Docs", ikSymLink, "Old Docs", 0, false,
               At(2019, 11, 2, 14, 27)},
        // A size word that cannot be read: no size, and the padding is no part of the name.
        NTCase{"11-02-19  02:27PM       <PENDING>      odd", ikFile, "odd", 0, false, At(2019, 11, 2, 14, 27)},
        NTCase{FileLine("11-02-19  02:27PM", "99999999999999999999", "huge"), ikFile, "huge", 0, false,
               At(2019, 11, 2, 14, 27)}));

TEST_F(NTListing, JunctionKeepsItsTarget)
{
    const auto& e = static_cast<const TIdWindowsNTFTPListItem&>(
        Parse("11-02-19  02:27PM       <JUNCTION>     Docs => C:\\Users\\Public\\Documents"));
    EXPECT_EQ(e.LinkTarget.view(), "C:\\Users\\Public\\Documents");
}

TEST_F(NTListing, LocalNameFollowsTheNameRule)
{
    EXPECT_EQ(Parse(FileLine("01-15-03  02:05PM", "5", "AUTOEXEC.BAT")).LocalName.view(), "autoexec.bat");
}

TEST_F(NTListing, RecursiveListingPrefixesNamesWithTheBanner)
{
    const TStringList lines = Lines({
        FileLine("01-15-03  02:05PM", "1", "top"),
        "",
        "sub:",
        FileLine("01-15-03  02:05PM", "2", "x"),
        ".\\other:",
        DirLine("01-15-03  02:05PM", "y"),
    });
    TIdFTPListItems items;
    EXPECT_TRUE(NT().LoadListing(lines, items));
    ASSERT_EQ(items.Count(), 3u);
    EXPECT_EQ(items[0]->FileName().view(), "top");
    EXPECT_EQ(items[1]->FileName().view(), "sub\\x");
    EXPECT_EQ(items[1]->LocalName.view(), "x");
    EXPECT_EQ(items[2]->FileName().view(), "other\\y");
    EXPECT_EQ(items[2]->LocalName.view(), "y");
}

TEST_F(NTListing, LinesThatNameNothingGiveNoEntry)
{
    TIdFTPListItems items;
    EXPECT_TRUE(NT().LoadListing(Lines({FileLine("01-15-03  02:05PM", "1", "before"), "01-15-03  02:05PM       <DIR>",
                                        "    ", FileLine("01-15-03  02:05PM", "2", "after")}),
                                 items));
    ASSERT_EQ(items.Count(), 2u);
    EXPECT_EQ(items[0]->FileName().view(), "before");
    EXPECT_EQ(items[1]->FileName().view(), "after");
}

TEST(NTRecognition, LastDecidingLineWins)
{
    const std::string dir = DirLine("01-15-03  02:05PM", "sub");
    const std::string file = FileLine("01-15-03  02:05PM", "1,234", "a.txt");
    // Starts with a date, "<DIR>" in place, and also a line of five typed columns.
    std::string typed = "01-15-03 02:05 D 1 abc";
    typed.resize(24, ' ');
    typed += "<DIR>          x";
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{dir, file}, true},
        {{" Volume in drive C has no label.", dir, "total 2", file, "     2 File(s)"}, true},
        {{"sub:", file}, true},
        {{FileLine("2003-01-15  14:05", "7", "yf")}, true},
        {{dir, file, typed}, false},
        {{typed, dir}, true},
        // No date at the start, or no folder or size column in place.
        {{"-rw-r--r-- 1 root staff 1234 Jan 15 12:00 notes.txt"}, false},
        {{"01-15-03  02:05PM  name-in-the-size-column"}, false},
        // Word by word where the columns fail: date, time, "<DIR>" or a size, a name.
        {{"01-01-98  05:00       <DIR>          Network"}, true},
        {{"01-01-98  05:00 1234 file.txt"}, true},
        {{"01-01-98  05:00 <DIR>"}, false},
        {{"01-01-98  05:00 big file.txt"}, false},
        {{"05-17-21  04:12 PM         20480 setup.log"}, true},
        {{"11-02-19  02:27PM       <JUNCTION>     Docs => C:\\Users"}, true},
        {{"Welcome", "total 0"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        const std::string last = c.lines.empty() ? "(none)" : c.lines.back();
        EXPECT_EQ(NT().RecognizesListing(Lines(c.lines), "", true), c.expected) << last;
    }
}

TEST(NTRecognition, RegistryGivesNTListingsToNT)
{
    TClockOverride clock(MakeDate(2024, 6, 20), 0);
    const TStringList lines = Lines({
        DirLine("02-17-10  10:11AM", "aspnet_client"),
        FileLine("02-17-10  10:11AM", "689", "iisstart.htm"),
        FileLine("02-17-10  10:11AM", "184,946", "welcome.png"),
    });
    TIdFTPListItems items;
    std::string format;
    ASSERT_TRUE(DetectAndLoadListing(lines, items, format, "", true));
    EXPECT_EQ(format, "Windows NT");
    ASSERT_EQ(items.Count(), 3u);
    EXPECT_EQ(items[0]->ItemKind, ikDirectory);
    EXPECT_EQ(items[2]->Size, 184946);
    EXPECT_EQ(items[2]->FileName().view(), "welcome.png");
}

} // namespace
} // namespace vekftp
