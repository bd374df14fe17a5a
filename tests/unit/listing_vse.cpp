// VSE listings: the six layouts, their recognition by the first line, the entries, and detection
// through the global registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseVSE.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// The six accessors hand out the layouts as the common base class, so one table can hold their
// addresses and one test body can run against each of them. The tables keep `&Root()` and the
// like, so what is returned must outlive the test run; a reference to a local object would leave
// every row dangling.
const TIdFTPListBase& Root()
{
    return ParserClass<TIdFTPLPVSERootDir>();
}
const TIdFTPListBase& Vtoc()
{
    return ParserClass<TIdFTPLPVSEVTOC>();
}
const TIdFTPListBase& Power()
{
    return ParserClass<TIdFTPLPVSEPowerQueue>();
}
const TIdFTPListBase& Vsam()
{
    return ParserClass<TIdFTPLPVSEVSAMCatalog>();
}
const TIdFTPListBase& Library()
{
    return ParserClass<TIdFTPLPVSELibrary>();
}
const TIdFTPListBase& SubLibrary()
{
    return ParserClass<TIdFTPLPVSESubLibrary>();
}

// gtest builds a new fixture object for each test, so the clock is pinned before a test body
// starts and released when it ends. The expected dates do not come from that clock: the lines that
// carry a date give the year with four digits.
class VSEListing : public ListingEntries {
protected:
    TClockOverride clock_{At(2024, 6, 20, 12), 0};
};

// ---- recognition ----

struct RecognitionCase {
    // Points to a parser the case does not own. The test dereferences it without a null check, so
    // each row has to set it.
    const TIdFTPListBase* parser;
    std::string firstLine;
    bool recognised;
};

// Each row of the table becomes a test of its own, so one wrong answer does not hide the rows
// behind it.
class VSERecognition : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P(VSERecognition, DecidesByTheFirstLine)
{
    // The parser is asked directly, not through the registry, so a row tells what this one layout
    // answers and nothing about which layout would win. The message adds the format name and the
    // line, because the row number alone would not show which rule failed.
    const RecognitionCase& c = GetParam();
    // A second line that fits no layout shows that only the first one counts.
    EXPECT_EQ(c.parser->RecognizesListing(Lines({c.firstLine, "?"}), "", true), c.recognised)
        << c.parser->FormatName() << ": " << c.firstLine;
}

