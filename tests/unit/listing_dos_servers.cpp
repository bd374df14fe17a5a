// Listings of FTP servers on OS/2 and on DOS or Windows PCs: SuperTCP, OS/2, Distinct TCP/IP and
// NetManage Chameleon/Newt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseChameleonNewt.h"
#include "listing/parsers/IdFTPListParseDistinctTCPIP.h"
#include "listing/parsers/IdFTPListParseOS2.h"
#include "listing/parsers/IdFTPListParseSuperTCP.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// UTC minus local time, in minutes, while the tests run: local time is two hours behind UTC.
constexpr int BiasMinutes = 120;

// Fixture for the tests that compare field values. Those values depend on today's date and on the
// offset from UTC, so both are fixed here instead of being taken from the machine.
class DosServers : public ListingEntries {
protected:
    // A member, so the override lasts for the whole test body. The Distinct rows rely on the date:
    // their lines mostly carry no year, and the expected years follow from June 20, 2024.
    TClockOverride clock_{At(2024, 6, 20, 12, 0), BiasMinutes};
};

// ---- SuperTCP ----

const TIdFTPLPSuperTCP& SuperTCP()
{
    return ParserClass<TIdFTPLPSuperTCP>();
}

struct SuperTCPCase {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
    // Lower case only when the 8.3 name has to serve as the name: "README.TXT" gives "readme.txt",
    // while a long name such as "Program Files" keeps its letters.
    std::string localName;
    std::string shortName;
    std::int64_t size;
    // False for a <DIR> line, which has no size column value. A size that cannot be read still
    // expects true, with Size left at 0.
    bool hasSize;
    // Shows how far the fill came: 0 when the date was not read, the bare date when only the time
    // is missing or wrong.
    TDateTime modified;
    // The result expected of the fill. Lines that fail stay in the table because the fields set
    // before the failing column are checked too.
    bool filled;
};

TEST_F(DosServers, SuperTCPEntries)
{
    const std::vector<SuperTCPCase> cases = {
        {"README.TXT 1234 01/15/03 12:00 readme-long.txt", ikFile, "readme-long.txt", "readme-long.txt", "README.TXT",
         1234, true, At(2003, 1, 15, 12, 0), true},
        {"README.TXT 1234 01/15/03 12:00", ikFile, "README.TXT", "readme.txt", "README.TXT", 1234, true,
         At(2003, 1, 15, 12, 0), true},
        {"CMT             <DIR>           11-21-94        10:17", ikDirectory, "CMT", "cmt", "CMT", 0, false,
         At(1994, 11, 21, 10, 17), true},
        // The long name is the rest of the line, blanks inside it kept; sizes beyond 32 bits.
        {"PROGRA~1 6442450944 01-15-2003 09:30 Program Files", ikFile, "Program Files", "Program Files", "PROGRA~1",
         6442450944LL, true, At(2003, 1, 15, 9, 30), true},
        // Blanks behind the time are no long name.
        {"A.TXT 5 01/15/03 12:00   ", ikFile, "A.TXT", "a.txt", "A.TXT", 5, true, At(2003, 1, 15, 12, 0), true},
        // Filled up to the column that fails.
        {"A.TXT 5 01/15/03", ikFile, "A.TXT", "a.txt", "A.TXT", 5, true, At(2003, 1, 15), false},
        {"A.TXT 5 01/15/03 noon", ikFile, "A.TXT", "a.txt", "A.TXT", 5, true, At(2003, 1, 15), false},
        {"A.TXT abc 01/15/03 12:00", ikFile, "A.TXT", "a.txt", "A.TXT", 0, true, 0, false},
        {"A.TXT 5 Jan-15 12:00", ikFile, "A.TXT", "a.txt", "A.TXT", 5, true, 0, false},
    };
    for (const SuperTCPCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The entry is examined whether or not the fill succeeded, which fixes the order in which
        // the columns are read: "A.TXT 5 Jan-15 12:00" must already have its size when the date
        // stops it.
        const auto& e = Fill<TIdSuperTCPFTPListItem>(SuperTCP(), c.line, c.filled);
        EXPECT_EQ(e.ItemKind, c.kind);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.LocalName.view(), c.localName);
        EXPECT_EQ(e.ShortName.view(), c.shortName);
        EXPECT_EQ(e.Size, c.size);
        EXPECT_EQ(e.HasSize, c.hasSize);
        // Expected even on rows whose date was not read, where LastModified is 0, so this flag
        // alone does not tell that a line had a date.
        EXPECT_TRUE(e.HasLastModified);
        // A TDateTime counts days, so 1e-9 is roughly 0.09 milliseconds: enough for floating-point
        // rounding, far too little to hide a wrong second.
        EXPECT_NEAR(e.LastModified, c.modified, 1e-9);
    }
}

