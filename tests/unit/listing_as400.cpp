// AS/400 listings: recognition, the entries and detection through the global registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseAS400.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

const TIdFTPLPAS400& AS400()
{
    return ParserClass<TIdFTPLPAS400>();
}

// Holds just the first line, because that is what recognition is tested on. The test adds a
// meaningless second line, which must not change the answer.
struct RecognitionCase {
    std::string firstLine;
    bool recognised;
};

class AS400Recognition : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P(AS400Recognition, FifthFieldIsATypeWord)
{
    const RecognitionCase& c = GetParam();
    EXPECT_EQ(AS400().RecognizesListing(Lines({c.firstLine, "?"}), "", true), c.recognised) << c.firstLine;
}

// The type word has to begin with an asterisk or be the plain word DIR, in capitals. Without the
// time, *FILE moves to the fourth field and the line is refused. The member form is the exception,
// with *MEM accepted as the second field.
INSTANTIATE_TEST_SUITE_P(FirstLines, AS400Recognition,
                         ::testing::Values(RecognitionCase{"QSYS 18944 01/25/02 13:35:47 *FILE QSYS.LIB/", true},
                                           RecognitionCase{"QSYS 18944 01/25/02 13:35:47 *STMF a", true},
                                           RecognitionCase{"QSYS 18944 01/25/02 13:35:47 DIR a", true},
                                           RecognitionCase{"QSYS 18944 01/25/02 13:35:47 dir a", false},
                                           RecognitionCase{"QSYS 18944 01/25/02 13:35:47 FILE a", false},
                                           RecognitionCase{"QSYS 18944 01/25/02 *FILE", false},
                                           // A listing of members: owner, type, name.
                                           RecognitionCase{"QPGMR   *MEM   LIB.FILE/MEMBER.MBR", true},
                                           RecognitionCase{"QPGMR   MEM   LIB.FILE/MEMBER.MBR", false},
                                           RecognitionCase{"", false}));

TEST(AS400RecognitionEmpty, NoLines)
{
    // With no lines there is no first line to look at, and the answer has to be a plain no.
    EXPECT_FALSE(AS400().RecognizesListing(TStringList(), "", true));
}

// The two flags come last and default to true, so a case names them only when the line lacks a
// size or a date. The matching size or modified value is then 0.
struct EntryCase {
    std::string line;
    std::string owner;
    std::int64_t size;
    TDateTime modified;
    TIdFTPItemKind kind;
    std::string name;
    std::string localName;
    bool hasSize = true;
    bool hasDate = true;
};

class AS400Entries : public ::testing::TestWithParam<EntryCase> {
protected:
    // Fixes the current time for the whole test, so that the dates read from the listings cannot
    // depend on the day the test runs.
    TClockOverride clock_{At(2024, 6, 20, 12), 0};
};

TEST_P(AS400Entries, FillsOwnerSizeDateKindAndName)
{
    const EntryCase& c = GetParam();
    TIdFTPListItems items;
    EXPECT_TRUE(AS400().LoadListing(Lines({c.line}), items));
    // Stops here when the count is wrong, since the next line reads the first item.
    ASSERT_EQ(items.Count(), 1u);
    const auto* e = dynamic_cast<const TIdAS400FTPListItem*>(items[0]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FileOwner.view(), c.owner);
    EXPECT_EQ(e->Size, c.size);
    // Dates are floating-point day counts, so they are compared with a tolerance. One second is
    // about 1.2e-5 of a day, far more than 1e-9, so an error of a single second still fails.
    EXPECT_NEAR(e->LastModified, c.modified, 1e-9);
    EXPECT_EQ(e->ItemKind, c.kind);
    EXPECT_EQ(e->FileName().view(), c.name);
    // The local name is the last part of the path in lower case, while the file name keeps path
    // and case. For "/QDLS/" the trailing slash goes first, leaving "/QDLS" and "qdls".
    EXPECT_EQ(e->LocalName.view(), c.localName);
    EXPECT_EQ(e->HasSize, c.hasSize);
    EXPECT_EQ(e->HasLastModified, c.hasDate);
}

