// VMS listings: the line tests, recognition, the listing pass with headers, footers and wrapped
// entries, the entry columns, and detection through the global registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseVMS.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

const TIdFTPLPVMS& VMS()
{
    return ParserClass<TIdFTPLPVMS>();
}

const TIdVMSFTPListItem& Entry(const TIdFTPListItems& items, std::size_t i)
{
    const auto* e = dynamic_cast<const TIdVMSFTPListItem*>(items[i]);
    EXPECT_NE(e, nullptr);
    return *e;
}

// ---- line tests ----

TEST(VMSLineTests, HeaderContinuationAndFooter)
{
    // All three tests run on each line and no row is true for more than one of them, so a test
    // that grew too wide would fail on the rows of the others.
    struct Case {
        std::string line;
        bool header, continuation, footer;
    };
    for (const Case& c : std::vector<Case>{
             {"DISK$USER:[ME]", true, false, false},
             {"Directory DISK$USER:[ME.SUB]", true, false, false},
             {"DISK$USER:[ME] ", false, false, false},
             {"[ME]", false, false, false},
             {"", false, false, false},
             {"   12  12-JAN-2004 10:22:33", false, true, false},
             {"\t12  12-JAN-2004 10:22:33", false, false, false},
             {" A.TXT;1  12", false, false, false},
             {"Total of 3 files, 24 blocks.", false, false, true},
             {"TOTAL OF 1 FILE, 2/9 BLOCKS.", false, false, true},
             {"Grand total of 2 directories, 5 files, 40 blocks.", false, false, true},
             {"Total of 3 files, 24 blocks", false, false, false},
             // The footer of a listing without sizes is left to the listing pass.
             {"Total of 3 files.", false, false, false},
             {"Totals of 3 files, 24 blocks.", false, false, false},
             {"Total of 24 blocks, 3 files.", false, false, true},
         }) {
        // A header needs a device before the bracket and must end with the closing bracket: a bare
        // [ME] fails, and so does a trailing blank.
        EXPECT_EQ(TIdFTPLPVMS::IsDirectoryHeader(c.line), c.header) << c.line;
        // A leading blank counts and a leading TAB does not. A name with a version rules the line
        // out, as that is an entry of its own.
        EXPECT_EQ(TIdFTPLPVMS::IsContinuationLine(c.line), c.continuation) << c.line;
        // Files and blocks may come in either order and in upper or lower case, but the blocks and
        // the final full stop must be there.
        EXPECT_EQ(TIdFTPLPVMS::IsFooterLine(c.line), c.footer) << c.line;
    }
}

// ---- recognition ----

TEST(VMSRecognition, FirstNonEmptyLineDecides)
{
    struct Case {
        std::vector<std::string> lines;
        bool recognised;
    };
    // Empty lines are passed over, then one line settles the answer: a directory header, or a name
    // at the very start followed by a semicolon and digits. Nothing further down is tried, so "A"
    // in front of a good entry is enough to refuse the listing. Without any non-empty line the
    // answer is false.
    for (const Case& c : std::vector<Case>{
             {{"A.TXT;1  12  12-JAN-2004 10:22:33"}, true},
             {{"", "", "A.TXT;12"}, true},
             {{"DISK$USER:[ME]", "junk"}, true},
             {{"A.TXT  12  12-JAN-2004"}, false},
             {{"A.TXT;X  12"}, false},
             {{" A.TXT;1  12"}, false},
             // A line of blanks is not empty: it decides, and fails.
             {{"   ", "A.TXT;1  12"}, false},
             {{"A", "A.TXT;1  12"}, false},
             {{"", ""}, false},
             {{}, false},
         }) {
        // Calling back() on an empty vector is undefined, so the row without lines gets a text of
        // its own in the message.
        EXPECT_EQ(VMS().RecognizesListing(Lines(c.lines), "", true), c.recognised)
            << (c.lines.empty() ? std::string("(none)") : c.lines.back());
    }
}

// ---- entry columns ----