// One unfit line anywhere refuses the whole listing, unlike the OS/2 and Distinct parsers, which
// judge by the first line.
TEST(SuperTCPRecognition, EveryLineNeedsTheFourLeadingColumns)
{
    const std::string file = "README.TXT 1234 01/15/03 12:00 readme-long.txt";
    const std::string dir = "CMT             <DIR>           11-21-94        10:17";
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // In rows of two the unfit line comes second, behind one that passes alone, so a parser that
    // looked only at the first line would fail here. The folder mark counts in upper case only,
    // and the date needs "/" or "-" between its parts, not dots.
    const std::vector<Case> cases = {
        {{dir, file}, true},
        {{file, "B.TXT 1 01/15/03"}, false},
        {{file, ""}, false},
        {{file, "B.TXT <dir> 01/15/03 12:00"}, false},
        {{"B.TXT 1 01.15.03 12:00"}, false},
        {{"-rw-r--r-- 1 root staff 1234 Jan 15 12:00 notes.txt"}, false},
        // An object type after the time is an AS/400 line.
        {{"QSYS  77824 02/23/00 15:09:55 *DIR  name/"}, false},
        {{}, false},
    };
    // The message shows the last line because that is where the deciding line stands. The test for
    // an empty list comes first, since back() on an empty vector is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(SuperTCP().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.empty() ? "(none)" : c.lines.back());
}

// ---- OS/2 ----

const TIdFTPLPOS2& OS2()
{
    return ParserClass<TIdFTPLPOS2>();
}

// A line as the server lays it out: size right-aligned, the words, the date, three blanks, the
// time, two blanks, the name.
std::string OS2Line(const std::string& size, const std::string& words, const std::string& date, const std::string& name,
                    const std::string& gap = "   ")
{
    // Pads the size to ten columns: "1234" gets six blanks. The size may have at most ten
    // characters; a longer one would wrap the unsigned subtraction to a huge count and the string
    // constructor would throw.
    std::string line(10 - size.size(), ' ');
    // The gap is the only spacing a caller can vary. Date and gap together take 11 columns by
    // default, 8 + 3, and a four-digit year keeps the time in place with a gap of one, 10 + 1.
    return line + size + "     " + words + "   " + date + gap + "12:00  " + name;
}

struct OS2Case {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
    std::int64_t size;
    // The letters add up over all words: "A" alone gives 0x20, and "RHS  A" gives 0x27, the same
    // bit plus 0x07 for R, H and S together.
    std::uint32_t attributes;
    bool filled;
};

