// NetWare listings and those of the HellSoft NetWare server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseHellSoft.h"
#include "listing/parsers/IdFTPListParseNovellNetware.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Runs the NetWare and HellSoft parsers on the same kind of lines, since both read an entry alike
// but recognise a different width of rights: eight letters for NetWare, seven for HellSoft. The
// tests go from the fields of good lines to lines that end before the name, then to dates that
// cannot exist, and finish with recognition and detection. In a listing, an impossible date costs
// an entry its date but not its place. The fixture fixes the clock because a line without a year,
// and parts of a date that cannot be read, are completed from the current time.
const TIdFTPLPNovellNetware& Netware()
{
    return ParserClass<TIdFTPLPNovellNetware>();
}

const TIdFTPLPHellSoft& HellSoft()
{
    return ParserClass<TIdFTPLPHellSoft>();
}

// The expected years in the tables follow from this day, so moving it changes them. The 56 seconds
// have a use too: the line with ":" for a time expects exactly 12:34, and would fail if the
// seconds of the clock were carried over.
class NetwareListing : public ::testing::Test {
protected:
    // Thursday 20 June 2024, 12:34:56.
    TClockOverride clock_{At(2024, 6, 20, 12, 34) + MakeTime(0, 0, 56, 0), 0};
};

// Rights are given here without their brackets; the expected PermissionText is built by putting
// the brackets back.
struct NetwareCase {
    std::string line;
    TIdFTPItemKind kind;
    std::string rights;
    std::string owner;
    std::int64_t size;
    TDateTime modified;
    std::string name;
};

TEST_F(NetwareListing, FillsEntries)
{
    // Today is 20 June 2024, so Jan 16 falls in 2024, while Oct 20 and even Jun 23, three days
    // ahead, fall in 2023. "Foo x 2001" keeps the year and takes June and the 20th from the clock.
    // An unreadable time becomes 12:34 when the line has no year, but midnight when it has one.
    // The size 6442450944 is six times 2^30 and needs more than 32 bits.
    const std::vector<NetwareCase> cases = {
        {"d [R----F--] supervisor            512       Jan 16 18:53    login", ikDirectory, "R----F--", "supervisor",
         512, At(2024, 1, 16, 18, 53), "login"},
        // A month and day after today belong to last year; today's to this year; seconds are not read.
        {"- [RWCEAFMS] rhesus             214059       Oct 20 15:27    cx.exe", ikFile, "RWCEAFMS", "rhesus", 214059,
         At(2023, 10, 20, 15, 27), "cx.exe"},
        {"- [RWCEAFMS] a 1 Jun 20 10:00:59 today", ikFile, "RWCEAFMS", "a", 1, At(2024, 6, 20, 10, 0), "today"},
        {"- [RWCEAFMS] a 1 Jun 23 10:00 soon", ikFile, "RWCEAFMS", "a", 1, At(2023, 6, 23, 10, 0), "soon"},
        // A year, with and without a clock time; two-digit years are expanded.
        {"D [RWCEAFMS] a 6442450944 Mar 3 98 Program Files", ikDirectory, "RWCEAFMS", "a", 6442450944LL, At(1998, 3, 3),
         "Program Files"},
        // The name as listed, runs of blanks kept.
        {"- [RWCEAFMS] a 10 Mar 3 2001 10:30 My  Doc.TXT", ikFile, "RWCEAFMS", "a", 10, At(2001, 3, 3, 10, 30),
         "My  Doc.TXT"},
        // A further blank after the rights drops the word behind it.
        {"- [RWCEAFMS]  x a 10 Mar 3 2001 f", ikFile, "RWCEAFMS", "a", 10, At(2001, 3, 3), "f"},
        // Unreadable parts take the defaults: the current month, day and year, hour and minute.
        {"- [RWCEAFMS] a big Foo x 2001 n", ikFile, "RWCEAFMS", "a", 0, At(2001, 6, 20), "n"},
        {"- [RWCEAFMS] a 1 Jan 16 : n", ikFile, "RWCEAFMS", "a", 1, At(2024, 1, 16, 12, 34), "n"},
        {"- [RWCEAFMS] a 1 Jan 16 1999 x:y z", ikFile, "RWCEAFMS", "a", 1, At(1999, 1, 16), "z"},
        // HellSoft lines are read the same way.
        {"- [RWCEAFM] owner 1 Jan 16 18:53 x y", ikFile, "RWCEAFM", "owner", 1, At(2024, 1, 16, 18, 53), "x y"},
    };
    // The braces need elements of one type, so the HellSoft pointer is cast to its base class.
    // Calls through the pointer still reach the HellSoft parser.
    for (const TIdFTPLPNovellNetware* parser : {&Netware(), static_cast<const TIdFTPLPNovellNetware*>(&HellSoft())}) {
        for (const NetwareCase& c : cases) {
            SCOPED_TRACE(std::string(parser->FormatName()) + ": " + c.line);
            TIdFTPListItems items;
            EXPECT_TRUE(parser->LoadListing(Lines({c.line}), items));
            // Comparing the names also proves that there is exactly one entry before items[0] is
            // used.
            ASSERT_EQ(Names(items), std::vector<std::string>{c.name});
            const auto* e = dynamic_cast<const TIdNovellNetwareFTPListItem*>(items[0]);
            ASSERT_NE(e, nullptr);
            // Each parser has to create its own class of entry, and the HellSoft class is a
            // NetWare entry as well. Comparing addresses works because HellSoft() returns the same
            // object each time.
            EXPECT_EQ(dynamic_cast<const TIdHellSoftFTPListItem*>(e) != nullptr, parser == &HellSoft());
            EXPECT_EQ(e->ItemKind, c.kind);
            EXPECT_EQ(e->Rights.view(), c.rights);
            EXPECT_EQ(e->PermissionText.view(), "[" + c.rights + "]");
            EXPECT_EQ(e->FileOwner.view(), c.owner);
            EXPECT_EQ(e->Size, c.size);
            // This holds for the line with "big" as its size too: the size is then 0 and still
            // counts as given.
            EXPECT_TRUE(e->HasSize);
            EXPECT_TRUE(e->HasLastModified);
            EXPECT_NEAR(e->LastModified, c.modified, 1e-9);
            EXPECT_EQ(e->FileName().view(), c.name);
            // The local name keeps the name's case.
            EXPECT_EQ(e->LocalName.view(), c.name);
        }
    }
}