// In 01/25/02 the 25 can only be a day, so the month comes first. 05/12/2003 fits both orders and
// is read day first, as 5 December. *FILE, *DIR, DIR and *FLR give folders, *STMF, *MEM and an
// unknown word give files. Loading is looser than recognition, since *file in lower case also
// counts as a folder. In the cut type word the first eleven characters are *ABCDEFGHIJ, which
// leaves "KLM name" as the name.
INSTANTIATE_TEST_SUITE_P(
    Lines, AS400Entries,
    ::testing::Values(
        // Two-digit year: the order is guessed from the numbers.
        EntryCase{"QSYS           18944 01/25/02 13:35:47 *FILE      QSYS.LIB/QGPL.LIB/QCLSRC.FILE", "QSYS", 18944,
                  At(2002, 1, 25, 13, 35, 47), ikDirectory, "QSYS.LIB/QGPL.LIB/QCLSRC.FILE", "qclsrc.file"},
        // Four-digit year, read whole, and the time after it.
        EntryCase{"MYUSER         24576 05/12/2003 10:22:33 *STMF      /home/myuser/Notes Today.TXT", "MYUSER", 24576,
                  At(2003, 12, 5, 10, 22, 33), ikFile, "/home/myuser/Notes Today.TXT", "notes today.txt"},
        // A folder's trailing "/" is no part of its name.
        EntryCase{"QDFTOWN        16384 01/25/02 15:30:55 DIR        QOPT/", "QDFTOWN", 16384,
                  At(2002, 1, 25, 15, 30, 55), ikDirectory, "QOPT", "qopt"},
        EntryCase{"QSYS  77824 02/23/00 15:09:55 *DIR  name/", "QSYS", 77824, At(2000, 2, 23, 15, 9, 55), ikDirectory,
                  "name", "name"},
        EntryCase{"QDOC           26624 01/25/02 15:31:42 *FLR       /QDLS/", "QDOC", 26624,
                  At(2002, 1, 25, 15, 31, 42), ikDirectory, "/QDLS", "qdls"},
        // A date that does not exist: no date, the rest is read.
        EntryCase{"A 1 02/30/02 13:35:47 *STMF bad", "A", 1, 0, ikFile, "bad", "bad", true, false},
        EntryCase{"QSYS 1 01/25/02 13:35:47 *file  lower", "QSYS", 1, At(2002, 1, 25, 13, 35, 47), ikDirectory, "lower",
                  "lower"},
        // No size, date or time.
        EntryCase{"MYUSER                                  *MEM       MYLIB.FILE/MBR1.MBR", "MYUSER", 0, 0, ikFile,
                  "MYLIB.FILE/MBR1.MBR", "mbr1.mbr", false, false},
        // A size without date.
        EntryCase{"MYUSER  512  *STMF  a.txt", "MYUSER", 512, 0, ikFile, "a.txt", "a.txt", true, false},
        // Sizes of ten digits and more stay whole and leave the date alone.
        EntryCase{"MYUSER   6442450944 01/25/02 13:35:47 *STMF      /big.iso", "MYUSER", 6442450944LL,
                  At(2002, 1, 25, 13, 35, 47), ikFile, "/big.iso", "big.iso"},
        // A type word longer than eleven characters is cut after the eleventh.
        EntryCase{"QSYS 1 01/25/02 13:35:47 *ABCDEFGHIJKLM name", "QSYS", 1, At(2002, 1, 25, 13, 35, 47), ikFile,
                  "KLM name", "klm name"},
        // One word: it is the name, the owner stays empty.
        EntryCase{"LONELY", "", 0, 0, ikFile, "LONELY", "lonely", false, false}));

// 30 February must neither drop its own entry nor end the loading: the call still returns true and
// the three names stay in their order.
TEST(AS400Dates, ImpossibleDateKeepsTheEntriesAroundIt)
{
    TClockOverride clock(At(2024, 6, 20, 12), 0);
    TIdFTPListItems items;
    EXPECT_TRUE(AS400().LoadListing(Lines({"A 1 01/25/02 13:35:47 *STMF ok", "A 1 02/30/02 13:35:47 *STMF bad",
                                           "A 1 01/25/02 13:35:47 *STMF after"}),
                                    items));
    EXPECT_EQ(Names(items), (std::vector<std::string>{"ok", "bad", "after"}));
}

TEST(AS400Detection, RegistryPicksAS400ForARealisticListing)
{
    TClockOverride clock(At(2024, 6, 20, 12), 0);
    // Mixes folders, a file and a member without size or date, so the detected parser has to cope
    // with both line shapes in one listing.
    const TStringList lines = Lines({
        "QSYS           18944 01/25/02 13:35:47 *DIR       QSYS.LIB/",
        "QDOC           26624 01/25/02 15:31:42 *FLR       QDLS/",
        "QSYS           12288 01/25/02 14:20:08 *DIR       QOpenSys/",
        "MYUSER         24576 05/12/03 10:22:33 *STMF      /home/myuser/notes.txt",
        "MYUSER                                 *MEM       MYLIB.FILE/MBR1.MBR",
    });
    TIdFTPListItems items;
    std::string format;
    // Goes through the registry and not through AS400(), so the parser has to be registered and
    // win against the others. The same call fills the items and names the format.
    EXPECT_TRUE(DetectAndLoadListing(lines, items, format, "", true));
    EXPECT_EQ(format, "AS400");
    ASSERT_EQ(items.Count(), 5u);
    // The last line is the one with the shorter shape. Its name shows that it was read as a member
    // and that the missing fields did not shift the rest.
    EXPECT_EQ(items[4]->FileName().view(), "MYLIB.FILE/MBR1.MBR");

    // Folders alone, whose lines also have the shape of another server's; members alone.
    ExpectDetectedAs({"QSYS  77824 02/23/00 15:09:55 *DIR  name/", "QSYS  12288 02/23/00 15:09:55 *DIR  other/"},
                     "AS400", 2);
    // Here the first line has no size, date or time, so recognition rests on *MEM as the second
    // field. The final 2 is the number of entries expected.
    ExpectDetectedAs({"QPGMR   *MEM   LIB.FILE/MEMBER.MBR", "QPGMR   *MEM   LIB.FILE/OTHER.MBR"}, "AS400", 2);
}

} // namespace
} // namespace vekftp