// Near misses differ from an accepted line in one point, so a failure leads to one rule. A letter
// run is an unbroken piece of the given text: "DV" stands in "SDVIU", but "SV" does not, as D lies
// between the two; "EK" stands in "EKR". For the POWER queue, "PAYROLL.00123" has one dot and
// "PAY.ROLL.00123.01" has three, and both fail. In "12 2003/05/12 10:22:33 F" the date has moved
// to field 2, so the sublibrary finds none in field 4.
INSTANTIATE_TEST_SUITE_P(
    FirstLines, VSERecognition,
    ::testing::Values(
        // Root directory: the whole rest after the first word must be a listed type.
        RecognitionCase{&Root(), "PRD2     <Library>", true},
        RecognitionCase{&Root(), "ESDS.FILE Entry Seq VSAM  ", true},
        RecognitionCase{&Root(), "PRD2     <Library> more", false},
        RecognitionCase{&Root(), "PRD2     <library>", false}, RecognitionCase{&Root(), "<Library>", false},
        // VTOC: five fields, a letter run of "SDVIU", a number in field 4.
        RecognitionCase{&Vtoc(), "VSE.DUMP.FILE 2003-05-12 10:22:33 1200 D", true},
        RecognitionCase{&Vtoc(), "VSE.DUMP.FILE 2003-05-12 10:22:33 1200 DV", true},
        RecognitionCase{&Vtoc(), "VSE.DUMP.FILE 2003-05-12 10:22:33 1200 SV", false},
        RecognitionCase{&Vtoc(), "VSE.DUMP.FILE 2003-05-12 10:22:33 1200 D X", false},
        RecognitionCase{&Vtoc(), "VSE.DUMP.FILE 2003-05-12 10:22:33 1200 X", false},
        RecognitionCase{&Vtoc(), "VSE.DUMP.FILE 2003-05-12 10:22:33 12K0 D", false},
        // POWER queue: two dots in the name, four numbers, a disposition letter; 6 or 7 fields.
        RecognitionCase{&Power(), "PAYROLL.00123.01 120 1 1 3 K OPER1", true},
        RecognitionCase{&Power(), "PAYROLL.00123.01 120 1 1 3 *", true},
        RecognitionCase{&Power(), "PAYROLL.00123 120 1 1 3 K OPER1", false},
        RecognitionCase{&Power(), "PAY.ROLL.00123.01 120 1 1 3 K OPER1", false},
        RecognitionCase{&Power(), "PAYROLL.00123.01 120 1 1 3 Q OPER1", false},
        RecognitionCase{&Power(), "PAYROLL.00123.01 120 1 x 3 K OPER1", false},
        RecognitionCase{&Power(), "PAYROLL.00123.01 120 1 1 K", false},
        RecognitionCase{&Power(), "PAYROLL.00123.01 120 1 1 3 K OPER1 X", false},
        // VSAM catalog: five fields, a letter run of "EKR".
        RecognitionCase{&Vsam(), "USER.KSDS 2003-05-12 10:22:33 40960 K", true},
        RecognitionCase{&Vsam(), "USER.KSDS 2003-05-12 10:22:33 40960 EK", true},
        RecognitionCase{&Vsam(), "USER.KSDS 2003-05-12 10:22:33 40960 X", false},
        RecognitionCase{&Vsam(), "USER.KSDS 2003-05-12 10:22:33 big K", false},
        // Library: the text after the first word must begin with "<Sub Library>".
        RecognitionCase{&Library(), "PRD2 <Sub Library> 123456 42 2003/05/12 10:22", true},
        RecognitionCase{&Library(), "PRD2   <Sub Library>", true},
        RecognitionCase{&Library(), "PRD2 <Sub Library", true},
        RecognitionCase{&Library(), "PRD2 <Sub Lib> 123456 42 2003/05/12", false},
        RecognitionCase{&Library(), "<Sub Library> 123456", false},
        // Sublibrary: " F" or " S" at the very end, a date and a time in fields 4 and 5.
        RecognitionCase{&SubLibrary(), "DFHSIT.PHASE 1024 12 2003/05/12 10:22:33 F", true},
        RecognitionCase{&SubLibrary(), "DFHSIT.PHASE 1024 12 2003/05/12 10:22:33 2004/01/02 11:00:00 S", true},
        RecognitionCase{&SubLibrary(), "DFHSIT.PHASE 1024 12 2003/05/12 10:22:33F", false},
        RecognitionCase{&SubLibrary(), "DFHSIT.PHASE 1024 12 2003-05-12 10:22:33 F", false},
        RecognitionCase{&SubLibrary(), "DFHSIT.PHASE 1024 12 2003/05/12 10.22.33 F", false},
        RecognitionCase{&SubLibrary(), "12 2003/05/12 10:22:33 F", false},
        RecognitionCase{&SubLibrary(), " F", false}));

TEST(VSERecognitionEmpty, NoLinesIsNoListingOfAnyLayout)
{
    // An empty list has no first line to look at, so each layout must answer false before it reads
    // one.
    for (const TIdFTPListBase* parser : {&Root(), &Vtoc(), &Power(), &Vsam(), &Library(), &SubLibrary()})
        EXPECT_FALSE(parser->RecognizesListing(TStringList(), "", true)) << parser->FormatName();
}

// ---- entries ----

TEST_F(VSEListing, RootEntriesAreFoldersButTheEntrySequencedFile)
{
    struct Case {
        std::string line;
        std::string name;
        TIdFTPItemKind kind;
    };
    // The last row has a type text that is not among the usual ones and still gives a folder.
    // Filling an entry is thus more lenient than recognising a listing: what is not "Entry Seq
    // VSAM" counts as a folder.
    for (const Case& c : std::vector<Case>{
             {"PRD2     <Library>", "PRD2", ikDirectory},
             {"POWER    <Power Queues>", "POWER", ikDirectory},
             {"ESDS.FILE Entry Seq VSAM", "ESDS.FILE", ikFile},
             {"ODD      <Something Else>", "ODD", ikDirectory},
         }) {
        const auto& e = Parse<TIdVSERootDirFTPListItem>(Root(), c.line);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.ItemKind, c.kind) << c.line;
        // The line holds a name and a type and nothing else, so both flags must stay off;
        // otherwise a zero would pass for a listed size or date.
        EXPECT_FALSE(e.HasSize);
        EXPECT_FALSE(e.HasLastModified);
    }
}

