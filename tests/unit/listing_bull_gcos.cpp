// Listings of Bull GCOS7 and GCOS8 servers: fixed columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListTypes.h"
#include "listing/parsers/IdFTPListParseBullGCOS7.h"
#include "listing/parsers/IdFTPListParseBullGCOS8.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Text longer than the width comes back whole, so an overlong owner or date pushes the later
// columns to the right. The comparison comes before the subtraction because size_t is unsigned and
// a negative difference would wrap to a huge count.
std::string Pad(const std::string& text, std::size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// Type at 1, flag at 3, owner from 25, the 12-character date from 42, name from 55.
std::string Gcos7Line(char type, char flag, const std::string& owner, const std::string& date, const std::string& name)
{
    // The parts before the name add up to 1 + 1 + 1 + 1 + 19 + 1 + 17 + 12 + 1 = 54 characters.
    // The chain starts from a std::string so that the characters are appended, not added as
    // integers.
    return std::string(1, type) + ' ' + flag + ' ' + Pad("F 0042 SEQ", 19) + ' ' + Pad(owner, 17) + Pad(date, 12) +
           ' ' + name;
}

// Type at 1, triplets at 3, size ending at 25, date at 27, time at 36, owner at 46, name at 60.
std::string Gcos8Line(char type, const std::string& triplets, const std::string& size, const std::string& date,
                      const std::string& time, const std::string& owner, const std::string& name)
{
    // The size is set flush right in 11 characters, "1234" behind seven blanks. It must not be
    // longer than that: the subtraction is unsigned and would wrap on a twelfth digit.
    return std::string(1, type) + ' ' + triplets + ' ' + std::string(11 - size.size(), ' ') + size + ' ' +
           Pad(date, 8) + ' ' + Pad(time, 8) + "  " + Pad(owner, 14) + name;
}

// Holds the clock at noon on 20 June 2024 for the length of each test, so no result can depend on
// the day the tests run.
class BullListings : public ListingEntries {
protected:
    TClockOverride clock_{At(2024, 6, 20, 12, 0), 0};
};

// ---- GCOS7 ----

const TIdFTPLPGOS7& Gcos7()
{
    return ParserClass<TIdFTPLPGOS7>();
}

TEST(BullGcos7Routines, DigitsOrBlanksAndCommas)
{
    EXPECT_TRUE(IsDigitsOrBlanks(""));
    EXPECT_TRUE(IsDigitsOrBlanks(" 5"));
    EXPECT_FALSE(IsDigitsOrBlanks("5,"));
    EXPECT_FALSE(IsDigitsOrBlanks("\t"));
    EXPECT_EQ(RemoveCommas("Jan 15, 2003,"), "Jan 15 2003");
}

TEST(BullGcos7Recognition, FirstLineColumns)
{
    // Each copy below differs from the accepted line in one character, so a refusal points at one
    // column. Indexes count from 0: the date starts at 41, so 45 is the first digit of the day, 47
    // the comma and 51 a digit of the year.
    const std::string good = Gcos7Line('-', '-', "OPERATOR", "Jan 15, 2003", "REPORT");
    std::string type = good, flag = good, owner = good, day = good, comma = good, year = good;
    type[0] = 'l';
    flag[2] = 'x';
    owner[24] = ' ';
    day[45] = 'x';
    comma[47] = '.';
    year[51] = 'O';
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // The comma may be a blank and the whole date may be missing, but the name must start right at
    // column 55. An empty line ahead of a good one is refused, so the first line decides.
    const std::vector<Case> cases = {
        {{good, "anything"}, true},
        {{Gcos7Line('d', 's', "OPERATOR", "Jan 15  2003", "SUB")}, true},
        {{Gcos7Line('-', 'm', "OPERATOR", "            ", "X")}, true},
        {{Gcos7Line('-', '-', "OPERATOR", "Jan 15, 2003", "")}, false}, // 54 characters
        {{Gcos7Line('-', '-', "OPERATOR", "Jan 15, 2003", " X")}, false},
        {{type}, false},
        {{flag}, false},
        {{owner}, false},
        {{day}, false},
        {{comma}, false},
        {{year}, false},
        {{"", good}, false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gcos7().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.empty() ? "(none)" : c.lines[0]);
}

struct Gcos7Case {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
    std::string owner;
    bool hasDate;
    TDateTime modified;
};

TEST_F(BullListings, Gcos7Entries)
{
    const std::vector<Gcos7Case> cases = {
        {Gcos7Line('-', '-', "OPERATOR", "Jan 15, 2003", "MONTHLY REPORT"), ikFile, "MONTHLY REPORT", "OPERATOR", true,
         At(2003, 1, 15)},
        {Gcos7Line('d', 'd', "SYSADMIN", "Dec 31  1999", "SUB.LIB"), ikDirectory, "SUB.LIB", "SYSADMIN", true,
         At(1999, 12, 31)},
        // A one-digit day stands after a blank.
        {Gcos7Line('-', 's', "OPERATOR", "Feb  5, 2004", "X"), ikFile, "X", "OPERATOR", true, At(2004, 2, 5)},
        // The name is taken as it stands, blanks behind it too.
        {Gcos7Line('-', '-', "OPERATOR", "Jan 15, 2003", "TRAIL  "), ikFile, "TRAIL  ", "OPERATOR", true,
         At(2003, 1, 15)},
        // No date in the listing: the entry says so.
        {Gcos7Line('-', '-', "OPERATOR", "", "UNDATED"), ikFile, "UNDATED", "OPERATOR", false, 0},
    };
    for (const Gcos7Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The cast to a reference throws std::bad_cast if the item is of another type, which fails
        // the test before the owner is read.
        auto& e = dynamic_cast<TIdOwnerFTPListItem&>(Fill(Gcos7(), c.line));
        EXPECT_EQ(e.ItemKind, c.kind);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.FileOwner.view(), c.owner);
        EXPECT_EQ(e.HasLastModified, c.hasDate);
        // The tolerance is in days: 1e-8 of a day is just under a millisecond.
        EXPECT_NEAR(e.LastModified, c.modified, 1e-8);
        // The listing gives no size.
        EXPECT_FALSE(e.HasSize);
    }
}

TEST_F(BullListings, Gcos7ImpossibleDateCostsOnlyTheDate)
{
    // One month name that does not exist and one day that its month lacks. Neither may raise out
    // of the parser, and the fields around the date must still be filled.
    for (const char* date : {"Foo 15, 2003", "Feb 30, 2003"}) {
        const auto& e = dynamic_cast<TIdOwnerFTPListItem&>(Fill(Gcos7(), Gcos7Line('-', '-', "OPERATOR", date, "X")));
        EXPECT_EQ(e.FileName().view(), "X") << date;
        EXPECT_EQ(e.FileOwner.view(), "OPERATOR") << date;
        EXPECT_FALSE(e.HasLastModified) << date;
    }
}

// ---- GCOS8 ----

const TIdFTPLPGOS8& Gcos8()
{
    return ParserClass<TIdFTPLPGOS8>();
}

TEST(BullGcos8Recognition, FirstLineColumns)
{
    const std::string good = Gcos8Line('-', "rwx r-x r--", "1234", "01/15/03", "10:30:00", "OPERATOR", "REPORT");
    // Index 24 is the last digit of the size, at column 25; index 5 is the blank between the first
    // two triplets.
    std::string size = good, gap = good;
    size[24] = 'K';
    gap[5] = '-';
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // With a one-character name the second line is 60 characters long and passes, while good cut
    // to 59 has no name left and fails. That second line also shows that date, time and owner may
    // be blank and that t and s may stand in the triplets.
    const std::vector<Case> cases = {
        {{good, "anything"}, true},
        {{Gcos8Line('d', "tsr wx- ---", "0", "", "", "", "N")}, true},
        {{good.substr(0, 59)}, false},
        {{Gcos8Line('l', "rwx r-x r--", "1", "01/15/03", "10:30:00", "OPERATOR", "X")}, false},
        {{Gcos8Line('-', "rwq r-x r--", "1", "01/15/03", "10:30:00", "OPERATOR", "X")}, false},
        {{size}, false},
        {{gap}, false},
        {{"  ", good}, false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gcos8().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.empty() ? "(none)" : c.lines[0]);
}

struct Gcos8Case {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
    std::int64_t size;
    std::string owner;
    std::string permissions;
    bool hasDate;
    TDateTime modified;
};

TEST_F(BullListings, Gcos8Entries)
{
    // 64424509440 is 15 times 2 to the 32nd, so a size cut to 32 bits would come out as 0. It also
    // fills the size column's 11 characters. Dashes in the date are read month first, like
    // slashes: 06-01-04 is 1 June.
    const std::vector<Gcos8Case> cases = {
        {Gcos8Line('-', "rwx r-x r--", "1234", "01/15/03", "10:30:00", "OPERATOR", "MONTHLY REPORT"), ikFile,
         "MONTHLY REPORT", 1234, "OPERATOR", "- rwx r-x r--", true, At(2003, 1, 15, 10, 30)},
        {Gcos8Line('d', "rwx --- ---", "0", "12/31/99", " 9:05:01", "SYS ADMIN", "SUB"), ikDirectory, "SUB", 0,
         "SYS ADMIN", "d rwx --- ---", true, At(1999, 12, 31, 9, 5, 1)},
        // Sizes beyond 32 bits; no time gives midnight.
        {Gcos8Line('-', "rw- rw- rw-", "64424509440", "06-01-04", "", "OPERATOR", "BIG"), ikFile, "BIG", 64424509440LL,
         "OPERATOR", "- rw- rw- rw-", true, At(2004, 6, 1)},
        // No date in the listing: the entry says so.
        {Gcos8Line('-', "r-- r-- r--", "7", "", "", "OPERATOR", "UNDATED"), ikFile, "UNDATED", 7, "OPERATOR",
         "- r-- r-- r--", false, 0},
    };
    for (const Gcos8Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto& e = dynamic_cast<TIdFTPLPGOS8ListItem&>(Fill(Gcos8(), c.line));
        EXPECT_EQ(e.ItemKind, c.kind);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.Size, c.size);
        EXPECT_EQ(e.FileOwner.view(), c.owner);
        EXPECT_EQ(e.PermissionText.view(), c.permissions);
        // The permission text keeps the type character and a blank in front, so the triplets start
        // at 2, 6 and 10: "- rwx r-x r--" yields rwx, r-x and r--.
        EXPECT_EQ(e.UserAccess.view(), c.permissions.substr(2, 3));
        EXPECT_EQ(e.GroupAccess.view(), c.permissions.substr(6, 3));
        EXPECT_EQ(e.OtherAccess.view(), c.permissions.substr(10, 3));
        EXPECT_EQ(e.HasLastModified, c.hasDate);
        EXPECT_NEAR(e.LastModified, c.modified, 1e-8);
    }
}

TEST_F(BullListings, Gcos8ImpossibleDateOrTimeCostsOnlyTheDate)
{
    // The third pair has a good date but hour 25: the entry then loses its date altogether and
    // does not fall back to midnight, as it would with an empty time.
    for (const auto& [date, time] : std::vector<std::pair<std::string, std::string>>{
             {"13/01/03", "10:30:00"}, {"02/30/03", ""}, {"01/15/03", "25:00:00"}}) {
        const auto& e = Fill(Gcos8(), Gcos8Line('-', "rwx r-x r--", "1", date, time, "OPERATOR", "X"));
        EXPECT_EQ(e.FileName().view(), "X") << date << " " << time;
        EXPECT_EQ(e.Size, 1) << date << " " << time;
        EXPECT_FALSE(e.HasLastModified) << date << " " << time;
    }
}

// ---- through the global registry ----

TEST(BullListingsPass, RegistryDetectsEachFamily)
{
    TClockOverride clock(At(2024, 6, 20), 0);
    struct Case {
        const char* format;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Bull GCOS8",
         {Gcos8Line('d', "rwx r-x r-x", "0", "12/31/99", "09:05:01", "SYSADMIN", "SUB"),
          Gcos8Line('-', "rwx r-x r--", "1234", "01/15/03", "10:30:00", "OPERATOR", "MONTHLY REPORT")}},
        {"Bull GCOS7",
         {Gcos7Line('d', 'd', "SYSADMIN", "Dec 31, 1999", "SUB"),
          Gcos7Line('-', '-', "OPERATOR", "Jan 15, 2003", "MONTHLY REPORT")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TIdFTPListItems items;
        // Both families open with a type character and a blank, so the right name shows that the
        // registry told them apart by the columns behind.
        EXPECT_EQ(DetectListing(c.lines, items), c.format);
        ASSERT_EQ(items.Count(), 2u);
        EXPECT_EQ(items[0]->ItemKind, ikDirectory);
        EXPECT_EQ(items[1]->FileName().view(), "MONTHLY REPORT");
    }
}

} // namespace
} // namespace vekftp
