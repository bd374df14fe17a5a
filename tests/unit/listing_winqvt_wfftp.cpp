// Listings of two Windows servers: WinQVT/NET (fixed columns) and WfFTP (headings and summaries).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseWfFTP.h"
#include "listing/parsers/IdFTPListParseWinQVTNET.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

const TIdFTPLPWinQVNet& QVT()
{
    return ParserClass<TIdFTPLPWinQVNet>();
}

const TIdFTPLPWfFTP& WfFTP()
{
    return ParserClass<TIdFTPLPWfFTP>();
}

// The name in columns 1 to 13, the size from column 14, the date from column dateColumn, a
// blank, the time.
std::string QvtLine(const std::string& name, const std::string& size, const std::string& date, const std::string& time,
                    std::size_t dateColumn = 36)
{
    std::string line = name;
    // resize pads a short name with blanks but also cuts one of more than 13 characters, so test
    // names have to fit the column.
    line.resize(13, ' ');
    line += size;
    // Columns count from 1, so a length of 35 puts the date at column 36 and the time at column
    // 47. With that default a size may take up to 22 characters before it is cut. dateColumn must
    // be at least 1, as 0 would wrap around to a huge length.
    line.resize(dateColumn - 1, ' ');
    return line + date + " " + time;
}

struct QvtCase {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
    std::string localName;
    std::int64_t size;
    TDateTime modified;
};

TEST(WinQVTNetEntries, ColumnsGiveNameKindSizeAndDate)
{
    // A slash at the end of the name marks a folder and is removed, so "DOCS/" becomes "DOCS".
    // Dates put the month first, and 02-29-2004 is valid because 2004 is a leap year. In the last
    // row the size "x" is no number and reads as 0.
    const std::vector<QvtCase> cases = {
        {QvtLine("README.TXT", "1234", "01-15-2003", "12:00"), ikFile, "README.TXT", "readme.txt", 1234,
         At(2003, 1, 15, 12, 0)},
        // A folder's size is read like a file's.
        {QvtLine("DOCS/", "512", "12-31-1999", "23:59"), ikDirectory, "DOCS", "docs", 512, At(1999, 12, 31, 23, 59)},
        {QvtLine("BIN.OLD/", "0", "02-29-2004", "00:00"), ikDirectory, "BIN.OLD", "bin.old", 0, At(2004, 2, 29)},
        // A name without an extension loses the blanks that pad its column.
        {QvtLine("MAKEFILE", "6442450944", "06-01-2001", "08:30"), ikFile, "MAKEFILE", "makefile", 6442450944LL,
         At(2001, 6, 1, 8, 30)},
        {QvtLine("A.B", "x", "06-01-2001", "08:30"), ikFile, "A.B", "a.b", 0, At(2001, 6, 1, 8, 30)},
    };
    for (const QvtCase& c : cases) {
        SCOPED_TRACE(c.line);
        TIdFTPListItems items;
        EXPECT_TRUE(QVT().LoadListing(Lines({c.line}), items));
        // Ends the test before items[0] is read from an empty list.
        ASSERT_EQ(items.Count(), 1u);
        const TIdFTPListItem* e = items[0];
        EXPECT_NE(dynamic_cast<const TIdWinQVNetFTPListItem*>(e), nullptr);
        EXPECT_EQ(e->ItemKind, c.kind);
        EXPECT_EQ(e->FileName().view(), c.name);
        EXPECT_EQ(e->LocalName.view(), c.localName);
        EXPECT_EQ(e->Size, c.size);
        // Holds for each row, the one with the size "x" too: an unreadable size counts as a listed
        // 0, not as a missing one.
        EXPECT_TRUE(e->HasSize);
        EXPECT_TRUE(e->HasLastModified);
        EXPECT_NEAR(e->LastModified, c.modified, 1e-9);
    }
}