TEST_F(NetwareListing, LinesWithoutTheColumnsUpToTheNameNameNothing)
{
    // Each line stops before a name: after the day, after the year, after the rights or after the
    // time. "total 4" has no rights at all.
    for (const std::string line : {"- [RWCEAFMS] a 10 Mar 3", "- [RWCEAFMS] a big Foo x 2001", "d [RWCEAFMS]",
                                   "d [RWCEAFMS] ", "total 4", "- [RWCEAFMS] a 1 Jan 16 :"}) {
        SCOPED_TRACE(line);
        TIdFTPListItems items;
        TIdFTPListItem* item = Netware().CreateItem(items);
        item->RawLine = line;
        // FillItem is called directly here to see its result for a single line.
        EXPECT_FALSE(Netware().FillItem(*item, ""));
        EXPECT_EQ(item->FileName().view(), "");
    }
}

TEST_F(NetwareListing, PassSkipsALeadingTotalLineAndEmptyLines)
{
    // The total line and the empty line give nothing, so "f" is the second entry although it
    // stands on the fourth line.
    const TStringList lines =
        Lines({"total 4", "d [RWCEAFMS] a 1 Jan 16 18:53 sub", "", "- [RWCEAFMS] a 2 Jan 16 18:53 f"});
    TIdFTPListItems items;
    EXPECT_TRUE(Netware().LoadListing(lines, items));
    EXPECT_EQ(Names(items), (std::vector<std::string>{"sub", "f"}));
    EXPECT_EQ(items[1]->Size, 2);
    // A listing without lines counts as loaded. Only the result is checked, not what the call
    // leaves in items.
    EXPECT_TRUE(Netware().LoadListing(Lines({}), items));
}

TEST_F(NetwareListing, ImpossibleDateOrTimeCostsOnlyTheDate)
{
    // These parts are numbers, unlike the "x" in FillsEntries, so no default from the clock takes
    // their place. A day of 30 in February, hour 25, minute 60 and day 0 are used as they stand,
    // and the date as a whole fails.
    for (const std::string bad : {"- [RWCEAFMS] a 1 Feb 30 10:00 x", "- [RWCEAFMS] a 1 Jan 16 25:00 x",
                                  "- [RWCEAFMS] a 1 Jan 16 2001 10:60 x", "- [RWCEAFMS] a 1 Jan 0 2001 x"}) {
        SCOPED_TRACE(bad);
        TIdFTPListItems items;
        const std::string after = "- [RWCEAFMS] a 1 Jan 16 10:00 y";
        // The bad line stands between two good ones to show that reading goes on after it.
        EXPECT_TRUE(Netware().LoadListing(Lines({"- [RWCEAFMS] a 1 Jan 16 10:00 ok", bad, after}), items));
        EXPECT_EQ(Names(items), (std::vector<std::string>{"ok", "x", "y"}));
        EXPECT_FALSE(items[1]->HasLastModified);
        EXPECT_EQ(items[1]->Size, 1);
    }
}

