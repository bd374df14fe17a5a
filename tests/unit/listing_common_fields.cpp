/*
 * Checks the routines that take listing lines apart: cutting and trimming fields, counting
 * delimiters, reading leading numbers, joining lines that were broken in two, and telling kinds of
 * line and code apart. They work on text alone, so no clock and no fixture is needed. Where a
 * routine changes its argument or fills an output, the test looks at what is left there as well as
 * at the result. Many rows hold empty, short or unfinished text, which must give a defined answer.
 */
#include <gtest/gtest.h>

#include "listing/IdFTPCommon.h"
#include "support/TextFixtures.h"

using namespace vekftp;

namespace {

} // namespace

TEST(ListingTables, ContentsAndOrder)
{
    EXPECT_EQ(AuthMechanismNames, (std::vector<std::string_view>{"TLS", "SSL", "TLS-C", "TLS-P"}));
    EXPECT_EQ(VseRootEntryTypes.size(), 6u);
    EXPECT_EQ(VseRootEntryTypes[5], "Entry Seq VSAM");
    EXPECT_EQ(JobQueueStatusWords[3], "OUTPUT");
    // The position of a letter is the number of its disposition: D stands at 1 and * at 7.
    // DispositionFromLetter is tested against this order, so letters and enumerators must be moved
    // together.
    EXPECT_EQ(std::string(PowerDispositionLetters.begin(), PowerDispositionLetters.end()), "ADHKLXY*INT");
    EXPECT_EQ(IndexOfText("dk", UnitreeResidenceCodes, false), 1);
}

