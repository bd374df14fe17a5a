// Listings of Sterling Commerce servers: CONNECT:Enterprise for UNIX in its plain, dollar and ROOT
// forms, and Connect:Express for OS/390.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseStercomOS390Exp.h"
#include "listing/parsers/IdFTPListParseStercomUnixEnt.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Checks the Sterling Commerce listing parsers at three depths: recognition of raw lines, the
// filling of one entry from one line, and detection of a whole listing through the registry.
// Recognition and filling are tested apart because they differ in strictness: a dollar line with
// month 13 is not recognized, yet filling it still gives a name. Listing dates may lack a year, so
// tests that fill entries or run detection first pin the clock to 20 June 2024. Fixture tests get
// that from the member below, while plain tests that need it create their own override.
class SterCommListings : public ListingEntries {
protected:
    // Noon on 20 June 2024 is the "today" of every fixture test. The expected years in the plain
    // cases depend on it: moved to August, for example, "Jul  4 08:30" would no longer belong to
    // the year before.
    TClockOverride clock_{At(2024, 6, 20, 12, 0), 0};

    // A date that does not exist costs the line only its date.
    void ExpectUndated(const TIdFTPListBase& parser, const std::string& line, const std::string& name)
    {
        // The name is checked along with the missing date, because in the plain form it stands
        // behind the date. A parser that gave up at the bad date would lose the name too.
        const TIdFTPListItem& e = Fill(parser, line);
        EXPECT_EQ(e.FileName().view(), name) << line;
        EXPECT_FALSE(e.HasLastModified) << line;
    }
};

// ---- plain form ----

const TIdFTPLPSterCommEntUx& Plain()
{
    return ParserClass<TIdFTPLPSterCommEntUx>();
}

// The first word is exactly 13 characters, ten flag characters and a three-letter protocol. One
// blank follows, so the protocol code starts at index 14. The checks on the filled entry cut the
// line at these offsets.
const std::string PlainLine = "-ARTE-----TCP A mailbox1  batchgrp     12345 Jan 15 12:00 invoice.txt";

// Both helpers test shape only, and each rejected sample breaks one rule, so a failure points at
// the rule that moved.
TEST(SterCommRoutines, FlagsAndProtocolWordAndStamp)
{
    EXPECT_TRUE(IsFlagsAndProtocolWord("-ARTE-----TCP"));
    EXPECT_TRUE(IsFlagsAndProtocolWord("----------FTP"));
    // Three characters are looked up among the long codes only.
    EXPECT_FALSE(IsFlagsAndProtocolWord("-C--E-----  F"));
    // One dash fewer gives 12 characters and the next sample has 14: the flag part must have its
    // exact width. The two samples after those keep the width but use a letter that is not
    // accepted in its place and an unknown protocol.
    EXPECT_FALSE(IsFlagsAndProtocolWord("-ARTE----TCP"));
    EXPECT_FALSE(IsFlagsAndProtocolWord("-ARTE------TCP"));
    EXPECT_FALSE(IsFlagsAndProtocolWord("-ARTB-----TCP"));
    EXPECT_FALSE(IsFlagsAndProtocolWord("-ARTE-----XYZ"));

    EXPECT_TRUE(LooksLikeSterCommStamp("040115-1230"));
    EXPECT_TRUE(LooksLikeSterCommStamp("991231-0000"));
    // The two year characters are not checked for digits, so a text that passes here may still
    // have no readable year.
    EXPECT_TRUE(LooksLikeSterCommStamp("XX0101-2359"));
    // The stamp reads as year, month, day, dash, hour, minute. The rejected ones go just past a
    // limit: month 13, day 32, hour 24 and minute 60.
    EXPECT_FALSE(LooksLikeSterCommStamp("041315-1230"));
    EXPECT_FALSE(LooksLikeSterCommStamp("040132-1230"));
    EXPECT_FALSE(LooksLikeSterCommStamp("040115-2400"));
    EXPECT_FALSE(LooksLikeSterCommStamp("040115-1260"));
    EXPECT_FALSE(LooksLikeSterCommStamp("report.txt"));
}

