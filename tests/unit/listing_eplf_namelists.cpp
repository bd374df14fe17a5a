// EPLF listings, and the name lists of NCSA for MacOS and Cisco IOS servers, which are recognised
// by the server's system reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseCiscoIOS.h"
#include "listing/parsers/IdFTPListParseEPLF.h"
#include "listing/parsers/IdFTPListParseNCSAForMACOS.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// UTC minus local time, in minutes: local time is an hour ahead of UTC.
constexpr int BiasMinutes = -60;

const TIdFTPLPEPLF& EPLF()
{
    return ParserClass<TIdFTPLPEPLF>();
}

const TIdFTPLPNCSAforMACOS& MacNCSA()
{
    return ParserClass<TIdFTPLPNCSAforMACOS>();
}

const TIdFTPLPCiscoIOS& Cisco()
{
    return ParserClass<TIdFTPLPCiscoIOS>();
}

struct EPLFCase {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
    std::int64_t size;
    TDateTime utc;
    std::string identifier;
    // Only an "s" or "m" fact that reads gives a size or a date.
    bool hasSize = true;
    bool hasDate = true;
};

// A time that is an integer but lies outside the calendar costs the entry its date only. The entry
// itself stays, unlike one whose time is not an integer at all.
TEST(EPLFEntries, TimesOutsideTheCalendarGiveNoDate)
{
    // The two ends of the signed 64-bit range, where converting or shifting the value could
    // overflow, and -62135596801, one second before January 1 of year 1.
    for (const char* line :
         {"+m-9223372036854775808,\tlow", "+m9223372036854775807,\thigh", "+m-62135596801,\tyear0"}) {
        SCOPED_TRACE(line);
        TIdFTPListItems items;
        EXPECT_TRUE(EPLF().LoadListing(Lines({line}), items));
        ASSERT_EQ(items.Count(), 1u);
        EXPECT_FALSE(items[0]->HasLastModified);
    }
    // A later time in range is the entry's date again.
    TIdFTPListItems items;
    // Facts are applied from left to right, so the valid second time has to undo the "no date"
    // state that the first one left behind.
    EXPECT_TRUE(EPLF().LoadListing(Lines({"+m-9223372036854775808,m1000000000,\tboth"}), items));
    ASSERT_EQ(items.Count(), 1u);
    EXPECT_TRUE(items[0]->HasLastModified);
    EXPECT_NEAR(static_cast<const TIdAEPLFFTPListItem*>(items[0])->LastModifiedUtc, At(2001, 9, 9, 1, 46, 40), 1e-9);
}

TEST(EPLFEntries, ReadsTheKnownFacts)
{
    TClockOverride clock(At(2024, 6, 20), BiasMinutes);
    const TDateTime sept2001 = At(2001, 9, 9, 1, 46, 40);
    const std::vector<EPLFCase> cases = {
        {"+s1234,m1000000000,ifoo,\ta.txt", ikFile, "a.txt", 1234, sept2001, "foo"},
        {"+s1234,m1000000000,ifoo,/,\ta.txt", ikDirectory, "a.txt", 1234, sept2001, "foo"},
        {"+i8388621.29609,m824255902,/,\tdev", ikDirectory, "dev", 0, At(1996, 2, 13, 23, 58, 22), "8388621.29609",
         false},
        // Sizes beyond 32 bits; unknown facts and empty ones change nothing; the later fact wins.
        {"+r,s6442450944,,up,s7,\tbig.iso", ikFile, "big.iso", 7, 0, "", true, false},
        // Fact letters in exact case; a "/" with more after it is no folder mark.
        {"+S5,M1000000000,/x,I1,\tcase", ikFile, "case", 0, 0, "", false, false},
        {"+sabc,\tbad-size", ikFile, "bad-size", 0, 0, "", false, false},
        // The name is everything after the first TAB.
        {"+/,\tmy, dir\twith tab ", ikDirectory, "my, dir\twith tab ", 0, 0, "", false, false},
        // Neither size nor date listed: neither is known (the date is not 1899-12-30).
        {"+i8388621.44468,r,\tnothing", ikFile, "nothing", 0, 0, "8388621.44468", false, false},
        {"+m1000000000,r,\tundated-size", ikFile, "undated-size", 0, sept2001, "", false, true},
        // No TAB: no name, so no entry.
        {"+s12,i7", ikFile, "", 12, 0, "7"},
    };
    for (const EPLFCase& c : cases) {
        SCOPED_TRACE(c.line);
        TIdFTPListItems items;
        EXPECT_TRUE(EPLF().LoadListing(Lines({c.line}), items));
        if (c.name.empty()) {
            EXPECT_EQ(items.Count(), 0u);
            continue;
        }
        ASSERT_EQ(items.Count(), 1u);
        const auto* e = dynamic_cast<const TIdAEPLFFTPListItem*>(items[0]);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ItemKind, c.kind);
        EXPECT_EQ(e->FileName().view(), c.name);
        EXPECT_EQ(e->Size, c.size);
        EXPECT_EQ(e->HasSize, c.hasSize);
        EXPECT_EQ(e->HasLastModified, c.hasDate);
        EXPECT_NEAR(e->LastModifiedUtc, c.utc, 1e-9);
        EXPECT_NEAR(e->LastModified, c.utc == 0 ? 0 : c.utc - BiasMinutes / 1440.0, 1e-9);
        EXPECT_EQ(e->IdentifierFact.view(), c.identifier);
    }
}

