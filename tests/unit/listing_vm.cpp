// VM listings: CMS files in fixed columns, BFS directories and the virtual reader; recognition, the
// entries and detection through the global registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseVM.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Pads on the right but cuts nothing: text longer than width comes back whole and shifts the
// columns after it, so a nine-letter name would push a CMS date from character 54 to 55.
std::string Left(const std::string& text, std::size_t width)
{
    std::string s = text;
    s.resize(std::max(width, s.size()), ' ');
    return s;
}

std::string Right(const std::string& text, std::size_t width)
{
    // The sizes are compared before they are subtracted because both are unsigned: for text longer
    // than width the difference would wrap to a huge count instead of going below zero.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// A CMS line as the server lays it out: name 1-8, type 10-18, format 19-21, record length up to
// 30, record count up to 41, blocks up to 52, and the date part from 54.
std::string CmsLine(const std::string& name, const std::string& type, const std::string& format,
                    const std::string& lrecl, const std::string& records, const std::string& blocks,
                    const std::string& datePart)
{
    // The widths add up to 8 + 1 + 9 + 3 + 9 + 11 + 11 + 1 = 53 characters, so the date part
    // begins at character 54. Numbers end at the right edge of their column and grow to the left.
    return Left(name, 8) + " " + Left(type, 9) + Left(format, 3) + Right(lrecl, 9) + Right(records, 11) +
           Right(blocks, 11) + " " + datePart;
}

// The narrower layout whose year-first date starts at 44: records up to 36, blocks up to 42.
std::string NarrowCmsLine(const std::string& name, const std::string& type, const std::string& format,
                          const std::string& lrecl, const std::string& records, const std::string& blocks,
                          const std::string& datePart)
{
    // Up to character 30 this matches the wide layout. Two columns of six characters instead of
    // eleven take away ten, which moves the date from 54 to 44.
    return Left(name, 8) + " " + Left(type, 9) + Left(format, 3) + Right(lrecl, 9) + Right(records, 6) +
           Right(blocks, 6) + " " + datePart;
}

// The reference must stay good for the whole run, because the recognition cases keep its address
// in their parameters.
const TIdFTPListBase& Cms()
{
    return ParserClass<TIdFTPLPVMCMS>();
}
const TIdFTPListBase& Bfs()
{
    return ParserClass<TIdFTPLPVMBFS>();
}
const TIdFTPListBase& Reader()
{
    return ParserClass<TIdFTPLVirtualReader>();
}

// Checks the line builders without any parser, so a wrong width shows up here and not as a
// puzzling failure further down. Positions in substr count from 0, one less than the character
// numbers given with the builders: the wide date starts at index 53, so its slashes are at 55 and
// 58.
TEST(VMLayout, HelpersPutTheColumnsInPlace)
{
    const std::string line = CmsLine("PROFILE", "EXEC", "V", "72", "15", "1", "05/12/03 10:22:33");
    EXPECT_EQ(line.substr(18, 3), "V  ");
    EXPECT_EQ(line.substr(29, 1), "2");
    EXPECT_EQ(line.substr(40, 1), "5");
    EXPECT_EQ(line.substr(51, 1), "1");
    EXPECT_EQ(line.substr(55, 1), "/");
    EXPECT_EQ(line.substr(58, 1), "/");
    const std::string narrow = NarrowCmsLine("A", "B", "F", "80", "10", "1", "2003-05-12 10:22");
    EXPECT_EQ(narrow.substr(47, 1), "-");
    EXPECT_EQ(narrow.substr(50, 1), "-");
}

// ---- recognition ----

struct RecognitionCase {
    const TIdFTPListBase* parser;
    std::string firstLine;
    bool recognised;
};

class VMRecognition : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P(VMRecognition, DecidesByTheFirstLine)
{
    const RecognitionCase& c = GetParam();
    // The second line is a bare "?", which suits none of the layouts, so a true result rests on
    // the first line alone. The message names the parser and the line.
    EXPECT_EQ(c.parser->RecognizesListing(Lines({c.firstLine, "?"}), "", true), c.recognised)
        << c.parser->FormatName() << ": " << c.firstLine;
}

// CMS refuses a lower-case f, a two-letter format, dots in the date and a line that ends after the
// format. BFS refuses a blank after the closing quote, a year-first date, an L, and a line of only
// four words. For the reader the digit counts are exact: 123 and 01234 both fail as spool numbers,
// as do seven or nine digits in the record count, and without a user the count is no longer the
// third word.
INSTANTIATE_TEST_SUITE_P(
    FirstLines, VMRecognition,
    ::testing::Values(
        RecognitionCase{&Cms(), CmsLine("PROFILE", "EXEC", "V", "72", "15", "1", "05/12/03 10:22:33"), true},
        RecognitionCase{&Cms(), CmsLine("DATA", "FILE", "F", "80", "10", "1", "2003-05-12 10:22:33"), true},
        RecognitionCase{&Cms(), CmsLine("SUB", "", "DIR", "-", "-", "-", "2003-05-12 10:22:33"), true},
        RecognitionCase{&Cms(), NarrowCmsLine("DATA", "FILE", "F", "80", "10", "1", "2003-05-12 10:22"), true},
        RecognitionCase{&Cms(), CmsLine("DATA", "FILE", "f", "80", "10", "1", "2003-05-12 10:22:33"), false},
        RecognitionCase{&Cms(), CmsLine("DATA", "FILE", "FB", "80", "10", "1", "2003-05-12 10:22:33"), false},
        RecognitionCase{&Cms(), CmsLine("DATA", "FILE", "F", "80", "10", "1", "2003.05.12 10:22:33"), false},
        RecognitionCase{&Cms(), "DATA     FILE     F", false},
        // BFS: a closing quote, a month/day/year date, F or D, a fifth field that is not "-".
        RecognitionCase{&Bfs(), "05/12/2003 10:22:33 F 1 12345 OWNER GROUP 'my file.txt'", true},
        RecognitionCase{&Bfs(), "05/12/2003 10:22:33 D 1 - OWNER GROUP 'sub'", false},
        RecognitionCase{&Bfs(), "05/12/2003 10:22:33 D 1 x 'sub'", true},
        RecognitionCase{&Bfs(), "05/12/2003 10:22:33 F 1 12345 'name' ", false},
        RecognitionCase{&Bfs(), "2003/05/12 10:22:33 F 1 12345 'name'", false},
        RecognitionCase{&Bfs(), "05/12/2003 10:22:33 L 1 12345 'name'", false},
        RecognitionCase{&Bfs(), "05/12/2003 10:22:33 F 'name'", false}, RecognitionCase{&Bfs(), "", false},
        // Virtual reader: a four-digit spool number and an eight-digit record count.
        RecognitionCase{&Reader(), "0123 USER1 00000120 2003-05-12 10:22:33 PROFILE EXEC", true},
        RecognitionCase{&Reader(), "0123 USER1 00000120", true},
        RecognitionCase{&Reader(), "123 USER1 00000120 2003-05-12 10:22:33 PROFILE EXEC", false},
        RecognitionCase{&Reader(), "01234 USER1 00000120 2003-05-12 10:22:33 PROFILE EXEC", false},
        RecognitionCase{&Reader(), "0123 USER1 0000120 2003-05-12 10:22:33 PROFILE EXEC", false},
        RecognitionCase{&Reader(), "0123 USER1 000000120 2003-05-12 10:22:33 PROFILE EXEC", false},
        RecognitionCase{&Reader(), "012A USER1 00000120 2003-05-12 10:22:33 PROFILE EXEC", false},
        RecognitionCase{&Reader(), "0123 00000120", false}));

// ---- CMS entries ----

struct CmsCase {
    std::string line;
    std::string name;
    TIdFTPItemKind kind;
    std::int64_t size;
    std::int32_t recordLength, recordCount, blockCount;
    TDateTime modified;
    std::string owner;
    bool hasSize = true;
};

class CmsEntries : public ::testing::TestWithParam<CmsCase> {
protected:
    TClockOverride clock_{At(2024, 6, 20, 12), 0};
};

TEST_P(CmsEntries, FillsNameRecordsSizeDateAndOwner)
{
    const CmsCase& c = GetParam();
    TIdFTPListItems items;
    Cms().LoadListing(Lines({c.line}), items);
    ASSERT_EQ(items.Count(), 1u);
    const auto* e = dynamic_cast<const TIdVMCMSFTPListItem*>(items[0]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FileName().view(), c.name);
    EXPECT_EQ(e->ItemKind, c.kind);
    EXPECT_EQ(e->Size, c.size);
    EXPECT_EQ(e->RecordLength, c.recordLength);
    EXPECT_EQ(e->RecordCount, c.recordCount);
    EXPECT_EQ(e->BlockCount, c.blockCount);
    EXPECT_NEAR(e->LastModified, c.modified, 1e-9);
    EXPECT_EQ(e->FileOwner.view(), c.owner);
    EXPECT_EQ(e->HasSize, c.hasSize);
    EXPECT_TRUE(e->HasLastModified);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CmsEntries,
    ::testing::Values(CmsCase{CmsLine("DATA", "FILE", "F", "80", "10", "1", "2003-05-12 10:22:33 MAINT"), "DATA.FILE",
                              ikFile, 800, 80, 10, 1, At(2003, 5, 12, 10, 22, 33), "MAINT"},
                      // Variable records: the blocks bound the size.
                      CmsCase{CmsLine("PROFILE", "EXEC", "V", "80", "100", "1", "05/12/03 10:22:33 -"), "PROFILE.EXEC",
                              ikFile, 4096, 80, 100, 1, At(2003, 5, 12, 10, 22, 33), ""},
                      CmsCase{CmsLine("SMALL", "EXEC", "V", "80", "10", "1", "05/12/03 10:22:33"), "SMALL.EXEC", ikFile,
                              800, 80, 10, 1, At(2003, 5, 12, 10, 22, 33), ""},
                      CmsCase{CmsLine("ODD", "EXEC", "V", "80", "10", "?", "05/12/03 10:22:33"), "ODD.EXEC", ikFile, 0,
                              80, 10, 0, At(2003, 5, 12, 10, 22, 33), ""},
                      // Fixed records beyond 2 GiB keep the whole product.
                      CmsCase{CmsLine("BIG", "DATA", "F", "32760", "100000", "800000", "2003-05-12 10:22:33"),
                              "BIG.DATA", ikFile, 3276000000LL, 32760, 100000, 800000, At(2003, 5, 12, 10, 22, 33), ""},
                      // Only the first word of the record-count column counts.
                      CmsCase{CmsLine("TWO", "WORDS", "F", "80", "10 X", "1", "2003-05-12 10:22:33"), "TWO.WORDS",
                              ikFile, 800, 80, 10, 1, At(2003, 5, 12, 10, 22, 33), ""},
                      // Folders read no record columns and have no size.
                      CmsCase{CmsLine("SUB", "", "DIR", "99", "99", "99", "2003-05-12 10:22:33"), "SUB", ikDirectory, 0,
                              0, 0, 0, At(2003, 5, 12, 10, 22, 33), "", false},
                      // A folder's name is its whole first word, also past eight characters.
                      CmsCase{"PROJECTFILES      DIR        -          -          - 2021-03-04 10:11:12 -",
                              "PROJECTFILES", ikDirectory, 0, 0, 0, 0, At(2021, 3, 4, 10, 11, 12), "", false},
                      // A date part with only a date gives midnight.
                      CmsCase{CmsLine("NOTIME", "X", "F", "1", "1", "1", "2003-05-12"), "NOTIME.X", ikFile, 1, 1, 1, 1,
                              At(2003, 5, 12), ""},
                      // The narrow layout: the date starts at 44; its block column reads no number.
                      CmsCase{NarrowCmsLine("NARROW", "FILE", "F", "80", "10", "1", "2003-05-12 10:22 OWNER"),
                              "NARROW.FILE", ikFile, 800, 80, 10, 0, At(2003, 5, 12, 10, 22), "OWNER"},
                      // A type written from character 9 on, right after an eight-character name.
                      CmsCase{std::string("ABCDEFGHEXEC     ") +
                                  CmsLine("", "", "F", "1", "1", "1", "2003-05-12").substr(17),
                              "ABCDEFGH.EXEC", ikFile, 1, 1, 1, 1, At(2003, 5, 12), ""}));

TEST(CmsDates, ImpossibleDateCostsOnlyTheDate)
{
    TIdFTPListItems items;
    // The thirtieth of February still fits the column layout, so the line remains an entry and the
    // load returns true. The record columns are read regardless, giving 1 * 1 = 1.
    EXPECT_TRUE(Cms().LoadListing(Lines({CmsLine("A", "B", "F", "1", "1", "1", "02/30/03 10:00:00")}), items));
    ASSERT_EQ(Names(items), std::vector<std::string>{"A.B"});
    EXPECT_FALSE(items[0]->HasLastModified);
    EXPECT_EQ(items[0]->Size, 1);
}

// ---- BFS and virtual reader entries ----

TEST(BfsEntries, QuotedNameWithBlanksKindAndSize)
{
    TClockOverride clock(At(2024, 6, 20, 12), 0);
    TIdFTPListItems items;
    // The quotes mark off the name, so blanks inside it survive. Dates are month first, which
    // makes 05/12 the twelfth of May, and the size, 6 * 1024 * 1024 * 1024, needs more than 32
    // bits.
    Bfs().LoadListing(Lines({"05/12/2003 10:22:33 F 1 6442450944 OWNER GROUP 'my big file.txt'",
                             "01/02/2004 08:00:00 D 1 0 OWNER GROUP 'Sub Dir'"}),
                      items);
    ASSERT_EQ(items.Count(), 2u);
    const auto* file = dynamic_cast<const TIdVMBFSFTPListItem*>(items[0]);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->FileName().view(), "my big file.txt");
    EXPECT_EQ(file->ItemKind, ikFile);
    EXPECT_EQ(file->Size, 6442450944LL);
    EXPECT_NEAR(file->LastModified, At(2003, 5, 12, 10, 22, 33), 1e-9);
    EXPECT_EQ(items[1]->FileName().view(), "Sub Dir");
    EXPECT_EQ(items[1]->ItemKind, ikDirectory);
    // Without any quote the whole line is the head and the name stays empty.
    TIdFTPListItem* unnamed = Bfs().CreateItem(items);
    // RawLine has to be set before FillItem, which takes the line from the item. The direct call
    // also goes past recognition, which asks for a closing quote.
    unnamed->RawLine = "01/02/2004 08:00:00 F 1 7 noquote";
    Bfs().FillItem(*unnamed, "");
    EXPECT_EQ(unnamed->FileName().view(), "");
    EXPECT_EQ(unnamed->Size, 7);
}