TEST(NetwareRecognition, EachParserItsOwnRightsWidth)
{
    const std::string netware = "d [R----F--] supervisor            512       Jan 16 18:53    login";
    const std::string hellsoft = "- [RWCEAFM] owner 1 Jan 16 18:53 x";
    struct Case {
        std::vector<std::string> lines;
        bool netware;
        bool hellsoft;
    };
    // A total line in front is passed over in small or capital letters, but "total:" is not one,
    // and a total line alone leaves nothing to judge. With three blanks before "[", the bracket
    // opens at character 5, seven letters fill 6 to 12 and "]" lands on 13, one too far; with two
    // blanks it closes on 12.
    const std::vector<Case> cases = {
        {{netware, "garbage"}, true, false},
        {{hellsoft, "garbage"}, false, true},
        {{"total 12", netware}, true, false},
        {{"TOTAL 12", hellsoft}, false, true},
        {{"total 12"}, false, false},
        {{"total:", netware}, false, false},
        {{"garbage", netware}, false, false},
        // A leading blank passes the NetWare test only.
        {{" [RWCEAFMS] a 1 Jan 16 18:53 x"}, true, false},
        {{" [RWCEAFM] a 1 Jan 16 18:53 x"}, false, false},
        {{"D [RWCEAFMS] a 1 Jan 16 18:53 x"}, true, false},
        {{"x [RWCEAFMS] a 1 Jan 16 18:53 x"}, false, false},
        // Rights letters are upper case.
        {{"- [rwceafms] a 1 Jan 16 18:53 x"}, false, false},
        {{"- [rwceafm] a 1 Jan 16 18:53 x"}, false, false},
        {{"- [RWCEAFMX] a 1 Jan 16 18:53 x"}, false, false},
        // HellSoft's brackets must close within the first 12 characters.
        {{"-   [RWCEAFM] a 1 Jan 16 18:53 x"}, false, false},
        {{"-  [RWCEAFM] a 1 Jan 16 18:53 x"}, false, true},
        // The Print Services shape is left to its own parsers.
        {{"- [RWCEAFMS] owner 1 Jan 16, 2001 10:30 AM name"}, false, false},
        {{""}, false, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        // The last case has no lines, and front() must not be called on an empty vector.
        const std::string trace = c.lines.empty() ? "(none)" : c.lines.front();
        // Both parsers get the same lines, so a line meant for one also has to be refused by the
        // other.
        EXPECT_EQ(Netware().RecognizesListing(Lines(c.lines), "", true), c.netware) << trace;
        EXPECT_EQ(HellSoft().RecognizesListing(Lines(c.lines), "", true), c.hellsoft) << trace;
    }
}

TEST_F(NetwareListing, RegistryDetection)
{
    struct Case {
        const char* format;
        std::vector<std::string> lines;
    };
    // The NetWare listing has four lines, but its total line gives no entry, so both listings end
    // with three. The third entry of each carries its year, and the same date can be expected for
    // both.
    const Case cases[] = {
        {"Novell Netware",
         {"total 0", "d [R----F--] supervisor            512       Jan 16 18:53    login",
          "- [RWCEAFMS] rhesus             214059       Oct 20 15:27    cx.exe",
          "- [RWCEAFMS] rhesus               2048       Mar  3  1998    old notes.txt"}},
        {"Hellsoft",
         {"d [RWCEAFM] SUPERVISOR          512 Jan 16 18:53 public",
          "- [R-----F] SUPERVISOR        10240 Oct 20 15:27 readme.txt",
          "- [RWCEAFM] GUEST             51200 Mar  3  1998 setup.exe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TIdFTPListItems items;
        // DetectListing returns the name of the format it found and fills items on the way.
        EXPECT_EQ(DetectListing(c.lines, items), c.format);
        ASSERT_EQ(items.Count(), 3u);
        EXPECT_EQ(items[0]->ItemKind, ikDirectory);
        EXPECT_EQ(items[1]->ItemKind, ikFile);
        EXPECT_NEAR(items[2]->LastModified, At(1998, 3, 3), 1e-9);
    }
}

} // namespace
} // namespace vekftp