TEST_F(DosServers, OS2Entries)
{
    // The size decides what DIR means, so the rows pair the word with 0 and with 5. The row "A
    // DIR" shows that an attribute in front of it is kept on a folder as well.
    const std::vector<OS2Case> cases = {
        {OS2Line("0", "DIR", "01-15-03", "docs"), ikDirectory, "docs", 0, 0, true},
        {OS2Line("1234", "A", "01-15-03", "autoexec.bat"), ikFile, "autoexec.bat", 1234, 0x20, true},
        {OS2Line("99", "RHS  A", "01-15-03", "os2ldr"), ikFile, "os2ldr", 99, 0x27, true},
        // Only a size of 0 makes DIR a folder; otherwise it is an attribute word setting nothing.
        {OS2Line("5", "DIR", "01-15-03", "f"), ikFile, "f", 5, 0, true},
        {OS2Line("0", "A  DIR", "01-15-03", "Program Files"), ikDirectory, "Program Files", 0, 0x20, true},
        // Blanks in front of the name beyond the two belong to it.
        {OS2Line("7", "", "01-15-03", " lead"), ikFile, " lead", 7, 0, true},
        {OS2Line("0", "DIR", "01-15-2003", "docs", " "), ikDirectory, "docs", 0, 0, true},
        // A line that ends before the date.
        {"        12     A", ikFile, "", 12, 0x20, false},
    };
    for (const OS2Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto& e = Fill<TIdOS2FTPListItem>(OS2(), c.line, c.filled);
        EXPECT_EQ(e.ItemKind, c.kind);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.Size, c.size);
        // Holds for folders too, whose lines carry a 0 in the size column. SuperTCP and Chameleon
        // print <DIR> there instead and leave HasSize false.
        EXPECT_TRUE(e.HasSize);
        EXPECT_EQ(e.AttributeSet.FileAttributes, c.attributes);
        // Every complete row is dated January 15, 2003, 12:00, whichever way its year is written,
        // so one constant serves them all. The row that breaks off before the date makes no claim
        // about LastModified.
        if (c.filled) {
            EXPECT_NEAR(e.LastModified, At(2003, 1, 15, 12, 0), 1e-9);
        }
    }
}

// Lines behind the first are not looked at: "anything else" is accepted in second place and
// refuses the listing in first place.
TEST(OS2Recognition, FirstLineDecides)
{
    const std::string dir = OS2Line("0", "DIR", "01-15-03", "docs");
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // An empty word column is allowed, since a plain file may have no attributes. Letters count in
    // upper case only, which is why "ra" is refused while "RHS  A" passes.
    const std::vector<Case> cases = {
        {{dir, "anything else"}, true},
        {{OS2Line("1234", "RHS  A", "01-15-03", "x")}, true},
        {{OS2Line("1234", "", "01-15-03", "x")}, true},
        // The time three columns after a date with a two-digit year; a longer year leaves fewer
        // blanks with the time at the same column.
        {{OS2Line("0", "DIR", "01-15-03", "docs", "  ")}, false},
        {{OS2Line("0", "DIR", "01-15-03", "docs", "    ")}, false},
        {{OS2Line("0", "DIR", "01-15-2003", "docs", " ")}, true},
        {{OS2Line("0", "DIR", "01-15-103", "docs", "  ")}, true},
        {{OS2Line("0", "DIR", "01-15-2003", "docs", "   ")}, false},
        {{"anything else", dir}, false},
        // A word between size and date must end in an attribute letter.
        {{OS2Line("5", "X", "01-15-03", "f")}, false},
        {{OS2Line("5", "ra", "01-15-03", "f")}, false},
        {{"        12     A"}, false},
        {{""}, false},
        {{}, false},
    };
    // Here the first line is shown, as it is the one that decides; front() on an empty vector is
    // undefined, hence the test before it.
    for (const Case& c : cases)
        EXPECT_EQ(OS2().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.empty() ? "(none)" : c.lines.front());
}

// ---- Distinct TCP/IP ----

const TIdFTPLPDistinctTCPIP& Distinct()
{
    return ParserClass<TIdFTPLPDistinctTCPIP>();
}

struct DistinctCase {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
    std::int64_t size;
    // The second character of the attribute text tells whether the file can be written: "-----"
    // has no w and gives 0x01, "-w---" gives 0x00, and "-wa--" adds 0x20 for the a.
    std::uint32_t attributes;
    // The time as listed, or 0 for no date. With the fixture's bias of 120 minutes, 12:00 here
    // must give a LastModified of 10:00, that is 120 / 1440 of a day less; a missing date stays 0
    // and is not shifted.
    TDateTime utc;
    bool filled;
};