TEST(WinQVTNetEntries, ImpossibleDateCostsOnlyTheDate)
{
    // 31 April stands in the middle, so the entry behind it shows that loading went on and that
    // its own date was still read.
    TIdFTPListItems items;
    EXPECT_TRUE(
        QVT().LoadListing(Lines({QvtLine("A", "1", "01-15-2003", "12:00"), QvtLine("B", "1", "04-31-2003", "12:00"),
                                 QvtLine("C", "1", "01-15-2003", "12:00")}),
                          items));
    EXPECT_EQ(Names(items), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(items[1]->HasLastModified);
    EXPECT_TRUE(items[2]->HasLastModified);
}

TEST(WinQVTNetRecognition, DateAndTimeInTheirColumnsOnTheFirstLine)
{
    const std::string good = QvtLine("README.TXT", "1234", "01-15-2003", "12:00");
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // The rows with 35 and 37 move the date by one column to either side, which is enough to be
    // refused. The others spoil the separator, the month, the hour or the colon. A good line in
    // second place does not help, since the first line decides.
    const std::vector<Case> cases = {
        {{good, "anything"}, true},
        {{QvtLine("DOCS/", "0", "12-31-1999", "23:59")}, true},
        {{QvtLine("A", "1", "01-15-2003", "12:00", 35)}, false},
        {{QvtLine("A", "1", "01-15-2003", "12:00", 37)}, false},
        {{QvtLine("A", "1", "01/15/2003", "12:00")}, false},
        {{QvtLine("A", "1", "13-15-2003", "12:00")}, false},
        {{QvtLine("A", "1", "01-15-2003", "24:00")}, false},
        {{QvtLine("A", "1", "01-15-2003", "1200")}, false},
        {{"Directory of C:\\", good}, false},
        {{""}, false},
        {{}, false},
    };
    // The message checks for an empty list first, because front() on an empty vector is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(QVT().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.empty() ? "(none)" : c.lines.front());
}

// Fifteen lines give five entries. The order matters beyond this test: the recognition test cuts
// off the first four lines by position to get a listing that starts at the column titles.
const std::vector<std::string> WfListing = {
    "",
    " Volume - drive C:    MS-DOS_6",
    " Directory of C:\\FTP\\PUB",
    "",
    "File Name      Size      Date     Day    Time",
    "----------------------------------------------",
    "ABOUT.TXT      1234   01-15-95    Sun   12:00",
    "WINFTP.EXE  6442450944   02-28-96    Wed   23:59",
    "",
    "SUBDIR            0   03-01-96    Fri   1:05PM",
    "TOOLS         <DIR>   03-02-96    Sat   9:00",
    "BAD.TXT          10   02-30-96    Fri   9:00",
    "          6,442,452,178 bytes - Total size",
    "             65,536 bytes - Contiguous free space",
    "          1,234,567 bytes - Available free space",
};

TEST(WfFTPListing, HeadingsTitlesAndSummariesGiveNoEntries)
{
    TIdFTPListItems items;
    EXPECT_TRUE(WfFTP().LoadListing(Lines(WfListing), items));
    struct Expected {
        std::string name;
        std::int64_t size;
        TDateTime modified;
        TIdFTPItemKind kind = ikFile;
        bool hasSize = true;
        bool hasDate = true;
    };
    // Rows for plain files stop after the date and take the defaults for kind and flags. SUBDIR is
    // a file in spite of its name, since it shows 0 and not "<DIR>", and its 1:05PM becomes 13:05.
    // BAD.TXT keeps its size of 10 while its date stays 0.
    const std::vector<Expected> expected = {
        {"ABOUT.TXT", 1234, At(1995, 1, 15, 12, 0)},
        {"WINFTP.EXE", 6442450944LL, At(1996, 2, 28, 23, 59)},
        {"SUBDIR", 0, At(1996, 3, 1, 13, 5)},
        // "<DIR>" is a folder without a size.
        {"TOOLS", 0, At(1996, 3, 2, 9, 0), ikDirectory, false},
        // A date that does not exist costs only the date.
        {"BAD.TXT", 10, 0, ikFile, true, false},
    };
    ASSERT_EQ(items.Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto* e = dynamic_cast<const TIdWfFTPFTPListItem*>(items[i]);
        // The pointer form of the cast gives null for another type, so the test must stop here
        // before using the entry.
        ASSERT_NE(e, nullptr);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(e->ItemKind, expected[i].kind);
        EXPECT_EQ(e->FileName().view(), expected[i].name);
        EXPECT_EQ(e->Size, expected[i].size);
        EXPECT_EQ(e->HasSize, expected[i].hasSize);
        EXPECT_EQ(e->HasLastModified, expected[i].hasDate);
        EXPECT_NEAR(e->LastModified, expected[i].modified, 1e-9);
        EXPECT_EQ(e->FileOwner.view(), "");
    }
}

TEST(WfFTPListing, LineTests)
{
    struct Case {
        std::string line;
        bool heading;
        bool summary;
    };
    // Headings need their leading blank, and "Volume - drive" also needs the drive after it. The
    // column titles count as a summary, not as a heading; both kinds are left out of the entries,
    // but a heading is what recognition looks for. The count before "bytes" may be any word, as
    // "x" shows, but it may not be missing.
    const std::vector<Case> cases = {
        {" Volume - drive C:", true, false},
        {" Directory of C:\\", true, false},
        {"Volume - drive C:", false, false},
        {" Volume - drive", false, false},
        {" directory of C:\\", false, false},
        {"1 bytes - Total size", false, true},
        {"  65,536 bytes - Contiguous free space", false, true},
        {"x bytes - Available free space", false, true},
        // The count must stand in front.
        {"bytes - Total size", false, false},
        {"File Name Size Date Day Time", false, true},
        {"  File   Name  Size Date Day   Time  ", false, true},
        {"File Name Size Date Day Time Attr", false, false},
        {"file name size date day time", false, false},
        {"ABOUT.TXT      1234   01-15-95    Sun   12:00", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WfFTP().IsHeadingLine(c.line), c.heading) << c.line;
        EXPECT_EQ(WfFTP().IsSummaryLine(c.line), c.summary) << c.line;
    }
}

TEST(WfFTPListing, RecognisedByItsHeading)
{
    // Starts at the fifth line, the column titles, so neither the volume nor the directory line is
    // left and the listing must not be recognised.
    std::vector<std::string> fromTitles(WfListing.begin() + 4, WfListing.end());
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // In the second row, dashes and a blank line stand before the directory line and are skipped.
    // Titles alone, a bare entry, or nothing but blank lines and dashes are refused.
    const std::vector<Case> cases = {
        {WfListing, true},    {{"-----", "  ", " Directory of C:\\", "A 1 01-15-95 Sun 12:00"}, true},
        {fromTitles, false},  {{"ABOUT.TXT      1234   01-15-95    Sun   12:00"}, false},
        {{"", "---"}, false}, {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WfFTP().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.size() > 2 ? c.lines[2] : "(short)");
}

TEST(WinQVTNetAndWfFTP, RegistryDetection)
{
    // These tests have no fixture, so the clock is pinned here for the whole loop.
    TClockOverride clock(At(2024, 6, 20), 0);
    struct Case {
        const char* format;
        std::vector<std::string> lines;
        std::size_t entries;
    };
    // All three WinQVT/NET lines are entries, whereas WfFTP keeps 5 of 15; BAD.TXT is among them,
    // as its date is lost but not its entry.
    const Case cases[] = {
        {"WinQVT/NET",
         {QvtLine("DOCS/", "0", "12-31-1999", "23:59"), QvtLine("README.TXT", "1234", "01-15-2003", "12:00"),
          QvtLine("QVTNET.INI", "2048", "06-01-2001", "08:30")},
         3},
        {"WfFTP", WfListing, 5},
    };
    for (const Case& c : cases) {
        ExpectDetectedAs(c.lines, c.format, c.entries);
    }
}

} // namespace
} // namespace vekftp
