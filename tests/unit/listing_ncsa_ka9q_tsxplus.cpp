// Listings of small PC and minicomputer servers that end in a summary line: NCSA for MS-DOS,
// KA9Q and TSX+.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseKA9Q.h"
#include "listing/parsers/IdFTPListParseNCSAForDOS.h"
#include "listing/parsers/IdFTPListParseTSXPlus.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Feeds hand-written listings to the NCSA, KA9Q and TSX+ parsers, compares the entries they make,
// and then checks which lines each takes as its summary and which listings it recognises.
// ExpectEntries compares NCSA and KA9Q entries; the TSX+ test has a loop of its own because its
// entries carry a block count in place of a size. KA9Q and TSX+ put several entries on one line,
// so their tests also follow how RawLine is shared out among them. Tests built on this fixture run
// with the clock set to noon on 20 June 2024.
class SummaryServers : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the clock is set again before each
    // test body starts.
    TClockOverride clock_{At(2024, 6, 20, 12, 0), 0};
};

// A folder is expected with size 0 and hasSize false, which keeps it apart from an empty file. A
// modified of 0 stands for a line without a date; HasLastModified is not part of this comparison.
struct Expected {
    std::string name;
    TIdFTPItemKind kind;
    std::int64_t size;
    bool hasSize;
    TDateTime modified;
};

void ExpectEntries(const TIdFTPListItems& items, const std::vector<Expected>& expected)
{
    // A wrong count leaves this helper before the loop can index past the list, and prints the
    // names that were found. The calling test goes on, because an ASSERT only returns from the
    // function it stands in.
    ASSERT_EQ(items.Count(), expected.size()) << ::testing::PrintToString(Names(items));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& x = expected[i];
        const TIdFTPListItem& e = *items[i];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(e.FileName().view(), x.name);
        EXPECT_EQ(e.ItemKind, x.kind);
        EXPECT_EQ(e.Size, x.size);
        EXPECT_EQ(e.HasSize, x.hasSize);
        // Dates are fractions of a day in floating point, so they are compared with a margin. One
        // minute is about 0.0007 of a day, far more than 1e-9, so a date wrong by a minute still
        // fails.
        EXPECT_NEAR(e.LastModified, x.modified, 1e-9);
    }
}

// ---- NCSA for MS-DOS ----

const TIdFTPLPNCSAforDOS& Ncsa()
{
    return ParserClass<TIdFTPLPNCSAforDOS>();
}

// Used for reading and again for detection. Of its seven lines, the empty one, the dashes and the
// summary give no entry, which leaves four. The size of BIG.DAT does not fit in 32 bits.
const std::vector<std::string> NcsaSample = {
    "",
    "AUTOEXEC.BAT    1234   1-15-95   12:00",
    "DOS          <DIR>     5-31-94    6:22",
    "BIG.DAT   5000000000  12-25-04   23:59",
    "NODATE.TXT     12",
    "---------------------",
    "  123,456,789 Bytes Available",
};

TEST_F(SummaryServers, NcsaListing)
{
    TIdFTPListItems items;
    ASSERT_TRUE(Ncsa().LoadListing(Lines(NcsaSample), items));
    // The month comes first in these dates: 5-31-94 is 31 May 1994. Two-digit years are expanded,
    // 95 to 1995 and 04 to 2004.
    ExpectEntries(items, {
                             {"AUTOEXEC.BAT", ikFile, 1234, true, At(1995, 1, 15, 12, 0)},
                             {"DOS", ikDirectory, 0, false, At(1994, 5, 31, 6, 22)},
                             {"BIG.DAT", ikFile, 5000000000LL, true, At(2004, 12, 25, 23, 59)},
                             // A line of name and size keeps the date at 0, still "known".
                             {"NODATE.TXT", ikFile, 12, true, 0},
                         });
    EXPECT_TRUE(items[3]->HasLastModified);
}

TEST(NcsaForDos, SummaryLineAndRecognition)
{
    struct Case {
        std::string line;
        bool summary;
    };
    // The line has to end in the two words, in this order and with these capitals. A number in
    // front of them is not needed.
    const std::vector<Case> cases = {
        {"123456 Bytes Available", true},
        {"1,234 Bytes-Available", true}, // dashes count as blanks
        {"Bytes Available", true},
        {"123456 bytes available", false},
        {"123456 Bytes Available now", false},
        {"Available Bytes", false},
        {"Bytes", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ncsa().IsSummaryLine(c.line), c.summary) << c.line;
        // The last line alone decides; what comes before does not matter.
        EXPECT_EQ(Ncsa().RecognizesListing(Lines({"anything at all", c.line}), "", true), c.summary) << c.line;
    }
    // A summary followed by one more entry is no longer the last line, so the listing is refused.
    EXPECT_FALSE(Ncsa().RecognizesListing(Lines({"1 Bytes Available", "A.TXT 1 1-15-95 12:00"}), "", true));
    EXPECT_FALSE(Ncsa().RecognizesListing(TStringList(), "", true));
}

// ---- KA9Q ----

const TIdFTPLPKA9Q& Ka9q()
{
    return ParserClass<TIdFTPLPKA9Q>();
}

