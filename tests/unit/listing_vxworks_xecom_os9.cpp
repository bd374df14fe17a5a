// Listings of embedded and real-time systems with a heading of column titles: Wind River VxWorks,
// Xecom MicroRTOS and MicroWare OS-9.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseMicrowareOS9.h"
#include "listing/parsers/IdFTPListParseVxWorks.h"
#include "listing/parsers/IdFTPListParseXecomMicroRTOS.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Pins the clock for the tests that load dates. The Xecom tests do without the fixture, because
// that layout lists no dates.
class Embedded : public ::testing::Test {
protected:
    TClockOverride clock_{At(2024, 6, 20, 12, 0), 0};
};

// ---- VxWorks ----

const TIdFTPLPVxWorks& VxWorks()
{
    return ParserClass<TIdFTPLPVxWorks>();
}

// Loaded directly and also given to the registry test, so a change here affects the expected count
// of 4 in both places. Of the ten lines, the blank one, the heading, the two rows of dashes and
// the two closing "value" lines must give no entry.
const std::vector<std::string> VxWorksSample = {
    "",
    "--------",
    "  size          date       time       name",
    "--------       ------     ------    --------",
    "    512    JUL-06-2000  13:24:06   .                 <DIR>",
    "    512    07-06-2000  13:24:06   sub dir   <DIR>",
    "  55296    JUL-06-2000  13:24:06   fs.tgz",
    "6442450944  DEC-25-04  23:59:59   big image.bin  ",
    "value = 0 = 0x0",
    "value of nothing",
};

TEST_F(Embedded, VxWorksListing)
{
    TIdFTPListItems items;
    ASSERT_TRUE(VxWorks().LoadListing(Lines(VxWorksSample), items));
    struct Expected {
        std::string name;
        TIdFTPItemKind kind;
        std::int64_t size;
        TDateTime modified;
    };
    // "JUL-06-2000" and "07-06-2000" name the same day, so the month comes first as a word or as a
    // number. The two-digit year 04 becomes 2004. "<DIR>" and the blanks around it are cut from
    // the name, the blank inside "sub dir" is kept, and the blanks after "big image.bin" are
    // dropped.
    const std::vector<Expected> expected = {
        {".", ikDirectory, 512, At(2000, 7, 6, 13, 24, 6)},
        {"sub dir", ikDirectory, 512, At(2000, 7, 6, 13, 24, 6)},
        {"fs.tgz", ikFile, 55296, At(2000, 7, 6, 13, 24, 6)},
        {"big image.bin", ikFile, 6442450944LL, At(2004, 12, 25, 23, 59, 59)},
    };
    // A wrong count ends the test here, which keeps the loop from reading past the last entry; the
    // names found are printed to show which line was lost or added.
    ASSERT_EQ(items.Count(), expected.size()) << ::testing::PrintToString(Names(items));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(items[i]->FileName().view(), expected[i].name);
        EXPECT_EQ(items[i]->ItemKind, expected[i].kind);
        EXPECT_EQ(items[i]->Size, expected[i].size);
        EXPECT_TRUE(items[i]->HasSize);
        EXPECT_NEAR(items[i]->LastModified, expected[i].modified, 1e-9);
    }
}

TEST_F(Embedded, VxWorksHeadingAndFailures)
{
    struct Case {
        std::string line;
        bool heading;
    };
    // The four titles must come first, in this order and in lower case; further words after them
    // do no harm.
    const std::vector<Case> cases = {
        {"size date time name", true},
        {"  size   date   time   name   extra", true},
        {"size", false},
        {"size date time", false},
        {"Size date time name", false},
        {"name size date time", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VxWorks().IsHeadingLine(c.line), c.heading) << c.line;
        // The same line is placed behind a blank line and a row of dashes. Recognition has to skip
        // both and then agree with IsHeadingLine, so one expected value serves both checks.
        EXPECT_EQ(VxWorks().RecognizesListing(Lines({"  ", "-----", c.line}), "", true), c.heading) << c.line;
    }
    // The header pass: an unreadable line between two entries costs that line only.
    TIdFTPListItems items;
    EXPECT_TRUE(VxWorks().LoadListing(Lines({"size date time name", "1 JAN-30-2000 00:00:00 a",
                                             "1 FEB-30-2000 00:00:00 x", "2 JAN-30-2000 00:00:00 b"}),
                                      items));
    // FEB-30 removes the whole entry "x" here, while OS-9 below keeps an entry whose clock is
    // unreadable. Loading still reports success.
    EXPECT_EQ(Names(items), (std::vector<std::string>{"a", "b"}));
}