TEST(ReaderEntries, NameTypeRecordsAndDateWithoutSize)
{
    TClockOverride clock(At(2024, 6, 20, 12), 0);
    TIdFTPListItems items;
    // The second line ends after the name, so its file name gets neither a type nor a dot.
    Reader().LoadListing(Lines({"0123 USER1 00000120 2003-05-12 10:22:33 PROFILE EXEC",
                                "0124 USER2 00000007 2004-01-02 08:00:00 NOTYPE"}),
                         items);
    ASSERT_EQ(items.Count(), 2u);
    const auto* e = dynamic_cast<const TIdVMVirtualReaderFTPListItem*>(items[0]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FileName().view(), "PROFILE.EXEC");
    EXPECT_EQ(e->LocalName.view(), "profile.exec");
    // Leading zeros do not make the number octal: 00000120 is 120, where an octal reading would
    // give 80.
    EXPECT_EQ(e->RecordCount, 120);
    EXPECT_NEAR(e->LastModified, At(2003, 5, 12, 10, 22, 33), 1e-9);
    EXPECT_EQ(e->Size, 0);
    // A record count alone gives no byte size, so the 0 in Size comes with HasSize false and can
    // be told from a real size of 0.
    EXPECT_FALSE(e->HasSize);
    EXPECT_TRUE(e->HasLastModified);
    EXPECT_EQ(e->ItemKind, ikFile);
    EXPECT_EQ(items[1]->FileName().view(), "NOTYPE");
}