TEST_F(VSEListing, VtocEntryHasNameAndDateButNoSize)
{
    // Runs of several blanks separate fields just as one blank does, so this line still has five
    // fields.
    const auto& e = Parse<TIdVSEVTOCFTPListItem>(Vtoc(), "VSE.DUMP.FILE   2003-05-12  10:22:33   1200  D");
    EXPECT_EQ(e.FileName().view(), "VSE.DUMP.FILE");
    // The remote name keeps the case of the listing, while the local name is put in lower case.
    EXPECT_EQ(e.LocalName.view(), "vse.dump.file");
    // A TDateTime counts days as a floating-point number. The tolerance of 1e-9 days is about
    // 0.00009 seconds: wide enough for rounding, yet far below one second, which is about
    // 0.0000116 days.
    EXPECT_NEAR(e.LastModified, At(2003, 5, 12, 10, 22, 33), 1e-9);
    // Field 4 holds 1200, which must not end up as the size, although recognition insists on a
    // number there.
    EXPECT_EQ(e.Size, 0);
    EXPECT_FALSE(e.HasSize);
    EXPECT_TRUE(e.HasLastModified);
    EXPECT_EQ(e.ItemKind, ikFile);
}

TEST_F(VSEListing, PowerQueueEntry)
{
    // The fields map by position: 120 from field 2 is the record count, 3 from field 5 the
    // priority, K from field 6 the disposition and OPER1 from field 7 the owner.
    const auto& e = Parse<TIdVSEPowerQueueFTPListItem>(Power(), "PAYROLL.00123.01   120  1  1  3  K  OPER1");
    EXPECT_EQ(e.FileName().view(), "PAYROLL.00123.01");
    EXPECT_EQ(e.RecordCount, 120);
    EXPECT_EQ(e.QueuePriority, 3);
    EXPECT_EQ(e.DispositionCode, pqdK);
    EXPECT_EQ(e.FileOwner.view(), "OPER1");
    EXPECT_EQ(e.ItemKind, ikFile);
    // Records are no bytes, and a queue entry has no date.
    EXPECT_FALSE(e.HasSize);
    EXPECT_FALSE(e.HasLastModified);

    // With six fields the line ends at the disposition, so the owner stays empty. The 9 differs
    // from the two 1s before it, which proves that the priority is taken from field 5.
    const auto& six = Parse<TIdVSEPowerQueueFTPListItem>(Power(), "LIST.00007.00 5 1 1 9 *");
    EXPECT_EQ(six.FileOwner.view(), "");
    EXPECT_EQ(six.DispositionCode, pqdStar);
    EXPECT_EQ(six.QueuePriority, 9);
}

TEST_F(VSEListing, VsamCatalogEntryTakesItsSizeFromField4)
{
    const auto& e = Parse<TIdVSEVSAMCatalogFTPListItem>(Vsam(), "USER.KSDS  2003-05-12  10:22:33  6442450944  K");
    EXPECT_EQ(e.FileName().view(), "USER.KSDS");
    // 6442450944 is 6 * 2^30 and does not fit into 32 bits; cut to 32 bits it would become
    // 2147483648, so this row guards the 64-bit path.
    EXPECT_EQ(e.Size, 6442450944LL);
    EXPECT_NEAR(e.LastModified, At(2003, 5, 12, 10, 22, 33), 1e-9);
    EXPECT_EQ(e.ItemKind, ikFile);
}