TEST(SterCommPlainRecognition, FirstWordThenOneBlankThenProtocol)
{
    // The code behind the first word may be a single letter such as "A", three dashes or a
    // protocol name, and exactly one blank must precede it. "X" and "AB" fail as codes, and the
    // Unix "-rw-r--r--" line shows that a leading dash alone is not enough.
    const std::vector<std::pair<std::string, bool>> cases = {
        {PlainLine, true},
        {"-C--E-----FTP --- owner 1 Jan 15 2003 x", true},
        {"-C--E-----FTP TCP owner 1 Jan 15 2003 x", true},
        {"-ARTE----TCP A owner 1 Jan 15 12:00 x", false},
        {"-ARTE------TCP A owner 1 Jan 15 12:00 x", false},
        {"-ARTE-----TCP  A owner 1 Jan 15 12:00 x", false},
        {"-ARTE-----TCP X owner 1 Jan 15 12:00 x", false},
        {"-ARTE-----TCP AB owner 1 Jan 15 12:00 x", false},
        {"-rw-r--r-- 1 root staff 1234 Jan 15 12:00 notes.txt", false},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(Plain().RecognizesListing(Lines({line}), "", true), expected) << line;
    // An empty listing is not claimed by this parser. The registry gives it to Stratus VOS, as
    // that parser's tests expect.
    EXPECT_FALSE(Plain().RecognizesListing(Lines({}), "", true));
}

// When hasDate is false, modified must be 0, because the test compares the stored date even for an
// entry without one.
struct PlainCase {
    std::string line;
    std::string name;
    std::string owner;
    std::int64_t size;
    bool hasDate;
    TDateTime modified;
};

TEST_F(SterCommListings, PlainEntries)
{
    // The size 6442450944 is 6 times 2^30 and does not fit in 32 bits, so it fails if the size is
    // narrowed anywhere on the way. The owner is the first word behind the protocol code, whether
    // or not a group column follows.
    const std::vector<PlainCase> cases = {
        // A group column before the size; a time gives this year for a day before today.
        {PlainLine, "invoice.txt", "mailbox1", 12345, true, At(2024, 1, 15, 12, 0)},
        // A year gives midnight.
        {"-C--E-----FTP TCP owner 999 Dec 25 2003 old report.txt", "old report.txt", "owner", 999, true,
         At(2003, 12, 25)},
        // A time for a day after today is last year's; a padded day is still the day.
        {"-C--E-----FTP TCP owner 1 Jul  4 08:30 future.txt", "future.txt", "owner", 1, true, At(2023, 7, 4, 8, 30)},
        // Blanks beyond the one behind the time belong to the name.
        {"-ARTE-----TCP A owner 5 Jan 15 12:00   spaced", "  spaced", "owner", 5, true, At(2024, 1, 15, 12, 0)},
        {"-ARTE-----TCP A owner grp 6442450944 Feb 29 2000 big", "big", "owner", 6442450944LL, true, At(2000, 2, 29)},
        // The line ends before a month: no date, no name.
        {"-ARTE-----TCP A owner grp 123", "", "owner", 123, false, 0},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The cast to a reference throws when the parser made an item of another class, so a wrong
        // item type fails the test here instead of being read through the wrong layout.
        auto& e = dynamic_cast<TIdSterCommEntUxFTPListItem&>(Fill(Plain(), c.line));
        EXPECT_EQ(e.ItemKind, ikFile);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.FileOwner.view(), c.owner);
        EXPECT_EQ(e.Size, c.size);
        EXPECT_EQ(e.HasLastModified, c.hasDate);
        // TDateTime counts days, so the tolerance of 1e-8 is a little under a millisecond. It
        // absorbs rounding in the fraction of the day but would not hide an error of one second.
        EXPECT_NEAR(e.LastModified, c.modified, 1e-8);
        EXPECT_EQ(e.FlagsAndProtocol.view(), c.line.substr(0, 13));
        // The code runs from index 14 to the next blank. For "-ARTE-----TCP A owner" that blank is
        // at 15, giving one character; for "-C--E-----FTP TCP owner" it is at 17, giving three.
        EXPECT_EQ(e.ProtocolCode.view(), c.line.substr(14, c.line.find(' ', 14) - 14));
    }
}