class VMSEntries : public ListingEntries {
protected:
    // A fixture is built anew for each test, so the clock is already held when the line is parsed
    // and stays so until the checks are done.
    TClockOverride clock_{At(2024, 6, 20, 12), 0};

    const TIdVMSFTPListItem& Parse(const std::string& line)
    {
        // The base class has to be named: this Parse hides the template of the same name, so an
        // unqualified call with a template argument would not compile.
        return ListingEntries::Parse<TIdVMSFTPListItem>(VMS(), line);
    }
};

TEST_F(VMSEntries, FullEntry)
{
    const auto& e = Parse("LOGIN.COM;12     3  12-JAN-2004 10:22:33  [STAFF,JONES]  (RWED,RWED,RE,R)");
    // The remote name keeps its version, while the local name loses it and turns to lower case.
    EXPECT_EQ(e.FileName().view(), "LOGIN.COM;12");
    EXPECT_EQ(e.LocalName.view(), "login.com");
    EXPECT_EQ(e.FileVersion, 12);
    EXPECT_EQ(e.ItemKind, ikFile);
    EXPECT_EQ(e.BlockCount, 3);
    EXPECT_EQ(e.BlockLength, 512);
    EXPECT_EQ(e.Size, 1536);
    EXPECT_NEAR(e.LastModified, At(2004, 1, 12, 10, 22, 33), 1e-9);
    // In [STAFF,JONES] the group stands before the comma and the owner after it. The rights below
    // are split at their commas in the order system, owner, group, world.
    EXPECT_EQ(e.FileGroup.view(), "STAFF");
    EXPECT_EQ(e.FileOwner.view(), "JONES");
    EXPECT_EQ(e.PermissionText.view(), "(RWED,RWED,RE,R)");
    EXPECT_EQ(e.SystemAccess.view(), "RWED");
    EXPECT_EQ(e.OwnerAccess.view(), "RWED");
    EXPECT_EQ(e.GroupAccess.view(), "RE");
    EXPECT_EQ(e.WorldAccess.view(), "R");
    EXPECT_TRUE(e.HasSize);
    EXPECT_TRUE(e.HasLastModified);
}

TEST_F(VMSEntries, DirectoryLosesTypeAndVersion)
{
    const auto& e = Parse("SUB.DIR;1  1  12-JAN-2004 10:22:33  [STAFF,JONES]  (RWE,RWE,RE,E)");
    // Both .DIR and ;1 come off the name, but the version number itself is still kept in
    // FileVersion.
    EXPECT_EQ(e.FileName().view(), "SUB");
    EXPECT_EQ(e.LocalName.view(), "sub");
    EXPECT_EQ(e.ItemKind, ikDirectory);
    EXPECT_EQ(e.FileVersion, 1);
}