// "12x" has digits but is no integer. The good lines on both sides show that the pass neither
// stops at the bad line nor loses what it had already read.
TEST(EPLFEntries, TimeFactThatIsNoIntegerCostsItsLineOnly)
{
    TIdFTPListItems items;
    EPLF().LoadListing(Lines({"+s1,\tok", "+m12x,\tbad", "+s2,\tafter"}), items);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"ok", "after"}));
}

TEST(EPLFRecognition, FirstLineDecides)
{
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // A first line needs a "+", a TAB and at least one character of name behind it; facts are
    // optional, so "+\ta" is the shortest that passes. An empty first line is not skipped, even
    // when a good one follows.
    const std::vector<Case> cases = {
        {{"+s1,\ta", "anything"}, true},
        {{"+\ta"}, true},
        {{"+\t"}, false},
        {{"+s1,a"}, false},
        {{"-s1,\ta"}, false},
        {{"", "+s1,\ta"}, false},
        {{"total 1", "+s1,\ta"}, false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EPLF().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.empty() ? "(none)" : c.lines.front());
}

TEST(NameListServers, RecognisedBySystemDescriptionOnly)
{
    // An ordinary name list that has no mark of its own. It is used for every row, so a differing
    // verdict can only come from the parser and the system reply.
    const TStringList some = Lines({"Projects/", "Notes"});
    const TStringList none;
    struct Case {
        const TIdFTPListBase& parser;
        std::string system;
        bool expected;
    };
    // The two parsers compare differently. NCSA wants the whole reply to match, so one trailing
    // blank refuses it; Cisco wants the reply to begin with "Cisco IOS " including the blank, so
    // the bare "Cisco IOS" is refused. Both are case-sensitive.
    const Case cases[] = {
        {MacNCSA(), "MAC NCSA", true},
        {MacNCSA(), "mac ncsa", false},
        {MacNCSA(), "MAC NCSA ", false},
        {MacNCSA(), " MAC-OS TCP/Connect", false},
        {MacNCSA(), "", false},
        {Cisco(), "Cisco IOS ", true},
        {Cisco(), "Cisco IOS Software, C2600 Software (C2600-I-M), Version 12.2(8)T", true},
        {Cisco(), "Cisco IOS", false},
        {Cisco(), "cisco IOS x", false},
        {Cisco(), " Cisco IOS x", false},
        {Cisco(), "", false},
    };
    for (const Case& c : cases) {
        // The quotes make leading and trailing blanks visible, which are the only difference
        // between some rows.
        SCOPED_TRACE(std::string(c.parser.FormatName()) + " / '" + c.system + "'");
        // Asked once with names and once with an empty listing, with the last argument changed as
        // well: the verdict must be the same, as neither may influence it.
        EXPECT_EQ(c.parser.RecognizesListing(some, c.system, true), c.expected);
        EXPECT_EQ(c.parser.RecognizesListing(none, c.system, false), c.expected);
    }
}

struct NameCase {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
};

TEST(NameListServers, EntriesHaveNamesAndKindsOnly)
{
    struct Case {
        const TIdFTPListBase& parser;
        std::vector<NameCase> entries;
    };
    // For NCSA both "/" and "\" at the very end mark a folder and are cut off the name. In " a/b "
    // the slash is not last, so the text stays whole, blanks included.
    const Case cases[] = {
        {MacNCSA(),
         {{"Projects/", ikDirectory, "Projects"},
          {"Old Stuff\\", ikDirectory, "Old Stuff"},
          {"Notes", ikFile, "Notes"},
          {" a/b ", ikFile, " a/b "}}},
        // The whole line is the name, a trailing "/" included.
        {Cisco(),
         {{"c2600-i-mz.122-8.T.bin", ikFile, "c2600-i-mz.122-8.T.bin"},
          {"startup config/", ikFile, "startup config/"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parser.FormatName());
        std::vector<std::string> texts;
        // An empty line is put behind each name. The count checked after loading equals the number
        // of names, so those empty lines must not become entries.
        for (const NameCase& n : c.entries)
            texts.insert(texts.end(), {n.line, ""});
        TIdFTPListItems items;
        EXPECT_TRUE(c.parser.LoadListing(Lines(texts), items));
        // Fatal on purpose: the loop below indexes the items by the number of expected entries.
        ASSERT_EQ(items.Count(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const TIdFTPListItem* e = items[i];
            SCOPED_TRACE(c.entries[i].line);
            EXPECT_NE(dynamic_cast<const TIdMinimalFTPListItem*>(e), nullptr);
            EXPECT_EQ(e->ItemKind, c.entries[i].kind);
            EXPECT_EQ(e->FileName().view(), c.entries[i].name);
            EXPECT_FALSE(e->HasSize);
            EXPECT_FALSE(e->HasLastModified);
        }
    }
    // One list is used for both loads and is not cleared between them. The first load must add
    // exactly one entry, for "Projects/", so that the Cisco entry lands at index 1; an entry for
    // "/" or for the blanks would push it further back and fail the second cast.
    TIdFTPListItems items;
    // A line that is nothing but the folder mark names nothing; a line of blanks neither.
    MacNCSA().LoadListing(Lines({"/", "   ", "Projects/"}), items);
    EXPECT_NE(dynamic_cast<const TIdNCSAforMACOSFTPListItem*>(items[0]), nullptr);
    Cisco().LoadListing(Lines({"x"}), items);
    EXPECT_NE(dynamic_cast<const TIdCiscoIOSFTPListItem*>(items[1]), nullptr);
}

TEST(EPLFAndNameLists, RegistryDetection)
{
    // Fixed so that no parser tried during detection sees the real date.
    TClockOverride clock(At(2024, 6, 20), 0);
    struct Case {
        std::string system;
        std::vector<std::string> lines;
        const char* format;
        std::size_t entries;
    };
    // EPLF is found by its lines, so a UNIX system reply does not get in the way. The same three
    // names are NCSA with its reply and nothing without it.
    const Case cases[] = {
        {"", {"+i8388621.29609,m824255902,/,\tdev", "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF"}, "EPLF", 2},
        {"UNIX Type: L8", {"+i8388621.29609,m824255902,/,\tdev"}, "EPLF", 1},
        {"MAC NCSA", {"Projects/", "Notes", "Read Me"}, "NCSA for MACOS", 3},
        {"Cisco IOS Software, Version 12.2", {"c2600-i-mz.122-8.T.bin", "startup-config"}, "Cisco IOS", 2},
        // Without the system reply nothing claims a name list.
        {"", {"Projects/", "Notes", "Read Me"}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system + " -> " + c.format);
        TIdFTPListItems items;
        std::string format;
        TIdFTPListParseClass parser = nullptr;
        // The return value must agree with the format name: true for a recognised listing, false
        // when the expected name is the empty string.
        EXPECT_EQ(DetectAndLoadListingWithClass(Lines(c.lines), items, format, parser, c.system, true), *c.format != 0);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(items.Count(), c.entries);
        // Only rows without a system reply can be compared, since the other entry point has no way
        // to receive one and could not find the NCSA or Cisco lists.
        if (c.system.empty()) {
            // The engine's entry, which passes no system reply, agrees.
            TIdFTPListItems engineItems;
            std::string engineFormat;
            DetectAndLoadListing(Lines(c.lines), engineItems, engineFormat, "", true);
            EXPECT_EQ(engineFormat, c.format);
        }
    }
}

} // namespace
} // namespace vekftp
