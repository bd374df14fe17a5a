// MPE/iX listings: the heading tests of both forms, the entries, and detection through the global
// registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseMPEiX.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Checks the two MPE/iX list parsers, fetched through `ParserClass`, against literal listing
// lines. Single lines go either to `IsHeadingLine` or, through `ExpectEntry`, to `CreateItem` and
// `FillItem`, which show how each column ends up in an entry. Whole listings then go to
// `LoadListing`, and last to `DetectListing`, which has to choose the form by itself. The title
// constants are shared by the heading, listing and detection tests, so changing one alters all
// three.
const TIdFTPLPMPiX& Listf()
{
    return ParserClass<TIdFTPLPMPiX>();
}

const TIdFTPLPMPiXWithPOSIX& Posix()
{
    return ParserClass<TIdFTPLPMPiXWithPOSIX>();
}

// The two titles hold the same columns and differ in where FILENAME stands: in front here, at the
// end in the next one. The entries of each form follow the same order.
const std::string ListfTitle = "FILENAME  CODE  ------------LOGICAL RECORD-----------  ----SPACE----";
const std::string PosixTitle = "CODE  ------------LOGICAL RECORD-----------  ----SPACE----  FILENAME";
// Both forms print this second title line, so it marks a heading without telling the forms apart.
const std::string SecondTitle = "                  SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX";

TEST(MPEiXNames, IdentifiersExtendTheBase)
{
    // The two blanks after the colon belong to the name. The detection test compares against the
    // same full strings.
    EXPECT_EQ(ParserClass<TIdFTPLPMPiXBase>().FormatName(), "MPE/iX:  ");
    EXPECT_EQ(Listf().FormatName(), "MPE/iX:  LISTF");
    EXPECT_EQ(Posix().FormatName(), "MPE/iX:  With POSIX");
}

TEST(MPEiXHeadings, HeadingLinesOfBothForms)
{
    struct Case {
        std::string line;
        bool listf, posix;
    };
    // The near misses mark the limits of each test. ACCOUNT must come before GROUP, and both must
    // be there. A LISTF title may stop after RECORD, but a word in the next place must be SPACE,
    // and more may follow it; a POSIX title allows nothing after FILENAME. A "not found" line
    // counts only with the @ in its file name and with nothing after "found".
    for (const Case& c : std::vector<Case>{
             {"ACCOUNT=  SYS         GROUP=  PUB", true, false},
             {"ACCOUNT = SYS  GROUP = PUB", true, false},
             {"ACCOUNT=  SYS  GROUP = PUB", true, false},
             {"GROUP=  PUB  ACCOUNT=  SYS", false, false},
             {"ACCOUNT=  SYS", false, false},
             {ListfTitle, true, false},
             {"FILENAME CODE LOGICAL RECORD", true, false},
             {"FILENAME CODE LOGICAL RECORD OTHER", false, false},
             {"FILENAME CODE LOGICAL RECORD SPACE EXTRA", true, false},
             {PosixTitle, false, true},
             {"CODE LOGICAL RECORD SPACE FILENAME EXTRA", false, false},
             {"PATH= /SYS/PUB/", false, true},
             {SecondTitle, true, true},
             {"SIZE TYP EOF LIMIT R/B SECTORS #X", true, true},
             {"SIZE TYP EOF LIMIT A B C D", false, false},
             {"SIZE TYP EOF", false, false},
             {"size typ eof limit", false, false},
             {"FOO@.PUB.SYS not found", true, true},
             {"FOO.PUB.SYS not found", false, false},
             {"FOO@.PUB.SYS not found here", false, false},
         }) {
        // Both parsers see every line, so a heading that the wrong form accepts fails as well.
        EXPECT_EQ(Listf().IsHeadingLine(c.line), c.listf) << "LISTF: " << c.line;
        EXPECT_EQ(Posix().IsHeadingLine(c.line), c.posix) << "POSIX: " << c.line;
    }
}

// ---- entries ----