TEST_F(DosServers, DistinctTCPIPEntries)
{
    // The year comes from the clock: January 15 lies before June 20 and is 2024, December 25 lies
    // after it and is 2023. The February 29 row also needs the clock to stand in a leap year, so
    // moving the clock to another year means revisiting these rows.
    const std::vector<DistinctCase> cases = {
        {"dw---         0 Jan 15 12:00 docs", ikDirectory, "docs", 0, 0x00, At(2024, 1, 15, 12, 0), true},
        {"-wa--      1234 Mar  3 08:05 notes.txt", ikFile, "notes.txt", 1234, 0x20, At(2024, 3, 3, 8, 5), true},
        {"-----        10 Feb 29 23:59 ro.txt", ikFile, "ro.txt", 10, 0x01, At(2024, 2, 29, 23, 59), true},
        {"-rash        10 Apr  1 00:00 sys.bin", ikFile, "sys.bin", 10, 0x27, At(2024, 4, 1), true},
        // A day after today has last year's date; a day word may carry its year.
        {"-w---         1 Dec 25 10:00 xmas", ikFile, "xmas", 1, 0x00, At(2023, 12, 25, 10, 0), true},
        {"-w---         1 Dec 25,2003 10:00 old", ikFile, "old", 1, 0x00, At(2003, 12, 25, 10, 0), true},
        // One blank more than the one behind the time is dropped, further ones stay.
        {"-w---         1 Jan 15 12:00  two", ikFile, "two", 1, 0x00, At(2024, 1, 15, 12, 0), true},
        {"-w---         1 Jan 15 12:00   three words", ikFile, " three words", 1, 0x00, At(2024, 1, 15, 12, 0), true},
        // Filled up to the column that fails.
        {"-w---         1 Jan 15 noon x", ikFile, "", 1, 0x00, At(2024, 1, 15), false},
        {"-w---         1 15 Jan 12:00 x", ikFile, "", 1, 0x00, 0, false},
    };
    for (const DistinctCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto& e = Fill<TIdDistinctTCPIPFTPListItem>(Distinct(), c.line, c.filled);
        EXPECT_EQ(e.ItemKind, c.kind);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.Size, c.size);
        EXPECT_TRUE(e.HasSize);
        // The type character belongs to the text, so "dw---" is kept whole although the d has
        // already been turned into the item kind.
        EXPECT_EQ(e.AttributeText.view(), c.line.substr(0, 5));
        EXPECT_EQ(e.AttributeSet.FileAttributes, c.attributes);
        EXPECT_NEAR(e.LastModifiedUtc, c.utc, 1e-9);
        // The listed time is UTC; local time is the bias behind it.
        EXPECT_NEAR(e.LastModified, c.utc == 0 ? 0 : c.utc - BiasMinutes / 1440.0, 1e-9);
    }
}

