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

const TIdFTPLPMPiX& Listf()
{
    return ParserClass<TIdFTPLPMPiX>();
}

const TIdFTPLPMPiXWithPOSIX& Posix()
{
    return ParserClass<TIdFTPLPMPiXWithPOSIX>();
}

const std::string ListfTitle = "FILENAME  CODE  ------------LOGICAL RECORD-----------  ----SPACE----";
const std::string PosixTitle = "CODE  ------------LOGICAL RECORD-----------  ----SPACE----  FILENAME";
const std::string SecondTitle = "                  SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX";

TEST(MPEiXNames, IdentifiersExtendTheBase)
{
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
    std::int32_t records, limit;
};

void ExpectEntry(const TIdFTPListBase& parser, const EntryCase& c)
{
    TIdFTPListItems items;
    TIdFTPListItem* item = parser.CreateItem(items);
    item->RawLine = CompactText(c.line);
    EXPECT_TRUE(parser.FillItem(*item, ""));
    const auto* e = dynamic_cast<const TIdMPiXFTPListItem*>(item);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FileName().view(), c.name) << c.line;
    EXPECT_EQ(e->ItemKind, c.kind) << c.line;
    EXPECT_EQ(e->Size, c.size) << c.line;
    EXPECT_EQ(e->RecordFormat.view(), c.format) << c.line;
    EXPECT_EQ(e->RecordCount, c.records) << c.line;
    EXPECT_EQ(e->FileLimit, c.limit) << c.line;
    EXPECT_EQ(e->RecordLength, 0);
    EXPECT_TRUE(e->HasSize);
    EXPECT_FALSE(e->HasLastModified);
}

TEST(MPEiXEntries, ListfEntries)
{
    for (const EntryCase& c : std::vector<EntryCase>{
             {"ADCC      NMPRG   128W  FB         493        493   1      496  1  *", "ADCC", ikFile, 128, "FB", 493, 493},
             // An eight-character name runs into character 8.
             {"LONGNAME  PROG    256W  VB          12       1023   8       32  1  8", "LONGNAME", ikFile, 256, "VB", 12,
              1023},
             // Plain files leave the code blank; the columns stay in place.
             {"CATALOG            80B  FA        4000       4000   1     4000  1  *", "CATALOG", ikFile, 80, "FA", 4000,
              4000},
             // A numeric code.
             {"DATA      1035    128W  FB          10         10   1       16  1  1", "DATA", ikFile, 128, "FB", 10, 10},
             // Too few columns leave the rest at their defaults.
             {"SHORT     NMPRG   64W", "SHORT", ikFile, 64, "", 0, 0},
             {"TINY", "TINY", ikFile, 0, "", 0, 0},
         })
        ExpectEntry(Listf(), c);
}

TEST(MPEiXEntries, PosixEntries)
{
    for (const EntryCase& c : std::vector<EntryCase>{
             {"      1W      FB          0        1    1        0  0  0  file1", "file1", ikFile, 1, "FB", 0, 1},
             {"    128W      FB        493      493    1      496  1  *  prog.nm", "prog.nm", ikFile, 128, "FB", 493, 493},
             {"      1W      FB          0        1    1        0  0  0  subdir/", "subdir", ikDirectory, 1, "FB", 0, 1},
             // A name with blanks stays whole.
             {"     80B      VA         12     1023    8       32  1  8  my notes.txt", "my notes.txt", ikFile, 80, "VA",
              12, 1023},
             // A file code in front shifts the columns; the name is still the one at the end.
             {"NMPRG    128W      FB        493      493    1      496  1  *  prog", "prog", ikFile, 128, "FB", 493, 493},
             // Fewer than nine columns: no name.
             {"      1W      FB          0        1", "", ikFile, 1, "FB", 0, 1},
         })
        ExpectEntry(Posix(), c);
}

// ---- listing pass and detection ----

TEST(MPEiXListing, HeadingsAfterTheFirstEntryBecomeEntries)
{
    TIdFTPListItems items;
    EXPECT_TRUE(Listf().LoadListing(Lines({"ACCOUNT=  SYS         GROUP=  PUB", "", ListfTitle, SecondTitle, "",
                                           "ADCC      NMPRG   128W  FB         493        493   1      496  1  *",
                                           "", "ACCOUNT=  SYS         GROUP=  NET",
                                           "NETCONF            80B  FA          10         10   1       16  1  1"}),
                                    items));
    ASSERT_EQ(items.Count(), 3u);
    EXPECT_EQ(items[0]->FileName().view(), "ADCC");
    EXPECT_EQ(items[1]->FileName().view(), "ACCOUNT=");
    EXPECT_EQ(items[2]->FileName().view(), "NETCONF");
}

TEST(MPEiXDetection, RegistryPicksTheForm)
{
    struct Case {
        std::vector<std::string> lines;
        std::string format;
        std::vector<std::string> names;
    };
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
        EXPECT_EQ(DetectListing(c.lines, items), c.format);
        EXPECT_EQ(Names(items), c.names) << c.format;
    }
}

} // namespace
} // namespace vekftp