TEST_F(SummaryServers, Ka9qGroupsOfALine)
{
    // A name with a slash is a folder and is followed by time and date; any other name is followed
    // by size, time and date. So "public/" takes three words and "readme.txt" four, and the next
    // group starts right behind them. The name stops at the first slash, which turns "a/b/" into
    // "a".
    const std::string line = "public/      10:15  1/02/95   readme.txt  1,234  8:05 12/25/04  a/b/ 0:00 2/29/96";
    TIdFTPListItems items;
    // The empty lines, the dashes and the "#" give no entries, so the three expected ones all come
    // from the one line.
    ASSERT_TRUE(Ka9q().LoadListing(Lines({"", "------", line, "", "#"}), items));
    ExpectEntries(items, {
                             {"public", ikDirectory, 0, false, At(1995, 1, 2, 10, 15)},
                             {"readme.txt", ikFile, 1234, true, At(2004, 12, 25, 8, 5)},
                             {"a", ikDirectory, 0, false, At(1996, 2, 29)},
                         });
    // Each further entry carries the line from its own group on.
    EXPECT_EQ(items[0]->RawLine.view(), line);
    // The second entry starts at its own name and the third drops the second group as well, so
    // reading the start of RawLine again finds the group of that entry.
    EXPECT_EQ(items[1]->RawLine.view(), "readme.txt  1,234  8:05 12/25/04  a/b/ 0:00 2/29/96");
    EXPECT_EQ(items[2]->RawLine.view(), "a/b/ 0:00 2/29/96");
}