// ---- Xecom MicroRTOS ----

const TIdFTPLPXecomMicroRTOS& Xecom()
{
    return ParserClass<TIdFTPLPXecomMicroRTOS>();
}

TEST(Xecom, Listing)
{
    TIdFTPListItems items;
    ASSERT_TRUE(
        Xecom().LoadListing(Lines({"Start    End      length  File name", "-------- -------- ------ ---------",
                                   "1F       10FF     4321    BOOT.BIN", "  7FFF0000 7FFFFFFF 65536   config data",
                                   "zz 12 3 odd", "** Total 3 files, 69861 bytes **"}),
                            items));
    struct Expected {
        std::string name;
        // The addresses are signed 32-bit values; 0x7FFFFFFF in the sample is the highest one that
        // fits.
        std::int32_t start;
        std::int32_t end;
        std::int64_t size;
    };
    // Addresses are read as hexadecimal and the length as decimal. For BOOT.BIN, 0x10FF - 0x1F + 1
    // is 4351 - 31 + 1 = 4321, the listed length. For "odd" the range 0 to 0x12 would give 19, so
    // the expected 3 shows that the length is read from its own column and not computed.
    const std::vector<Expected> expected = {
        {"BOOT.BIN", 0x1F, 0x10FF, 4321},
        {"config data", 0x7FFF0000, 0x7FFFFFFF, 65536},
        // Columns that are no hexadecimal numbers read as 0; "12" is hexadecimal.
        {"odd", 0, 0x12, 3},
    };
    ASSERT_EQ(items.Count(), expected.size()) << ::testing::PrintToString(Names(items));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A cast to a reference throws when the entry has another type, so a wrong item class
        // fails the test and no null check is needed.
        const auto& e = dynamic_cast<const TIdXecomMicroRTOSTPListItem&>(*items[i]);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(e.FileName().view(), expected[i].name);
        EXPECT_EQ(e.StartAddress, expected[i].start);
        EXPECT_EQ(e.EndAddress, expected[i].end);
        EXPECT_EQ(e.Size, expected[i].size);
        EXPECT_EQ(e.ItemKind, ikFile);
        EXPECT_TRUE(e.HasSize);
        EXPECT_FALSE(e.HasLastModified);
    }
}

TEST(Xecom, HeadingAndSummaryLines)
{
    struct Case {
        std::string line;
        bool heading;
        bool summary;
    };
    // No row is heading and summary at once. Blanks between titles may vary, but an extra word or
    // a small "start" is refused. A summary needs a number after "Total", the comma after "files"
    // and the closing "**"; each refused summary row lacks one of these.
    const std::vector<Case> cases = {
        {"Start End length File name", true, false},       {"  Start   End  length  File   name  ", true, false},
        {"Start End length File name size", false, false}, {"start End length File name", false, false},
        {"** Total 3 files, 69861 bytes **", false, true}, {"** Total three files, 69861 bytes **", false, false},
        {"** Total 3 files, 69861 bytes", false, false},   {"** Total 3 files 69861 bytes **", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Xecom().IsHeadingLine(c.line), c.heading) << c.line;
        EXPECT_EQ(Xecom().IsSummaryLine(c.line), c.summary) << c.line;
    }
}

// ---- MicroWare OS-9 ----

const TIdFTPLPMicrowareOS9& Os9()
{
    return ParserClass<TIdFTPLPMicrowareOS9>();
}

// Two headings stand before the entries: the directory line with its time and the row of column
// titles. The entries mix years of two and four digits, and the last one has a clock with a letter
// in it.
const std::vector<std::string> Os9Sample = {
    "                            Directory of . 12:00:01",
    "",
    "Owner    Last modified  Attributes Sector Bytecount Name",
    "-------  -------------  ---------- ------ --------- ----",
    "  0.0    97/03/20 0945  d-ewrewr     2E0      2048 CMDS",
    " 12.3  2004/12/25 2359  ---wr-wr   1F000   6442450944   two  blanks",
    "  0.0    97/03/20 0945  D-ewrewr      A       320 UPPER",
    "  0.0    97/03/20 9x45  ----r-wr      A       320 oddclock",
};