TEST_F(VMSEntries, ColumnLayouts)
{
    struct Case {
        std::string line;
        std::int64_t size;
        bool hasSize, hasDate;
        TDateTime modified;
        std::string group, owner, permissions, world;
    };
    for (const Case& c : std::vector<Case>{
             // Owner straight after the name: no size, no date, and the entry says so.
             {"A.TXT;1 [SYSTEM,OPER] (RWED,RWED,,)", 0, false, false, 0, "SYSTEM", "OPER", "(RWED,RWED,,)", ""},
             // Owner before the size: size and date still read.
             {"A.TXT;1 [SYSTEM,OPER] 9/12 12-JAN-2004 10:22:33 (RWED,RWED,,R)", 4608, true, true,
              At(2004, 1, 12, 10, 22, 33), "SYSTEM", "OPER", "(RWED,RWED,,R)", "R"},
             // Owner without a comma.
             {"A.TXT;1 2 12-JAN-2004 10:22:33 [SYSTEM] (RWED,RWED,RE,)", 1024, true, true, At(2004, 1, 12, 10, 22, 33),
              "SYSTEM", "", "(RWED,RWED,RE,)", ""},
             // No time column: the owner moves to column 3.
             {"A.TXT;1 2 12-JAN-2004 [G,O] (R,R,R,R)", 1024, true, true, At(2004, 1, 12), "G", "O", "(R,R,R,R)", "R"},
             // A used/allocated pair: the used blocks are the size.
             {"A.TXT;1 12/16 12-JAN-2004 10:22:33 [G,O] (R,R,R,R)", 6144, true, true, At(2004, 1, 12, 10, 22, 33), "G",
              "O", "(R,R,R,R)", "R"},
             // Kilobytes.
             {"A.TXT;1 12KB 12-JAN-2004 10:22:33 [G,O]", 12288, true, true, At(2004, 1, 12, 10, 22, 33), "G", "O", "",
              ""},
             {"A.TXT;1 3K 12-JAN-2004 10:22:33", 3072, true, true, At(2004, 1, 12, 10, 22, 33), "", "", "", ""},
             // A size of another shape is no size; the date is still read.
             {"A.TXT;1 1.5 12-JAN-2004 10:22:33", 0, false, true, At(2004, 1, 12, 10, 22, 33), "", "", "", ""},
             // Block counts whose byte size passes 32 bits.
             {"BIG.DAT;1 4194304 12-JAN-2004 10:22:33", 2147483648LL, true, true, At(2004, 1, 12, 10, 22, 33), "", "",
              "", ""},
             // Block counts of 2^31 and more are read whole.
             {"HUGE.DAT;1   3221225472/3221225472  4-JAN-2022 11:00:00  [USER]  (RWED,RWED,RE,)", 3221225472LL * 512,
              true, true, At(2022, 1, 4, 11), "USER", "", "(RWED,RWED,RE,)", ""},
             {"HUGE.DAT;1 4294967296 4-JAN-2022 11:00:00", 4294967296LL * 512, true, true, At(2022, 1, 4, 11), "", "",
              "", ""},
             // Blocks or kilobytes whose bytes pass 63 bits: the size is unknown, the date still read.
             {"HUGE.DAT;1 18014398509481984 4-JAN-2022 11:00:00", 0, false, true, At(2022, 1, 4, 11), "", "", "", ""},
             {"HUGE.DAT;1 9007199254740992K 4-JAN-2022 11:00:00", 0, false, true, At(2022, 1, 4, 11), "", "", "", ""},
             // A misspelt month or an impossible time: no date, the rest is read.
             {"A.TXT;1 2 12-JNA-2004 10:22:33 [G,O] (R,R,R,R)", 1024, true, false, 0, "G", "O", "(R,R,R,R)", "R"},
             {"A.TXT;1 2 12-JAN-2004 25:00:00 [G,O] (R,R,R,R)", 1024, true, false, 0, "G", "O", "(R,R,R,R)", "R"},
             // A size without a date.
             {"A.TXT;1 1", 512, true, false, 0, "", "", "", ""},
             // A message in place of the columns.
             {"SECRET.DAT;1 no privilege for attempted operation", 0, false, false, 0, "", "", "", ""},
             // Nothing after the version.
             {"A.TXT;1", 0, false, false, 0, "", "", "", ""},
         }) {
        const auto& e = Parse(c.line);
        EXPECT_EQ(e.Size, c.size) << c.line;
        EXPECT_EQ(e.HasSize, c.hasSize) << c.line;
        EXPECT_EQ(e.HasLastModified, c.hasDate) << c.line;
        EXPECT_NEAR(e.LastModified, c.modified, 1e-9) << c.line;
        EXPECT_EQ(e.FileGroup.view(), c.group) << c.line;
        EXPECT_EQ(e.FileOwner.view(), c.owner) << c.line;
        EXPECT_EQ(e.PermissionText.view(), c.permissions) << c.line;
        EXPECT_EQ(e.WorldAccess.view(), c.world) << c.line;
    }
}