// No clock is set here, so the February 29 row has to be accepted in whatever year the test runs:
// recognition must not depend on the current year.
TEST(DistinctTCPIPRecognition, FirstLineDecides)
{
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // The attribute column must be exactly five characters, so both "-w--" and "-w----" are
    // refused. Recognition is narrower than the fill: "-r---" is refused here, yet the entries
    // test fills a line that starts with "-rash".
    const std::vector<Case> cases = {
        {{"dw---         0 Jan 15 12:00 docs", "garbage"}, true},
        {{"-----        10 Feb 29 23:59 ro.txt"}, true},
        {{"-r---        10 Feb 29 23:59 x"}, false},
        {{"-w--         10 Feb 29 23:59 x"}, false},
        {{"-w----       10 Feb 29 23:59 x"}, false},
        {{"Dw---        10 Feb 29 23:59 x"}, false},
        {{"aw---        10 Feb 29 23:59 x"}, false},
        {{"-w---        1k Feb 29 23:59 x"}, false},
        {{"-w---        10 Febr 29 23:59 x"}, false},
        {{"-w---        10"}, false},
        {{"garbage", "dw---         0 Jan 15 12:00 docs"}, false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Distinct().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.empty() ? "(none)" : c.lines.front());
}

// ---- NetManage Chameleon/Newt ----

const TIdFTPLPChameleonNewt& Chameleon()
{
    return ParserClass<TIdFTPLPChameleonNewt>();
}

struct ChameleonCase {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
    std::int64_t size;
    // False only for <DIR>. The size "1k" fails the fill but still expects true with a Size of 0,
    // as with SuperTCP.
    bool hasSize;
    std::uint32_t attributes;
    TDateTime modified;
    bool filled;
};

TEST_F(DosServers, ChameleonNewtEntries)
{
    // Two-digit years are placed in a century: 94 becomes 1994 and 04 becomes 2004. Attributes
    // stand as separate words at the end of the line and may be absent, even with blanks behind
    // the time.
    const std::vector<ChameleonCase> cases = {
        {"docs        <DIR>       Nov 17 1998 14:21", ikDirectory, "docs", 0, false, 0, At(1998, 11, 17, 14, 21), true},
        {"AUTOEXEC.BAT    1234    Jan 15 2003 12:00 A", ikFile, "AUTOEXEC.BAT", 1234, true, 0x20,
         At(2003, 1, 15, 12, 0), true},
        {"io.sys 40774 May 31 94 6:22 R H S A", ikFile, "io.sys", 40774, true, 0x27, At(1994, 5, 31, 6, 22), true},
        {"new.txt 1 Feb 29 04 23:59   ", ikFile, "new.txt", 1, true, 0, At(2004, 2, 29, 23, 59), true},
        // An attribute word that AddLetters refuses ends the fill; words after it are not applied.
        {"x 1 Jan 1 2000 0:00 A XA R", ikFile, "x", 1, true, 0x20, At(2000, 1, 1), false},
        // Filled up to the column that fails.
        {"x 1 Jan 32 2000 0:00", ikFile, "x", 1, true, 0, 0, false},
        {"x 1 Jan 1 '00 0:00", ikFile, "x", 1, true, 0, 0, false},
        {"x 1 Jan 1 2000 noon", ikFile, "x", 1, true, 0, At(2000, 1, 1), false},
        {"x 1k Jan 1 2000 0:00", ikFile, "x", 0, true, 0, 0, false},
    };
    for (const ChameleonCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto& e = Fill<TIdChameleonNewtFTPListItem>(Chameleon(), c.line, c.filled);
        EXPECT_EQ(e.ItemKind, c.kind);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.Size, c.size);
        EXPECT_EQ(e.HasSize, c.hasSize);
        // Attributes are applied word by word as they are read: in "A XA R" the A is already set
        // to 0x20 when XA stops the fill, and the 0x01 of R is never added.
        EXPECT_EQ(e.AttributeSet.FileAttributes, c.attributes);
        EXPECT_NEAR(e.LastModified, c.modified, 1e-9);
    }
}