// The first line has a day its month lacks, the second an hour past the end of the day. Both must
// lose the whole date and time, not keep the half that could be read.
TEST_F(SterCommListings, PlainImpossibleDateOrTimeCostsOnlyTheDate)
{
    ExpectUndated(Plain(), "-ARTE-----TCP A owner 5 Feb 30 2003 x", "x");
    ExpectUndated(Plain(), "-ARTE-----TCP A owner 5 Jan 15 25:00 x", "x");
}

// ---- dollar form ----

const TIdFTPLPSterCommEntUxNS& Dollar()
{
    return ParserClass<TIdFTPLPSterCommEntUxNS>();
}

// Read from the left: owner, a one-letter column, size, name in angle brackets, stamp, flags,
// protocol and mode. The brackets let a name contain blanks.
const std::string DollarLine = "mailbox1 B 12345 <report.txt> 040115-1230 -C--E TCP BIN";
// The capital N matters: the same sentence with "number" is refused below. The ROOT footer is the
// other way round, accepting "number" and refusing "Number".
const std::string DollarFooter = "Total Number of batches listed: 2";

TEST(SterCommDollarRecognition, FooterOrStampProtocolModeAndFlags)
{
    // A "+" may stand before the stamp, directly behind the bracket or after a blank. Each refused
    // batch line spoils one part of a good one: a stamp out of range, an unknown protocol, mode or
    // flag letter, missing flags, or a name without brackets.
    const std::vector<std::pair<std::string, bool>> cases = {
        {DollarLine, true},
        {DollarFooter, true},
        {"mailbox1 B 1 <report.txt>+040115-0000 ---- FTP ASC", true},
        {"mailbox1 B 1 <report.txt> +040115-1230 -C--E FTS EBC", true},
        {"mailbox1 B 1 <report.txt> 041315-1230 -C--E TCP BIN", false},
        {"mailbox1 B 1 <report.txt> 040132-1230 -C--E TCP BIN", false},
        {"mailbox1 B 1 <report.txt> 040115-1260 -C--E TCP BIN", false},
        {"mailbox1 B 1 <report.txt> 040115-1230 -C--E XYZ BIN", false},
        {"mailbox1 B 1 <report.txt> 040115-1230 -C--E TCP XYZ", false},
        {"mailbox1 B 1 <report.txt> 040115-1230 -B--E TCP BIN", false},
        {"mailbox1 B 1 <report.txt> 040115-1230 TCP BIN", false},
        {"mailbox1 B 1 report.txt 040115-1230 -C--E TCP BIN", false},
        {"Total number of batches listed: 2", false},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(Dollar().RecognizesListing(Lines({line}), "", true), expected) << line;
    EXPECT_FALSE(Dollar().RecognizesListing(Lines({}), "", true));
}

TEST_F(SterCommListings, DollarEntries)
{
    struct Case {
        std::string line;
        std::string name;
        std::int64_t size;
        TDateTime modified;
    };
    // The two-digit years 04, 99 and 51 must come out as 2004, 1999 and 1951. The cases also vary
    // the blanks between columns and the "+" before the stamp, neither of which may end up in the
    // name.
    const std::vector<Case> cases = {
        {DollarLine, "report.txt", 12345, At(2004, 1, 15, 12, 30)},
        {"mailbox1  B   6442450944 <big file.dat> +991231-2359 -C--E TCP BIN", "big file.dat", 6442450944LL,
         At(1999, 12, 31, 23, 59)},
        {"mailbox1 B 7 <x>+510601-0000 ---- FTP ASC", "x", 7, At(1951, 6, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto& e = dynamic_cast<TIdSterCommEntUxNSFTPListItem&>(Fill(Dollar(), c.line));
        EXPECT_EQ(e.ItemKind, ikFile);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.FileOwner.view(), "mailbox1");
        EXPECT_EQ(e.Size, c.size);
        EXPECT_NEAR(e.LastModified, c.modified, 1e-8);
    }
    // Recognition refuses stamps with month 13 or minute 60, but filling tolerates them. One bad
    // stamp in a listing that is already identified therefore costs a date and not the entry.
    ExpectUndated(Dollar(), "mailbox1 B 1 <x> 041315-1230 -C--E TCP BIN", "x");
    ExpectUndated(Dollar(), "mailbox1 B 1 <x> 040115-1260 -C--E TCP BIN", "x");
}

TEST(SterCommDollarPass, FooterIsNoEntry)
{
    // This test has no fixture, so it must pin the clock itself before detection runs.
    TClockOverride clock(At(2024, 6, 20), 0);
    // The footer is tried at both ends. Since it is enough for recognition by itself, a listing
    // may open with it, and it must still be left out of the entries, as must the empty line.
    for (const auto& lines : std::vector<std::vector<std::string>>{
             {DollarLine, "mailbox1 B 5 <b.txt> 040116-0800 -C--E TCP BIN", "", DollarFooter},
             {DollarFooter, DollarLine, "mailbox1 B 5 <b.txt> 040116-0800 -C--E TCP BIN"}}) {
        TIdFTPListItems items;
        EXPECT_EQ(DetectListing(lines, items), "CONNECT:Enterprise for UNIX$$");
        // The count is asserted, not merely expected, because the next line indexes the second
        // item and must not run when there are fewer.
        ASSERT_EQ(items.Count(), 2u);
        EXPECT_EQ(items[1]->FileName().view(), "b.txt");
    }
}

// ---- ROOT form ----

const TIdFTPLPSterCommEntUxRoot& Root()
{
    return ParserClass<TIdFTPLPSterCommEntUxRoot>();
}

// Single characters at 5, 9, 13, 16, 19, 22 and 25 between the blanks of the mask; the name at 27.
std::string RootLine(const std::string& name)
{
    // The columns named above count from 1. As string indexes, "1" is at 4, "7" at 24, the last
    // blank at 25 and the name starts at 26.
    return "d   1   2   3  4  5  6  7 " + name;
}

TEST(SterCommRootRecognition, FooterOrColumnMask)
{
    const std::string good = RootLine("MAILBOX1");
    // Two ways to break the mask: an extra blank at index 1 pushes each later character one column
    // to the right, and an "x" at index 2 fills a column that must be blank.
    std::string shifted = good, filled = good;
    shifted.insert(1, " ");
    filled[2] = 'x';
    // The 26 characters with an empty name still pass, but cutting to 25 drops the blank behind
    // the "7" and fails. The mask therefore includes that last blank but does not ask for a name.
    const std::vector<std::pair<std::string, bool>> cases = {
        {good, true},
        {RootLine(""), true},
        {good.substr(0, 25), false},
        {"Total number of Mailboxes = 3", true},
        {"Total Number of Mailboxes = 3", false},
        {"-" + good.substr(1), false},
        {shifted, false},
        {filled, false},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(Root().RecognizesListing(Lines({line}), "", true), expected) << line;
    EXPECT_FALSE(Root().RecognizesListing(Lines({}), "", true));
}

TEST(SterCommRootPass, EveryMailboxIsAFolder)
{
    TIdFTPListItems items;
    // Four lines give two entries: the empty line and the footer are dropped. "Second Box" shows
    // that the name is the rest of the line and not just its next word.
    EXPECT_EQ(DetectListing({RootLine("MAILBOX1"), RootLine("Second Box"), "", "Total number of Mailboxes = 2"}, items),
              "CONNECT:Enterprise for UNIX ROOT");
    ASSERT_EQ(items.Count(), 2u);
    for (const TIdFTPListItem* item : items) {
        // The pointer form of the cast gives null for another class, so a wrong type is reported
        // as a failed check and the loop goes on.
        EXPECT_NE(dynamic_cast<const TIdSterCommEntUxRootFTPListItem*>(item), nullptr);
        EXPECT_EQ(item->ItemKind, ikDirectory);
        EXPECT_FALSE(item->HasSize);
        EXPECT_FALSE(item->HasLastModified);
    }
    EXPECT_EQ(items[0]->FileName().view(), "MAILBOX1");
    EXPECT_EQ(items[1]->FileName().view(), "Second Box");
}

// ---- Connect:Express for OS/390 ----

const TIdFTPLPSterCommExpOS390& Express()
{
    return ParserClass<TIdFTPLPSterCommExpOS390>();
}

TEST(SterCommExpressRecognition, KindAndLevelColumns)
{
    // A match needs "-" or "*", then D or F, a blank and a level, of which 0, 1 and 2 are shown to
    // pass and 3 to fail. What follows is not checked, so "-F 1 x" passes, but "-D 0" fails
    // because nothing comes after the level.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"-D 0 0001 FB 80 27920 PROD.DATA.SET", true},
        {"*F 2 0001 VB 255 3120 X", true},
        {"-F 1 x", true},
        {"-F 3 0001 FB 80 27920 X", false},
        {"-E 0 0001 FB 80 27920 X", false},
        {"-D0 0001 FB 80 27920 X", false},
        {"-D 0", false},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(Express().RecognizesListing(Lines({line}), "", true), expected) << line;
    EXPECT_FALSE(Express().RecognizesListing(Lines({}), "", true));
}

TEST_F(SterCommListings, ExpressEntries)
{
    struct Case {
        std::string line;
        std::string recordFormat;
        std::int32_t recordLength;
        std::int32_t blockLength;
        std::string name;
    };
    // Columns count by position, so a bad one does not shift its neighbours. In "VB x 3120" the
    // record length becomes 0 and 3120 is still the block length. A "-" as format gives an empty
    // text, and columns cut off at the end give 0 or an empty name.
    const std::vector<Case> cases = {
        {"-D 0 0001 FB 80 27920 PROD.DATA.SET", "FB", 80, 27920, "PROD.DATA.SET"},
        {"-F 1 0002 - 255 3120 TEST.VB", "", 255, 3120, "TEST.VB"},
        {"-F 1 0002 VB x 3120 TEST.VB", "VB", 0, 3120, "TEST.VB"},
        {"-F 1 0002 VB 255 3120", "VB", 255, 3120, ""},
        {"-F 1 0002 U", "U", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto& e = dynamic_cast<TIdSterCommExpOS390FTPListItem&>(Fill(Express(), c.line));
        EXPECT_EQ(e.RecordFormat.view(), c.recordFormat);
        EXPECT_EQ(e.RecordLength, c.recordLength);
        EXPECT_EQ(e.BlockLength, c.blockLength);
        EXPECT_EQ(e.FileName().view(), c.name);
        // The kind is a file for "-D" lines as well as "-F" lines, so the D must not be taken for
        // a directory.
        EXPECT_EQ(e.ItemKind, ikFile);
        // The listing gives neither a size nor a date.
        EXPECT_FALSE(e.HasSize);
        EXPECT_FALSE(e.HasLastModified);
    }
}

// ---- through the global registry ----

TEST(SterCommPass, RegistryDetectsEachForm)
{
    TClockOverride clock(At(2024, 6, 20), 0);
    struct Case {
        const char* format;
        std::vector<std::string> lines;
        std::size_t entries;
    };
    // The three CONNECT:Enterprise names share their beginning, so the full text is needed to tell
    // them apart. The dollar and ROOT samples have two lines but one entry, since the footer is
    // not counted.
    const Case cases[] = {
        {"CONNECT:Enterprise for UNIX", {PlainLine, "-C--E-----FTP TCP owner 999 Dec 25 2003 old.txt"}, 2},
        {"CONNECT:Enterprise for UNIX$$", {DollarLine, DollarFooter}, 1},
        {"CONNECT:Enterprise for UNIX ROOT", {RootLine("MAILBOX1"), "Total number of Mailboxes = 1"}, 1},
        {"Connect:Express for OS/390", {"-D 0 0001 FB 80 27920 PROD.DATA.SET", "-F 1 0002 VB 255 3120 TEST.VB"}, 2},
    };
    for (const Case& c : cases) {
        ExpectDetectedAs(c.lines, c.format, c.entries);
    }
}

} // namespace
} // namespace vekftp