TEST(VMSListingPass, LineWithoutADateKeepsTheEntriesAroundIt)
{
    TClockOverride clock(At(2024, 6, 20, 12), 0);
    TIdFTPListItems items;
    // The last line is a footer that IsFooterLine refuses for want of blocks, yet the pass drops
    // it and only three names come out. The unknown month costs B.TXT its date but not its place
    // in the list.
    VMS().LoadListing(Lines({"A.TXT;1 1 12-JAN-2004 10:22:33", "B.TXT;1 2 12-XYZ-2004 10:22:33",
                             "C.TXT;1 3 12-JAN-2004 10:22:33", "", "Total of 3 files."}),
                      items);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"A.TXT;1", "B.TXT;1", "C.TXT;1"}));
    EXPECT_FALSE(items[1]->HasLastModified);
    EXPECT_TRUE(items[2]->HasLastModified);
}

// ---- the listing pass ----

TEST(VMSListingPass, HeaderBlankLinesAndFootersOnlyGiveNoEntries)
{
    TIdFTPListItems items;
    // The load returns true although it adds nothing, so an empty directory is a valid answer.
    // Three forms of footer are dropped here: with blocks, without them, and the grand total.
    EXPECT_TRUE(VMS().LoadListing(Lines({"", "DISK$USER:[ME]", "", "Total of 0 files, 0 blocks.", "",
                                         "Total of 0 files.", "", "Grand total of 1 directory, 0 files, 0 blocks."}),
                                  items));
    EXPECT_EQ(items.Count(), 0u);
}

TEST(VMSListingPass, RecursiveListingPrefixesSubFolderEntries)
{
    TClockOverride clock(At(2024, 6, 20, 12), 0);
    TIdFTPListItems items;
    // The first header sets the root, DISK$USER:[ME], and the entries under it keep their plain
    // names. The second, DISK$USER:[ME.SUB], goes beyond the root by .SUB, which gives the prefix
    // [.SUB]: B.TXT;2 becomes [.SUB]B.TXT;2. NEST.DIR;1 loses its type and version and gets the
    // prefix too.
    EXPECT_TRUE(VMS().LoadListing(Lines({
                                      "Directory DISK$USER:[ME]",
                                      "",
                                      "A.TXT;1    1  12-JAN-2004 10:22:33  [G,ME]  (RWED,RWED,RE,)",
                                      "SUB.DIR;1  1  12-JAN-2004 10:22:33  [G,ME]  (RWED,RWED,RE,)",
                                      "",
                                      "Total of 2 files, 2 blocks.",
                                      "",
                                      "Directory DISK$USER:[ME.SUB]",
                                      "",
                                      "B.TXT;2    3  13-JAN-2004 11:00:00  [G,ME]  (RWED,RWED,RE,)",
                                      "NEST.DIR;1 1  13-JAN-2004 11:00:00  [G,ME]  (RWED,RWED,RE,)",
                                      "",
                                      "Total of 2 files, 4 blocks.",
                                      "",
                                      "Grand total of 2 directories, 4 files, 6 blocks.",
                                  }),
                                  items));
    EXPECT_EQ(Names(items), (std::vector<std::string>{"A.TXT;1", "SUB", "[.SUB]B.TXT;2", "[.SUB]NEST"}));
    // A file keeps its bare local name, a folder's follows its new name.
    EXPECT_EQ(items[2]->LocalName.view(), "b.txt");
    EXPECT_EQ(items[3]->LocalName.view(), "[.sub]nest");
    EXPECT_EQ(items[3]->ItemKind, ikDirectory);
}

TEST(VMSListingPass, HeaderWithoutRootHeaderIsTakenWhole)
{
    TIdFTPListItems items;
    // A.TXT comes before any header, so there is no root to take away from the later one. The new
    // name is "[." followed by the whole header, whose own bracket closes the prefix, and then
    // B.TXT;1.
    VMS().LoadListing(Lines({"A.TXT;1 1", "DISK$USER:[ME.SUB]", "B.TXT;1 1"}), items);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"A.TXT;1", "[.DISK$USER:[ME.SUB]B.TXT;1"}));
}