TEST(SimpleFieldRoutines, Table)
{
    struct Case {
        std::string got, expected;
    };
    // DropLeadingBlanks removes at most the given number of blanks and stops at a tab.
    // SkipLeadingNumber keeps the last character even if it is a digit or comma, so "123" leaves
    // "3". StripAngleBrackets cuts at the first closing bracket, and QvtNetFileName ends the name
    // at the first blank, then drops a dot or slash at its end.
    const Case cases[] = {
        {DropLeadingBlanks("   abc", 2), " abc"},
        {DropLeadingBlanks("  \tabc", 5), "\tabc"},
        {DropLeadingBlanks("abc", 3), "abc"},
        {LastPathComponent("dir/sub/file", "/"), "file"},
        {LastPathComponent("file", "/"), "file"},
        {LastPathComponent("a/b/", "/"), "b"},
        {LastPathComponent("", "/"), ""},
        {FirstNonDigit("12-25-04"), "-"},
        {FirstNonDigit(" 2004"), " "},
        {FirstNonDigit("2004"), ""},
        {SkipLeadingNumber("1,234 KB"), " KB"},
        {SkipLeadingNumber("123"), "3"},
        {SkipLeadingNumber("1,2,"), ","},
        {SkipLeadingNumber(""), ""},
        {StripDoubleQuotes("\"my file\" rest"), "my file"},
        {StripDoubleQuotes("\"open"), "open"},
        {StripDoubleQuotes("plain\"x\""), "plain\"x\""},
        {TextBetweenBrackets("a [ RWCE ] b"), "RWCE"},
        {TextBetweenBrackets("x] [y"), ""},
        {TextBetweenBrackets("[open"), ""},
        {StripAngleBrackets("<DIR>"), "DIR"},
        {StripAngleBrackets("<a>b>"), "a"},
        {StripAngleBrackets("abc>"), "abc"},
        {StripAngleBrackets("<abc"), "abc"},
        {QvtNetFileName("AUTOEXEC.BAT      1234"), "AUTOEXEC.BAT"},
        {QvtNetFileName("README.     12 01-01"), "README"},
        {QvtNetFileName("SUBDIR/        <DIR>"), "SUBDIR"},
        {QvtNetFileName("A.B C       x"), "A.B"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

TEST(Counting, CharsAndDelimiters)
{
    EXPECT_EQ(CountChar('-', "12-25-04"), 2);
    // The byte 0xE9 is negative where char is signed and must still match itself.
    EXPECT_EQ(CountChar('\xe9', "\xe9t\xe9"), 2);
    struct Case {
        const char* delimiter;
        const char* text;
        long count;
    };
    // A delimiter that ends the text is not counted, so "12-25-" has 1 and "," has 0, whereas
    // CountChar counts them all.
    const Case cases[] = {{"-", "12-25-04", 2}, {"-", "12-25-", 1},   {"-", "", 0}, {",", "a,,b", 2},
                          {",", "abc", 0},      {"::", "a::b::c", 2}, {",", ",", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CountDelimiters(c.delimiter, c.text), c.count) << '"' << c.text << '"';
}

TEST(LeadingNumber, DigitsCommasAndDefaults)
{
    struct Case {
        const char* text;
        bool zeroDefault;
        std::int32_t value;
    };
    // Commas are passed over, even in front of the first digit. 99999999999 does not fit 32 bits
    // and gives the same default as text without a number: 0 or -1, as zeroDefault says.
    const Case cases[] = {{"1,234 KB", true, 1234}, {"abc", true, 0},    {"abc", false, -1}, {"", false, -1},
                          {"99999999999", true, 0}, {"42x7", false, 42}, {",,5", false, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(LeadingNumber(c.text, c.zeroDefault), c.value) << '"' << c.text << '"';
}

TEST(TakePrefixAndField, DeleteOrKeep)
{
    std::string s = "ABCDEFGH/IJ";
    EXPECT_EQ(TakeField(s, 6, "/"), "ABCDEF"); // the "/" stands past position 6
    EXPECT_EQ(s, "GH/IJ");
    // The call before removed just its six characters. Now the "/" is the third character, within
    // reach, so it is removed together with "GH" and only "IJ" is left.
    EXPECT_EQ(TakeField(s, 6, "/"), "GH");
    EXPECT_EQ(s, "IJ");
    s = "AB/CD";
    EXPECT_EQ(TakeField(s, 6, "/", false), "AB");
    EXPECT_EQ(s, "AB/CD");
    s = "xyz";
    EXPECT_EQ(TakePrefix(s, 10, true), "xyz");
    EXPECT_EQ(s, "");
    s = "xyz";
    EXPECT_EQ(TakePrefix(s, 2, false), "xy");
    EXPECT_EQ(s, "xyz");
    EXPECT_EQ(TakePrefix(s, -1, true), "");
    EXPECT_EQ(s, "xyz");
}

TEST(JoinContinuationLines, JoinsIndentedFollowersOnly)
{
    const TStringList lines = Lines({"HEADER", "FILE.TXT;1  ", "    12/24   ", "\t[SYS]", "", "  lost", "NEXT.TXT;1"});
    // Joining goes on while the next line is indented. The empty line ends it, so "lost" is not
    // reached although it is indented too.
    EXPECT_EQ(JoinContinuationLines(lines[1], 1, lines), "FILE.TXT;1 12/24 [SYS]");
    EXPECT_EQ(JoinContinuationLines(lines[6], 6, lines), "NEXT.TXT;1");
    EXPECT_EQ(JoinContinuationLines("keep  ", 0, Lines({"x", "y"})), "keep  "); // nothing joined, untouched
    // Blank pieces add no blank of their own, except that the last line's side is always joined.
    EXPECT_EQ(JoinContinuationLines("  ", 0, Lines({"  ", "   ", " a", "   ", " b "})), "a b");
    EXPECT_EQ(JoinContinuationLines("x", 0, Lines({"x", " a", "   "})), "x a ");
    // The first line trims to nothing, but the last join still adds its blank, so the result
    // starts with one.
    EXPECT_EQ(JoinContinuationLines(" ", 0, Lines({" ", " a"})), " a");
}

TEST(SplitFactsAndName, FactsCutNameKept)
{
    struct Case {
        const char* text;
        const char* sep;
        const char* nameDelim;
        std::vector<std::string> facts;
        const char* name;
    };
    // The first name delimiter ends the facts, and further blanks belong to the name. A separator
    // right before it adds no empty fact, but two in a row do: "type=dir;;perm=el;" gives three
    // facts, the middle one empty.
    const Case cases[] = {
        {"type=file;size=12; my  file ", ";", " ", {"type=file", "size=12"}, "my  file "},
        {"type=dir;;perm=el; x", ";", " ", {"type=dir", "", "perm=el"}, "x"},
        {" name", ";", " ", {""}, "name"},
        {"facts-only", ";", " ", {"facts-only"}, ""},
        {"+i8388621.48594,m825718503,r,s280,\tdjb.html",
         ",",
         "\t",
         {"+i8388621.48594", "m825718503", "r", "s280"},
         "djb.html"},
    };
    for (const auto& c : cases) {
        TStringList facts;
        // Old contents in both outputs show that they are replaced, even when the text has no
        // name.
        facts.Add("stale");
        std::string name = "stale";
        SplitFactsAndName(c.text, facts, c.sep, c.nameDelim, name);
        std::vector<std::string> got;
        for (const auto& f : facts)
            got.push_back(f.Text);
        EXPECT_EQ(got, c.facts) << c.text;
        EXPECT_EQ(name, c.name) << c.text;
    }
}

TEST(DispositionFromLetter, EveryLetterAndTheDefault)
{
    for (std::size_t i = 0; i < PowerDispositionLetters.size(); ++i)
        EXPECT_EQ(DispositionFromLetter(PowerDispositionLetters[i]), TIdPowerQueueDisposition(i));
    // A is in the table but a is not: case counts, and a letter without a match becomes pqdD.
    EXPECT_EQ(DispositionFromLetter('a'), pqdD);
    EXPECT_EQ(DispositionFromLetter('Z'), pqdD);
    EXPECT_EQ(DispositionFromLetter('*'), pqdStar);
}

TEST(LineClassifiers, Table)
{
    struct Case {
        bool got, expected;
        const char* what;
    };
    // An empty line counts as a dash line, so a caller that means to refuse it must test for it
    // separately. A letter has meaning only in its own column: F is a protocol but not a mode.
    // Two-letter fields match neither the single letters nor the longer codes.
    const Case cases[] = {
        {IsDashLine("---- ----"), true, "dashes"},
        {IsDashLine(""), true, "empty dash line"},
        {IsDashLine("+--\x96-+"), true, "plus and 0x96"},
        {IsDashLine("-- a"), false, "letter"},
        {IsDashLine("--\t--"), false, "tab"},
        {IsTotalCountLine("total 42"), true, "total"},
        {IsTotalCountLine("TOTAL 42"), true, "TOTAL"},
        {IsTotalCountLine("total:"), false, "total colon"},
        {IsTotalCountLine(""), false, "empty total"},
        {IsTotalCountLine("tot"), false, "short"},
        {IsLsErrorLine("/bin/ls: cannot access x"), true, "ls error"},
        {IsLsErrorLine("/BIN/LS: x"), false, "ls error case"},
        {LooksLikeTypedFiveColumnLine("NAME 12 F 80 100 x"), true, "typed F"},
        {LooksLikeTypedFiveColumnLine("NAME 12 D 80 7   "), true, "typed D, trailing blanks"},
        {LooksLikeTypedFiveColumnLine("NAME 12 F 80 -"), false, "fifth is dash"},
        {LooksLikeTypedFiveColumnLine("NAME 12 f 80 1"), false, "lower-case type"},
        {LooksLikeTypedFiveColumnLine("NAME 12 F 80"), false, "four fields"},
        {IsInCodeTables("FTP", SterCommProtocolLetters, SterCommProtocols), true, "long code"},
        {IsInCodeTables("F", SterCommProtocolLetters, SterCommProtocols), true, "letter"},
        {IsInCodeTables("---", SterCommProtocolLetters, SterCommProtocols), true, "dashes code"},
        {IsInCodeTables("ftp", SterCommProtocolLetters, SterCommProtocols), false, "case-sensitive"},
        {IsInCodeTables("ABCD", SterCommProtocolLetters, SterCommProtocols), false, "four letters"},
        {IsInCodeTables("TC", SterCommProtocolLetters, SterCommProtocols), false, "two letters"},
        {IsInCodeTables("", SterCommProtocolLetters, SterCommProtocols), false, "empty"},
        {IsSterCommProtocolField("AS2"), true, "AS2"},
        {IsSterCommProtocolField("BIN"), false, "mode as protocol"},
        {IsSterCommModeField("EBC"), true, "EBC"},
        {IsSterCommModeField("K"), true, "K"},
        {IsSterCommModeField("F"), false, "protocol letter as mode"},
        {IsSterCommFlagsField("AC- X"), true, "flags"},
        {IsSterCommFlagsField("ACB"), false, "B not a flag"},
        {IsSterCommFlagsField(""), false, "empty flags"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}