TEST_F(Embedded, Os9Listing)
{
    TIdFTPListItems items;
    ASSERT_TRUE(Os9().LoadListing(Lines(Os9Sample), items));
    struct Expected {
        std::string name;
        TIdFTPItemKind kind;
        std::string owner;
        std::string permissions;
        // The eight attribute characters are split 2 + 3 + 3. For "----r-wr" this gives "--" for
        // the mode flags, "--r" for public access and "-wr" for the owner.
        std::string modeFlags;
        std::string publicAccess;
        std::string ownerAccess;
        std::int32_t sector;
        std::int64_t size;
        TDateTime modified;
    };
    // Sectors are hexadecimal: 2E0 is 2 * 256 + 14 * 16 = 736. The time has no colon, so 0945
    // means 9:45, and the year 97 becomes 1997. Three blanks follow the byte count in the second
    // entry; one is the separator, so two remain in front of the name.
    const std::vector<Expected> expected = {
        // The listed clock time is kept.
        {"CMDS", ikDirectory, "0.0", "d-ewrewr", "d-", "ewr", "ewr", 0x2E0, 2048, At(1997, 3, 20, 9, 45)},
        // The name keeps the blanks beyond the one after the byte count.
        {"  two  blanks", ikFile, "12.3", "---wr-wr", "--", "-wr", "-wr", 0x1F000, 6442450944LL,
         At(2004, 12, 25, 23, 59)},
        // Only a lower-case "d" marks a folder.
        {"UPPER", ikFile, "0.0", "D-ewrewr", "D-", "ewr", "ewr", 0xA, 320, At(1997, 3, 20, 9, 45)},
        // A clock that is no clock leaves the day.
        {"oddclock", ikFile, "0.0", "----r-wr", "--", "--r", "-wr", 0xA, 320, At(1997, 3, 20)},
    };
    ASSERT_EQ(items.Count(), expected.size()) << ::testing::PrintToString(Names(items));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = dynamic_cast<const TIdMicrowareOS9FTPListItem&>(*items[i]);
        const Expected& x = expected[i];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(e.FileName().view(), x.name);
        EXPECT_EQ(e.ItemKind, x.kind);
        EXPECT_EQ(e.FileOwner.view(), x.owner);
        EXPECT_EQ(e.PermissionText.view(), x.permissions);
        EXPECT_EQ(e.ModeFlags.view(), x.modeFlags);
        EXPECT_EQ(e.PublicAccess.view(), x.publicAccess);
        EXPECT_EQ(e.OwnerAccess.view(), x.ownerAccess);
        EXPECT_EQ(e.StartSector, x.sector);
        EXPECT_EQ(e.Size, x.size);
        EXPECT_NEAR(e.LastModified, x.modified, 1e-9);
    }
}

TEST(Os9, HeadingLines)
{
    struct Case {
        std::string line;
        bool heading;
    };
    // The directory line must end in a time with seconds: "12:00:01" passes, "12:00" does not, and
    // a date may stand before it. The title row is compared as a whole, so "Modified" with a
    // capital or one more title is refused.
    const std::vector<Case> cases = {
        {"Directory of /h0/CMDS 12:00:01", true},
        {"  Directory of . 2004/12/25 23:59:59", true},
        {"Directory of . 12:00", false},
        {"Directory of", false},
        {"directory of . 12:00:01", false},
        {"Owner Last modified Attributes Sector Bytecount Name", true},
        {"Owner Last modified Attributes Sector Bytecount Name Extra", false},
        {"Owner Last Modified Attributes Sector Bytecount Name", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Os9().IsHeadingLine(c.line), c.heading) << c.line;
}

// ---- detection through the registry ----

TEST_F(Embedded, RegistryDetectsEachFamily)
{
    struct Case {
        std::string format;
        std::vector<std::string> lines;
        std::size_t entries;
    };
    // The counts leave out headings, rules and summaries: 4 of 10 lines for VxWorks, 2 of 4 for
    // Xecom and 4 of 8 for OS-9.
    const std::vector<Case> cases = {
        {"Wind River VxWorks", VxWorksSample, 4},
        {"Xercom Micro RTOS",
         {"Start    End      length  File name", "1F       10FF     4321    BOOT.BIN",
          "2000     20FF     256     CONFIG.DAT", "** Total 2 files, 4577 bytes **"},
         2},
        {"MicroWare OS-9", Os9Sample, 4},
    };
    for (const Case& c : cases) {
        ExpectDetectedAs(c.lines, c.format, c.entries);
    }
}

} // namespace
} // namespace vekftp