TEST(VMSListingPass, WrappedEntriesAreJoined)
{
    TClockOverride clock(At(2024, 6, 20, 12), 0);
    TIdFTPListItems items;
    // The pass joins more than IsContinuationLine accepts. That test refuses a leading TAB, yet
    // B.TXT gets its size and owner from the TAB-led line; it also refuses a line with a version,
    // yet the text of D.TXT is added to C.TXT.
    VMS().LoadListing(Lines({
                          "A_VERY_LONG_FILE_NAME_INDEED.TEXT;3",
                          "                    5  12-JAN-2004 10:22:33  [G,ME]  (RWED,RWED,RE,)",
                          "B.TXT;1",
                          "\t7  13-JAN-2004 11:00:00  [G,ME]  (RWED,RWED,RE,)",
                          "C.TXT;1  1  13-JAN-2004 11:00:00",
                          "  D.TXT;1  2  13-JAN-2004 11:00:00",
                      }),
                      items);
    // The blank-led line with a version is joined to C and is an entry of its own; the TAB-led
    // line without one is joined to B only.
    EXPECT_EQ(Names(items),
              (std::vector<std::string>{"A_VERY_LONG_FILE_NAME_INDEED.TEXT;3", "B.TXT;1", "C.TXT;1", "  D.TXT;1"}));
    const auto& a = Entry(items, 0);
    // One blank replaces the leading blanks of the second line, and the spacing further inside it
    // is kept.
    EXPECT_EQ(a.RawLine.view(), "A_VERY_LONG_FILE_NAME_INDEED.TEXT;3 5  12-JAN-2004 10:22:33  [G,ME]  (RWED,RWED,RE,)");
    EXPECT_EQ(a.Size, 5 * 512);
    EXPECT_NEAR(a.LastModified, At(2004, 1, 12, 10, 22, 33), 1e-9);
    EXPECT_EQ(a.FileOwner.view(), "ME");
    EXPECT_EQ(a.GroupAccess.view(), "RE");
    EXPECT_EQ(Entry(items, 1).Size, 7 * 512);
    EXPECT_EQ(Entry(items, 1).FileOwner.view(), "ME");
    EXPECT_EQ(items[2]->RawLine.view(), "C.TXT;1  1  13-JAN-2004 11:00:00 D.TXT;1  2  13-JAN-2004 11:00:00");
}

TEST(VMSListingPass, NoFilesAnswerIsNoEntry)
{
    TIdFTPListItems items;
    VMS().LoadListing(Lines({"DISK$USER:[ME]", "", "*.*;  no files found", ""}), items);
    EXPECT_EQ(items.Count(), 0u);
    // The list is used again, having been left empty by the first load. The header of the empty
    // folder does not become a new root: [ME.FULL] is still measured against [ME], which gives
    // [.FULL].
    VMS().LoadListing(Lines({"DISK$USER:[ME]", "A.TXT;1 1", "DISK$USER:[ME.EMPTY]", "*.*;* no files found",
                             "DISK$USER:[ME.FULL]", "B.TXT;1 1"}),
                      items);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"A.TXT;1", "[.FULL]B.TXT;1"}));
}

// ---- detection through the registry ----

TEST(VMSDetection, RegistryPicksVMSForARealisticListing)
{
    TClockOverride clock(At(2024, 6, 20, 12), 0);
    // The first listing has a header, blank lines and a footer around its entries, the second has
    // entries alone. Both must give 2, so the surrounding lines may not be counted.
    for (const std::vector<std::string>& listing : std::vector<std::vector<std::string>>{
             {"", "Directory DISK$USER:[JONES]", "",
              "LOGIN.COM;12     3  12-JAN-2004 10:22:33  [STAFF,JONES]  (RWED,RWED,RE,)",
              "MAIL.DIR;1       1  02-FEB-2003 08:00:00  [STAFF,JONES]  (RWE,RWE,,)", "",
              "Total of 2 files, 4 blocks."},
             {"LOGIN.COM;12     3/6     12-JAN-2004 10:22:33  [STAFF,JONES]  (RWED,RWED,RE,)",
              "NOTES.TXT;1      1/3     02-FEB-2003 08:00:00  [STAFF,JONES]  (RWED,RWED,RE,)"},
         }) {
        ExpectDetectedAs(listing, "VMS", 2);
    }
}

} // namespace
} // namespace vekftp