TEST_F(SummaryServers, Ka9qLineShapes)
{
    struct Case {
        std::string line;
        std::vector<Expected> entries;
    };
    // Commas are taken out of a size before it is read: 5,000,000,000 becomes 5000000000. A group
    // that ends early keeps what was read so far, with the date left at 0.
    const std::vector<Case> cases = {
        {"big.img 5,000,000,000 1:00 1/02/95", {{"big.img", ikFile, 5000000000LL, true, At(1995, 1, 2, 1, 0)}}},
        // A group cut short ends the line: nothing after it is read.
        {"a.txt 12", {{"a.txt", ikFile, 12, true, 0}}},
        {"dir/", {{"dir", ikDirectory, 0, false, 0}}},
        // A leading blank leaves the first group without a name: no entry.
        {" a.txt 12 1:00 1/02/95", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TIdFTPListItems items;
        // The result is not checked here, only the entries, as one of the lines is expected to
        // give none.
        Ka9q().LoadListing(Lines({c.line}), items);
        ExpectEntries(items, c.entries);
    }

    // A file group without its size reads the time as the size and the date as the time, which
    // is no time: the line gives no entry.
    TIdFTPListItems items;
    Ka9q().LoadListing(Lines({"a.txt 1:00 1/15/95"}), items);
    EXPECT_EQ(items.Count(), 0u);
}

TEST_F(SummaryServers, Ka9qEntryMadeElsewhereGetsItsFirstGroupOnly)
{
    TIdFTPListItems items;
    TIdFTPListItem* item = items.Add();
    // Two complete groups stand in this line. LoadListing would make two entries of them, but
    // FillItem fills the one it is given and adds nothing to the list, so b.txt does not appear.
    item->RawLine = "a.txt 1 1:00 1/02/95 b.txt 2 2:00 1/02/95";
    EXPECT_TRUE(Ka9q().FillItem(*item, ""));
    EXPECT_EQ(items.Count(), 1u);
    EXPECT_EQ(item->FileName().view(), "a.txt");
}

TEST(Ka9q, SummaryLineAndRecognition)
{
    struct SummaryCase {
        std::string line;
        bool summary;
    };
    // Apart from the bare "#", a summary needs a number and then "file" or "files" in small
    // letters. A dash may replace the blank, the full stop may be missing, and more text may
    // follow.
    const std::vector<SummaryCase> summaries = {
        {"#", true},          {"12 files.", true}, {"1 file.", true}, {"3 files", true},        {"1-file", true},
        {"12 Files.", false}, {"# 2", false},      {"files", false},  {"12 files. free", true},
    };
    for (const SummaryCase& c : summaries)
        EXPECT_EQ(Ka9q().IsSummaryLine(c.line), c.summary) << c.line;

    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // Recognition asks for more than reading does. "dir/" alone loads as a folder in
    // Ka9qLineShapes, but "public/ 10:15" is refused here because it has no date. A size has to be
    // a number, and 0 counts as one.
    const std::vector<Case> cases = {
        {{"public/ 10:15 1/02/95"}, true},
        {{"readme.txt 1,234 8:05 12/25/04 more"}, true},
        {{"readme.txt 0 8:05 12/25/04"}, true},
        {{"readme.txt x 8:05 12/25/04"}, false},
        {{"readme.txt 12 8:05:10 12/25/04"}, false}, // seconds are no KA9Q time
        {{"readme.txt 12 8:05 12-25-04"}, false},
        {{"public/ 10:15"}, false},
        {{"readme.txt 12 8:05"}, false},
        // Only the first line counts: a summary line first is not recognised.
        {{"2 files.", "public/ 10:15 1/02/95"}, false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ka9q().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.empty() ? "(none)" : c.lines[0]);
}

// ---- TSX+ ----

const TIdFTPLPTSXPlus& Tsx()
{
    return ParserClass<TIdFTPLPTSXPlus>();
}

TEST(TSXPlus, GroupsOfALine)
{
    // Each entry is a name and a block count. Blanks at both ends and runs of blanks between the
    // words are there on purpose, because the RawLine checks below depend on them.
    const std::string line = "  SY.dsk   120  NOTES.TXT   4  PROG.SAV 17 DATA.DSK 2  ";
    TIdFTPListItems items;
    ASSERT_TRUE(Tsx().LoadListing(Lines({line, "Directory [ DU0:/*.* ] / 4 Files / 143 Blocks"}), items));
    struct Case {
        std::string name;
        TIdFTPItemKind kind;
        std::int32_t blocks;
        std::string rawLine;
    };
    // For SY.dsk the ending is dropped from the name, while files keep theirs. The first two
    // entries hold the line with its outer blanks. The later ones start with one of the two blanks
    // before the earlier group and have lost the blanks at the end.
    const std::vector<Case> expected = {
        // The second entry carries the whole line, each later one the text from the group
        // before its own (the blanks in front of that group kept).
        {"SY", ikDirectory, 120, line},
        {"NOTES.TXT", ikFile, 4, line},
        {"PROG.SAV", ikFile, 17, " NOTES.TXT   4  PROG.SAV 17 DATA.DSK 2"},
        // "dsk" marks a folder in lower case only.
        {"DATA.DSK", ikFile, 2, " PROG.SAV 17 DATA.DSK 2"},
    };
    ASSERT_EQ(items.Count(), expected.size()) << ::testing::PrintToString(Names(items));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = dynamic_cast<const TIdTSXPlusFTPListItem&>(*items[i]);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(e.FileName().view(), expected[i].name);
        EXPECT_EQ(e.ItemKind, expected[i].kind);
        EXPECT_EQ(e.BlockCount, expected[i].blocks);
        EXPECT_EQ(e.RawLine.view(), expected[i].rawLine);
        // The number in the listing goes to BlockCount and is not turned into a size in bytes.
        EXPECT_FALSE(e.HasSize);
        EXPECT_FALSE(e.HasLastModified);
    }

    TIdFTPListItems bare;
    Tsx().LoadListing(Lines({"NOEXT 5"}), bare);
    EXPECT_EQ(Names(bare), std::vector<std::string>{"NOEXT 5."});
}

TEST(TSXPlus, SummaryLineAndRecognition)
{
    struct Case {
        std::string line;
        bool summary;
    };
    // "Directory" has to stand at the very start, followed by a closed bracket, a slash behind it,
    // and then "Files" and "Block" with these capitals. The numbers may be missing. "[x / Files
    // Block" fails although it has a slash, because the bracket stays open.
    const std::vector<Case> cases = {
        {"Directory [ DU0:/*.* ] / 4 Files / 143 Blocks", true},
        {"Directory[x]/Files Block", true},
        {" Directory [x] / 1 Files 2 Blocks", false},
        {"Directory [x] 1 Files 2 Blocks", false},
        {"Directory [x] / 1 files 2 blocks", false},
        {"Directory [x] / 1 Files", false},
        {"Directory [", false},
        {"Directory [x / Files Block", false},
        {"Folder [x] / 1 Files 2 Blocks", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tsx().IsSummaryLine(c.line), c.summary) << c.line;
        // Any line may be the summary, not only the last.
        EXPECT_EQ(Tsx().RecognizesListing(Lines({"A.TXT 1", c.line, "B.TXT 2", ""}), "", true), c.summary) << c.line;
    }
    // A list without lines holds no summary and is refused.
    EXPECT_FALSE(Tsx().RecognizesListing(TStringList(), "", true));
}

// ---- detection through the registry ----

TEST_F(SummaryServers, RegistryDetectsEachFamily)
{
    struct Case {
        std::string format;
        std::vector<std::string> lines;
        std::size_t entries;
    };
    // The entry counts are not line counts. For KA9Q the first line gives two entries and the
    // second one; for TSX+ it is also two and one. The summary lines add nothing, even the KA9Q
    // one with the free space behind its full stop.
    const std::vector<Case> cases = {
        {"NCSA for MS-DOS (CU/TCP)", NcsaSample, 4},
        {"KA9Q",
         {"public/      10:15  1/02/95   readme.txt  1,234  8:05 12/25/04", "autoexec.bat 412 9:30 3/04/95",
          "3 files. 1,200,000 bytes free"},
         3},
        {"TSX+", {"SY.dsk 120 NOTES.TXT 4", "PROG.SAV 17", "Directory [ DU0:/*.* ] / 3 Files / 141 Blocks"}, 3},
    };
    for (const Case& c : cases) {
        ExpectDetectedAs(c.lines, c.format, c.entries);
    }
}

} // namespace
} // namespace vekftp