TEST_F(VSEListing, LibraryEntriesAreFoldersWithSizeAndBlocks)
{
    const auto& e = Parse<TIdVSELibraryFTPListItem>(Library(), "PRD2  <Sub Library>   123456   42  2003/05/12 10:22");
    EXPECT_EQ(e.FileName().view(), "PRD2");
    EXPECT_EQ(e.ItemKind, ikDirectory);
    // The tag "<Sub Library>" has a blank inside, so plain counting of words would be off by one.
    // The size is the first number after the closing bracket, the block count the second.
    EXPECT_EQ(e.Size, 123456);
    EXPECT_EQ(e.BlockCount, 42);
    EXPECT_NEAR(e.LastModified, At(2003, 5, 12, 10, 22), 1e-9);

    // Without a clock time the date is at midnight.
    EXPECT_NEAR(Parse<TIdVSELibraryFTPListItem>(Library(), "PRD3 <Sub Library> 1 1 2003/05/12").LastModified,
                At(2003, 5, 12), 1e-9);
}

TEST_F(VSEListing, SubLibraryDatesByFieldCount)
{
    struct Case {
        std::string line;
        TDateTime created;
        TDateTime modified;
    };
    // The number of fields, with the closing letter included, selects how the change date is
    // built: 6, 7 and 8 in these three rows. In the second row 2004/01/02 has no time, so 10:22:33
    // is taken over from the creation.
    for (const Case& c : std::vector<Case>{
             // One date and time: the change equals the creation.
             {"DFHSIT.PHASE 1024 12 2003/05/12 10:22:33 F", At(2003, 5, 12, 10, 22, 33), At(2003, 5, 12, 10, 22, 33)},
             // A change date without a time of its own keeps the creation's time.
             {"DFHSIT.PHASE 1024 12 2003/05/12 10:22:33 2004/01/02 F", At(2003, 5, 12, 10, 22, 33),
              At(2004, 1, 2, 10, 22, 33)},
             {"DFHSIT.PHASE 1024 12 2003/05/12 10:22:33 2004/01/02 11:00:00 S", At(2003, 5, 12, 10, 22, 33),
              At(2004, 1, 2, 11, 0, 0)},
         }) {
        const auto& e = Parse<TIdVSESubLibraryFTPListItem>(SubLibrary(), c.line);
        EXPECT_EQ(e.FileName().view(), "DFHSIT.PHASE") << c.line;
        EXPECT_EQ(e.Size, 1024);
        // Field 2 feeds both the record count and the size, so the two must agree.
        EXPECT_EQ(e.RecordCount, 1024);
        EXPECT_EQ(e.BlockCount, 12);
        EXPECT_NEAR(e.Created, c.created, 1e-9) << c.line;
        EXPECT_NEAR(e.LastModified, c.modified, 1e-9) << c.line;
        EXPECT_EQ(e.ItemKind, ikFile);
    }
}

TEST_F(VSEListing, ShortLinesFillWhatTheyHaveWithoutRaising)
{
    // A single word is enough for a name; the missing fields leave the flags off and raise
    // nothing.
    const auto& vtoc = Parse<TIdVSEVTOCFTPListItem>(Vtoc(), "LONELY");
    EXPECT_EQ(vtoc.FileName().view(), "LONELY");
    EXPECT_FALSE(vtoc.HasLastModified);

    // The line stops after the date, so the time is taken as midnight and the size stays unset.
    const auto& vsam = Parse<TIdVSEVSAMCatalogFTPListItem>(Vsam(), "USER.KSDS 2003-05-12");
    EXPECT_NEAR(vsam.LastModified, At(2003, 5, 12), 1e-9);
    EXPECT_TRUE(vsam.HasLastModified);
    EXPECT_FALSE(vsam.HasSize);

    // Three fields: name, size and the closing letter. The "F" must not be read as a block count
    // or a date, and the creation date stays 0.
    const auto& sub = Parse<TIdVSESubLibraryFTPListItem>(SubLibrary(), "MEMBER.A 10 F");
    EXPECT_EQ(sub.FileName().view(), "MEMBER.A");
    EXPECT_EQ(sub.Size, 10);
    EXPECT_TRUE(sub.HasSize);
    EXPECT_FALSE(sub.HasLastModified);
    EXPECT_EQ(sub.Created, 0);

    // A one-character line is not filled.
    TIdFTPListItems items;
    TIdVSESubLibraryFTPListItem& fresh = *items.Add<TIdVSESubLibraryFTPListItem>();
    // FillItem receives just the entry and a path, so the text to read has to be in RawLine before
    // the call.
    fresh.RawLine = CompactText("F");
    EXPECT_FALSE(SubLibrary().FillItem(fresh, ""));
}