// As with SuperTCP, a single unfit line refuses the listing; most rows put it behind a good folder
// line to show that the later lines are read.
TEST(ChameleonNewtRecognition, EveryLineNeedsTheFullShape)
{
    const std::string dir = "docs        <DIR>       Nov 17 1998 14:21";
    const std::string file = "io.sys 40774 May 31 94 6:22 R H S A";
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // Attribute words are judged less strictly than in the fill: "A XA R" is recognised here
    // although the entries test expects its fill to fail, while a lone "X" is refused. Day and
    // year are checked already at this stage, so "Jan 32" and "'00" do not pass.
    const std::vector<Case> cases = {
        {{dir, file}, true},
        {{dir + "  "}, true},
        {{"x 1 Jan 1 2000 0:00 A XA R"}, true},
        {{dir, "x 1 Jan 32 2000 0:00"}, false},
        {{dir, "x 1 Jan 1 '00 0:00"}, false},
        {{dir, "x 1 Jan 1 2000"}, false},
        {{dir, "x 1 Jan 1 2000 0:00 X"}, false},
        {{dir, ""}, false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Chameleon().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.empty() ? "(none)" : c.lines.back());
}

// ---- all four ----

TEST(DosServersPass, ImpossibleDateCostsItsLineOnly)
{
    // This test has no fixture and sets its own clock. The Distinct lines need it to find their
    // year; the bias is 0 because no times are compared.
    TClockOverride clock(At(2024, 6, 20), 0);
    struct Case {
        // A reference to the base class, so that one loop can drive four different parsers through
        // the interface they share.
        const TIdFTPListBase& parser;
        std::string good;
        std::string bad;
    };
    // Each bad line has the right shape and fails only against the calendar, on February 30 or
    // April 31, so the column checks cannot be what drops it.
    const Case cases[] = {
        {SuperTCP(), "A.TXT 5 01/15/03 12:00", "B.TXT 5 02/30/03 12:00"},
        {OS2(), OS2Line("5", "", "01-15-03", "a"), OS2Line("5", "", "04-31-03", "b")},
        {Distinct(), "-w---  1 Jan 15 12:00 a", "-w---  1 Feb 30 12:00 b"},
        {Chameleon(), "a 1 Jan 1 2000 0:00", "b 1 Feb 30 2003 0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parser.FormatName());
        TIdFTPListItems items;
        // The bad line stands between two good ones: a parser that gave up at it would leave one
        // entry, and one that kept it would leave three.
        c.parser.LoadListing(Lines({c.good, c.bad, c.good}), items);
        EXPECT_EQ(items.Count(), 2u);
        EXPECT_FALSE(c.parser.RecognizesListing(Lines({}), "", true));
    }
}

TEST(DosServersPass, RegistryDetectsEachFamily)
{
    // Fixed because detection also loads the entries, and the Distinct sample has a February 29
    // without a year, which needs a leap year to be a date.
    TClockOverride clock(At(2024, 6, 20), 0);
    struct Case {
        const char* format;
        std::vector<std::string> lines;
    };
    // Each sample needs three readable lines with a folder first and a file second, since the loop
    // checks that count and those two positions for every format.
    const Case cases[] = {
        {"SuperTCP",
         {"CMT             <DIR>           11-21-94        10:17",
          "DESIGN1.DOC          11264      05-11-95        14:20",
          "PROGRA~1        <DIR>           01-15-03        09:30 Program Files"}},
        {"OS/2",
         {OS2Line("0", "DIR", "08-04-97", "bin"), OS2Line("3412", "A", "01-15-03", "config.sys"),
          OS2Line("12", "RHS  A", "01-15-03", "os2ldr")}},
        {"Distinct TCP/IP",
         {"dw---         0 Jan 15 12:00 docs", "-wa--      1234 Mar  3 08:05 notes.txt",
          "-----        10 Feb 29 23:59 ro.txt"}},
        {"NetManage Chameleon/Newt",
         {"docs        <DIR>       Nov 17 1998 14:21", "AUTOEXEC.BAT    1234    Jan 15 2003 12:00 A",
          "io.sys 40774 May 31 94 6:22 R H S A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TIdFTPListItems items;
        // Goes through detection rather than a chosen parser, so this also fails when another
        // registered format claims the sample first.
        EXPECT_EQ(DetectListing(c.lines, items), c.format);
        EXPECT_EQ(items.Count(), 3u);
        EXPECT_EQ(items[0]->ItemKind, ikDirectory);
        EXPECT_EQ(items[1]->ItemKind, ikFile);
    }
}

} // namespace
} // namespace vekftp