struct EntryCase {
    std::string line;
    std::string name;
    TIdFTPItemKind kind;
    std::int64_t size;
    std::string format;
    // The record count is 32 bits wide while the size has 64, which matters for the oversized end
    // of file among the POSIX cases.
    std::int32_t records, limit;
    // In bytes, whatever the unit in the line: 128W is expected as 256, 80B as 80.
    std::int32_t recordBytes;
    // Separates a known size of 0 from an unknown one, for which the cases also expect a size of
    // 0.
    bool hasSize = true;
};

void ExpectEntry(const TIdFTPListBase& parser, const EntryCase& c)
{
    TIdFTPListItems items;
    TIdFTPListItem* item = parser.CreateItem(items);
    // `FillItem` receives no line of its own, so the text must be in the item before the call.
    item->RawLine = CompactText(c.line);
    // True is expected even for a line that yields no name or only a few columns.
    EXPECT_TRUE(parser.FillItem(*item, ""));
    const auto* e = dynamic_cast<const TIdMPiXFTPListItem*>(item);
    // A failed ASSERT leaves only this helper, so the caller's loop still runs its remaining
    // cases. It also keeps the null pointer from being read below.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FileName().view(), c.name) << c.line;
    EXPECT_EQ(e->ItemKind, c.kind) << c.line;
    EXPECT_EQ(e->Size, c.size) << c.line;
    EXPECT_EQ(e->RecordFormat.view(), c.format) << c.line;
    EXPECT_EQ(e->RecordCount, c.records) << c.line;
    EXPECT_EQ(e->FileLimit, c.limit) << c.line;
    EXPECT_EQ(e->RecordLength, c.recordBytes) << c.line;
    EXPECT_EQ(e->HasSize, c.hasSize) << c.line;
    EXPECT_FALSE(e->HasLastModified);
}

// The size is the end of file times the record size, a word being two bytes.
TEST(MPEiXEntries, ListfEntries)
{
    // For ADCC, 128W makes 256 bytes a record, and 493 records give 126208 bytes. LONGNAME would
    // come to 12 * 512 = 6144, but with VB that is no exact size, so none is reported.
    for (const EntryCase& c : std::vector<EntryCase>{
             {"ADCC      NMPRG   128W  FB         493        493   1      496  1  *", "ADCC", ikFile, 493 * 256, "FB",
              493, 493, 256},
             // An eight-character name runs into character 8. Variable records (VB) bound the size only.
             {"LONGNAME  PROG    256W  VB          12       1023   8       32  1  8", "LONGNAME", ikFile, 0, "VB", 12,
              1023, 512, false},
             // Plain files leave the code blank; the columns stay in place.
             {"CATALOG            80B  FA        4000       4000   1     4000  1  *", "CATALOG", ikFile, 4000 * 80,
              "FA", 4000, 4000, 80},
             // A numeric code.
             {"DATA      1035    128W  FB          10         10   1       16  1  1", "DATA", ikFile, 2560, "FB", 10,
              10, 256},
             // Too few columns leave the rest at their defaults, and the size unknown.
             {"SHORT     NMPRG   64W", "SHORT", ikFile, 0, "", 0, 0, 128, false},
             {"TINY", "TINY", ikFile, 0, "", 0, 0, 0, false},
         })
        ExpectEntry(Listf(), c);
}