TEST_F(VSEListing, ImpossibleDateCostsOnlyTheDate)
{
    struct Case {
        const TIdFTPListBase* parser;
        std::string line;
    };
    // Each row breaks one part: 30 February, hour 25, month 13, and a change date of 30 February
    // behind a valid creation date. In the last row the change date does not fall back to the
    // creation; the flag is simply off.
    for (const Case& c : std::vector<Case>{
             {&Vsam(), "BAD.KSDS 2003-02-30 10:22:33 1 K"},
             {&Vtoc(), "BAD.DUMP 2003-05-12 25:00:00 1200 D"},
             {&Library(), "BAD <Sub Library> 1 1 2003/13/12 10:22"},
             {&SubLibrary(), "BAD.PHASE 1024 12 2003/05/12 10:22:33 2004/02/30 F"},
         }) {
        SCOPED_TRACE(c.line);
        TIdFTPListItems items;
        // The line is loaded twice, so the second entry shows that a bad date in the first one did
        // not stop the pass.
        EXPECT_TRUE(c.parser->LoadListing(Lines({c.line, c.line}), items));
        // This has to abort the test when it fails, because items[1] is read next.
        ASSERT_EQ(items.Count(), 2u);
        EXPECT_EQ(items[1]->FileName().view().substr(0, 3), "BAD");
        EXPECT_FALSE(items[1]->HasLastModified);
    }
}

// ---- detection through the registry ----

struct DetectionCase {
    std::vector<std::string> lines;
    // The format name is given with its exact spelling, including the two blanks after "VSE:".
    std::string format;
    std::size_t entries;
};

class VSEDetection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(VSEDetection, RegistryPicksTheLayout)
{
    // This suite derives from TestWithParam and not from the fixture above, so it has to pin the
    // clock itself, before detection parses any line.
    TClockOverride clock(At(2024, 6, 20, 12), 0);
    const DetectionCase& c = GetParam();
    ExpectDetectedAs(c.lines, c.format, c.entries);
}

// These samples have no headings, so the entry count equals the number of lines. VTOC and VSAM
// catalog lines have the same five-field shape; the closing letter tells them apart, since "SDVIU"
// and "EKR" share no letter. Adding a letter to both sets would make these listings ambiguous.
INSTANTIATE_TEST_SUITE_P(
    Listings, VSEDetection,
    ::testing::Values(DetectionCase{{"PRD1     <Library>", "PRD2     <Library>", "POWER    <Power Queues>",
                                     "DOSRES   <VSE VTOC>", "VSESP.USER.CATALOG <VSAM Catalog>",
                                     "HTTP     <Directory>"},
                                    "VSE:  Root Directory",
                                    6},
                      DetectionCase{{"VSE.DUMP.FILE     2003-05-12  10:22:33     1200  S",
                                     "VSE.LABEL.AREA    2001-11-30  08:00:00       15  D"},
                                    "VSE:  VTOC",
                                    2},
                      DetectionCase{{"PAYROLL.00123.01   120  1  1  3  K  OPER1",
                                     "INVOICE.00124.00    17  1  1  5  D  OPER2", "DUMP.00125.00   9000  1  1  0  L"},
                                    "VSE:  PowerQueue",
                                    3},
                      DetectionCase{{"USER.KSDS         2003-05-12  10:22:33    40960  K",
                                     "USER.ESDS         2003-05-13  11:00:00    81920  E"},
                                    "VSE:  VSAM Catalog",
                                    2},
                      DetectionCase{{"PRD2     <Sub Library>     123456     42  2003/05/12 10:22",
                                     "CONFIG   <Sub Library>       2048      2  2004/01/02 09:15"},
                                    "VSE:  Library",
                                    2},
                      DetectionCase{{"DFHSIT.PHASE      1024   12  2003/05/12 10:22:33  2004/01/02 11:00:00 F",
                                     "README.TXT          80    1  2003/05/12 10:22:33 S"},
                                    "VSE:  Sublibrary",
                                    2}));

} // namespace
} // namespace vekftp