// ---- detection through the registry ----

struct DetectionCase {
    std::vector<std::string> lines;
    std::string format;
    // In these listings every line is an entry, folders included, so this equals the number of
    // lines.
    std::size_t entries;
};

class VMDetection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(VMDetection, RegistryPicksTheLayout)
{
    TClockOverride clock(At(2024, 6, 20, 12), 0);
    const DetectionCase& c = GetParam();
    ExpectDetectedAs(c.lines, c.format, c.entries);
}

// The two CMS listings differ in date form, month first with a two-digit year against year first,
// yet share one format name. The reader lines pad the user and the name with several blanks, so a
// run of blanks must count as one separator.
INSTANTIATE_TEST_SUITE_P(
    Listings, VMDetection,
    ::testing::Values(DetectionCase{{CmsLine("PROFILE", "EXEC", "V", "72", "15", "1", "05/12/03 10:22:33 -"),
                                     CmsLine("DATA", "FILE", "F", "80", "1200", "24", "06/01/04 08:00:00 -"),
                                     CmsLine("NOTES", "", "DIR", "-", "-", "-", "06/01/04 08:00:00 -")},
                                    "VM/CMS",
                                    3},
                      DetectionCase{{CmsLine("PROFILE", "EXEC", "V", "72", "15", "1", "2003-05-12 10:22:33"),
                                     CmsLine("DATA", "FILE", "F", "80", "1200", "24", "2004-06-01 08:00:00")},
                                    "VM/CMS",
                                    2},
                      DetectionCase{{"05/12/2003 10:22:33 F 1 12345 OWNER GROUP 'my file.txt'",
                                     "01/02/2004 08:00:00 D 1 0 OWNER GROUP 'sub'"},
                                    "VM/BFS",
                                    2},
                      DetectionCase{{"0123 USER1    00000120 2003-05-12 10:22:33 PROFILE  EXEC",
                                     "0124 USER2    00000007 2004-01-02 08:00:00 NOTES    LIST"},
                                    "VM Virtual Reader",
                                    2}));

} // namespace
} // namespace vekftp