TEST(MPEiXEntries, PosixEntries)
{
    // An empty file has a known size: 0 records of 2 bytes give 0 with `hasSize` true. The slash
    // after "subdir" makes the entry a directory and is dropped from its name. For "huge", the
    // expected count of -1 equals the low 32 bits of 9223372036854775807 read as a signed number.
    for (const EntryCase& c : std::vector<EntryCase>{
             {"      1W      FB          0        1    1        0  0  0  file1", "file1", ikFile, 0, "FB", 0, 1, 2},
             {"    128W      FB        493      493    1      496  1  *  prog.nm", "prog.nm", ikFile, 493 * 256, "FB",
              493, 493, 256},
             {"      1W      FB          0        1    1        0  0  0  subdir/", "subdir", ikDirectory, 0, "FB", 0, 1,
              2},
             // A name with blanks stays whole; variable records (VA) leave the size unknown.
             {"     80B      VA         12     1023    8       32  1  8  my notes.txt", "my notes.txt", ikFile, 0, "VA",
              12, 1023, 80, false},
             // An end of file whose bytes do not fit in 63 bits gives no size.
             {"    128W      FB 9223372036854775807      493    1      496  1  *  huge", "huge", ikFile, 0, "FB", -1,
              493, 256, false},
             // A file code in front shifts the columns; the name is still the one at the end.
             {"NMPRG    128W      FB        493      493    1      496  1  *  prog", "prog", ikFile, 493 * 256, "FB",
              493, 493, 256},
             // Fewer than nine columns: no name.
             {"      1W      FB          0        1", "", ikFile, 0, "FB", 0, 1, 2},
         })
        ExpectEntry(Posix(), c);
}

// ---- listing pass and detection ----

TEST(MPEiXListing, HeadingsRepeatedForEachGroupGiveNoEntries)
{
    TIdFTPListItems items;
    // Of these thirteen lines only two are entries; the second group's headings must be skipped in
    // mid-listing just like the first's.
    EXPECT_TRUE(Listf().LoadListing(Lines({"ACCOUNT=  SYS         GROUP=  PUB", "", ListfTitle, SecondTitle, "",
                                           "ADCC      NMPRG   128W  FB         493        493   1      496  1  *", "",
                                           "ACCOUNT=  SYS         GROUP=  NET", "", ListfTitle, SecondTitle, "",
                                           "NETCONF            80B  FA          10         10   1       16  1  1"}),
                                    items));
    EXPECT_EQ(Names(items), (std::vector<std::string>{"ADCC", "NETCONF"}));
    // The list is used again, so it is emptied to keep the LISTF names out of the next comparison.
    items.Clear();
    EXPECT_TRUE(Posix().LoadListing(
        Lines({"PATH= /SYS/PUB/", PosixTitle, SecondTitle,
               "      1W      FB          0        1    1        0  0  0  file1", "PATH= /SYS/PUB/SUB/", PosixTitle,
               SecondTitle, "      1W      FB          0        1    1        0  0  0  file2"}),
        items));
    // The names come without the directory from the PATH line: "file2", not "/SYS/PUB/SUB/file2".
    EXPECT_EQ(Names(items), (std::vector<std::string>{"file1", "file2"}));
}

TEST(MPEiXDetection, RegistryPicksTheForm)
{
    struct Case {
        std::vector<std::string> lines;
        std::string format;
        std::vector<std::string> names;
    };
    // The first two listings open with a line that only one form accepts as a heading, ACCOUNT
    // with GROUP or PATH.
    for (const Case& c : std::vector<Case>{
             {{"ACCOUNT=  SYS         GROUP=  PUB", "", ListfTitle, SecondTitle, "",
               "ADCC      NMPRG   128W  FB         493        493   1      496  1  *",
               "CATALOG            80B  FA        4000       4000   1     4000  1  *"},
              "MPE/iX:  LISTF",
              {"ADCC", "CATALOG"}},
             {{"PATH= /SYS/PUB/", "", PosixTitle, SecondTitle, "",
               "      1W      FB          0        1    1        0  0  0  file1",
               "      1W      FB          0        1    1        0  0  0  subdir/"},
              "MPE/iX:  With POSIX",
              {"file1", "subdir"}},
             // A listing that opens with the second title line goes to the LISTF form.
             {{SecondTitle, "", "ADCC      NMPRG   128W  FB         493        493   1      496  1  *"},
              "MPE/iX:  LISTF",
              {"ADCC"}},
         }) {
        TIdFTPListItems items;
        // This call also fills `items`, so it has to come before the check of the names.
        EXPECT_EQ(DetectListing(c.lines, items), c.format);
        EXPECT_EQ(Names(items), c.names) << c.format;
    }
}

} // namespace
} // namespace vekftp
