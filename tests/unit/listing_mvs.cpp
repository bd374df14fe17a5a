// MVS listings of data sets and of the members of a partitioned data set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseMVS.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Checks the two MVS parsers against tables of sample lines: first their headings, then their
// entries, then the choice between them through the registry. The entry tests put a heading above
// each sample line, pass both to LoadListing and compare the single item that results, field by
// field. A date of 0 in a table means that none was read, and a flag beside it must agree. The
// tests that load listings run under a fixture that overrides the clock.
const TIdFTPLPMVS& Mvs()
{
    return ParserClass<TIdFTPLPMVS>();
}

const TIdFTPLPMVSPartitionedDataSet& Pds()
{
    return ParserClass<TIdFTPLPMVSPartitionedDataSet>();
}

// The test framework builds a new fixture object for each TEST_F, so the override is in place
// before the body starts and ends with that test. The heading test loads no entries and does
// without it.
class MvsListing : public ::testing::Test {
protected:
    TClockOverride clock_{At(2024, 6, 20, 12, 0), 0};
};

// This line also opens each DataSetEntries listing, so it must remain one that Mvs() accepts.
const std::string DataSetHeading = "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname";

TEST(MvsHeadings, DataSetAndMemberHeadings)
{
    struct Case {
        std::string line;
        bool dataSet;
        bool member;
    };
    // The column words must all be there, in this order and case, but the third may be Referred or
    // Date. Leading blanks and text after Dsname do no harm. For members, Name has to come first,
    // and Name followed by other words is not enough.
    const std::vector<Case> cases = {
        {DataSetHeading, true, false},
        {"Volume Unit    Date     Ext Used Recfm Lrecl BlkSz Dsorg Dsname", true, false},
        {"  Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname  (more)", true, false},
        {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsname", false, false},
        {"Volume Unit    Referred Used Ext Recfm Lrecl BlkSz Dsorg Dsname", false, false},
        {"Unit Volume    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname", false, false},
        {" Name     VV.MM   Created       Changed      Size  Init   Mod   Id", false, true},
        {"Size Name", false, false},
        {"Name only", false, false},
        {"volume unit referred ext used recfm lrecl blksz dsorg dsname", false, false},
    };
    for (const Case& c : cases) {
        // No row expects true from both parsers, so in these samples the heading alone settles the
        // form.
        EXPECT_EQ(Mvs().IsHeadingLine(c.line), c.dataSet) << c.line;
        EXPECT_EQ(Pds().IsHeadingLine(c.line), c.member) << c.line;
    }
}

TEST_F(MvsListing, DataSetEntries)
{
    struct Case {
        std::string line;
        std::string name;
        TIdFTPItemKind kind;
        // Expected for both the Migrated and the MIGRAT2 marker. Such rows give a name and leave
        // the other columns empty or 0.
        bool migrated;
        std::string volume;
        std::string unit;
        // A row without a valid date has 0 here and false in hasDate.
        TDateTime referred;
        std::int32_t extents;
        std::int32_t used;
        std::string recfm;
        std::int32_t lrecl;
        std::int32_t blksz;
        std::string dsorg;
        bool hasDate;
    };
    // A full row has ten columns. With Ext and Used joined as 121500 there are nine; both counts
    // become 0, yet VB, 255 and 27998 still land in their own fields. The SHORT.DS row has six:
    // its fifth column, FB, is read as Used and gives 0, and Recfm stays empty. A Dsorg of PO or
    // PO-E makes a folder and PS a file. Quotes around a name are removed, while a blank inside it
    // is kept.
    const std::vector<Case> cases = {
        {"WYNS1  3380   2003/01/15  1   15  FB      80  6160  PO  ISPF.PROFILE", "ISPF.PROFILE", ikDirectory, false,
         "WYNS1", "3380", At(2003, 1, 15), 1, 15, "FB", 80, 6160, "PO", true},
        {"WYNS1  3390   2004/12/25 12 1500  VB     255 27998  PS  'USER.DATA SET'", "USER.DATA SET", ikFile, false,
         "WYNS1", "3390", At(2004, 12, 25), 12, 1500, "VB", 255, 27998, "PS", true},
        // Trailing blanks are not the name's.
        {"WYNS1  3390   2004/12/25  1   15  FB      80  6160  PS  USER.CNTL   ", "USER.CNTL", ikFile, false, "WYNS1",
         "3390", At(2004, 12, 25), 1, 15, "FB", 80, 6160, "PS", true},
        {"WYNS1  3390   2004/12/25 12 1500  VB     255 27998  PS  'USER.DATA SET'  ", "USER.DATA SET", ikFile, false,
         "WYNS1", "3390", At(2004, 12, 25), 12, 1500, "VB", 255, 27998, "PS", true},
        // A Referred column that is no date gives no date; columns that are no numbers read as 0;
        // a PDSE library (PO-E) is a folder.
        {"WYNS2  3390   **NONE**    x   y   U        0  6144  PO-E LOAD.LIB", "LOAD.LIB", ikDirectory, false, "WYNS2",
         "3390", 0, 0, 0, "U", 0, 6144, "PO-E", false},
        // Ext and Used run together: Dsorg is still the column before the name.
        {"WYNS1  3390   2004/12/25 121500  VB     255 27998  PO-E  USER.PDSE", "USER.PDSE", ikDirectory, false, "WYNS1",
         "3390", At(2004, 12, 25), 0, 0, "VB", 255, 27998, "PO-E", true},
        // An impossible date: no date, the rest is read.
        {"V 3390 2004/02/30 1 1 FB 80 800 PS A.B", "A.B", ikFile, false, "V", "3390", 0, 1, 1, "FB", 80, 800, "PS",
         false},
        // Fewer columns: those there are, by number; the kind stays file.
        {"WYNS3  3390   2004/12/25  1   FB   SHORT.DS", "SHORT.DS", ikFile, false, "WYNS3", "3390", At(2004, 12, 25), 1,
         0, "", 0, 0, "", true},
        {"Migrated                                                SYS1.OLD", "SYS1.OLD", ikFile, true, "", "", 0, 0, 0,
         "", 0, 0, "", false},
        {"MIGRAT2                                                 SYS1.OLDER", "SYS1.OLDER", ikFile, true, "", "", 0, 0,
         0, "", 0, 0, "", false},
        {"Pseudo Directory                                        USER.JCL", "USER.JCL", ikDirectory, false, "", "", 0,
         0, 0, "", 0, 0, "", false},
        {"Error determining attributes                            USER.BAD", "USER.BAD", ikFile, false, "", "", 0, 0, 0,
         "", 0, 0, "", false},
        {"LONELY", "LONELY", ikFile, false, "", "", 0, 0, 0, "", 0, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TIdFTPListItems items;
        // The heading gives no entry of its own, so one sample line must leave exactly one item. A
        // failed ASSERT here ends the whole test, and the rows after it are not run.
        ASSERT_TRUE(Mvs().LoadListing(Lines({DataSetHeading, c.line}), items));
        // A line that leaves no name gives no entry.
        if (c.name.empty()) {
            EXPECT_EQ(items.Count(), 0u);
            continue;
        }
        ASSERT_EQ(items.Count(), 1u);
        // A cast to a reference throws std::bad_cast when the item has another type, so a wrong
        // item class fails the test here instead of giving a null pointer.
        const auto& e = dynamic_cast<const TIdMVSFTPListItem&>(*items[0]);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.ItemKind, c.kind);
        EXPECT_EQ(e.IsMigrated, c.migrated);
        EXPECT_EQ(e.VolumeName.view(), c.volume);
        EXPECT_EQ(e.DeviceUnit.view(), c.unit);
        // Dates are floating-point day counts, so they are compared with a tolerance. 1e-9 of a
        // day is less than a tenth of a millisecond, far finer than the minutes in these listings.
        EXPECT_NEAR(e.LastModified, c.referred, 1e-9);
        EXPECT_EQ(e.ExtentCount, c.extents);
        EXPECT_EQ(e.TracksUsed, c.used);
        EXPECT_EQ(e.RecordFormat.view(), c.recfm);
        EXPECT_EQ(e.RecordLength, c.lrecl);
        EXPECT_EQ(e.BlockLength, c.blksz);
        EXPECT_EQ(e.DataSetOrganization.view(), c.dsorg);
        // Used and the record and block lengths do not add up to a byte size, so the size stays
        // unknown even for a full row.
        EXPECT_FALSE(e.HasSize);
        EXPECT_EQ(e.HasLastModified, c.hasDate);
    }
    // A line that ends in the only quote it holds names nothing.
    TIdFTPListItems items;
    // RawLine is set by hand and FillItem called directly, so that its own return value can be
    // checked: false, with the name left empty.
    items.Add<TIdMVSFTPListItem>()->RawLine = "WYNS1  3390   2004/12/25  1   15  FB      80  6160  PS  NAME'";
    EXPECT_FALSE(Mvs().FillItem(*items[0], ""));
    EXPECT_EQ(items[0]->FileName().view(), "");
}

TEST_F(MvsListing, MemberEntries)
{
    struct Case {
        std::string line;
        std::string name;
        TDateTime changed;
        bool hasDate;
    };
    // Changed is the fourth field and its time the fifth; the Created date before them is not the
    // one reported. 12/25/04 is read as month, day and two-digit year, giving 25 December 2004.
    // MEMBER3 has seven fields, one too few for a date. The 25:00 row has a good date, but the bad
    // time discards it as well.
    const std::vector<Case> cases = {
        {"MEMBER1   01.02 2002/09/19 2002/09/20 14:36    50    50     0 USER01", "MEMBER1", At(2002, 9, 20, 14, 36),
         true},
        {"MEMBER2   01.00 02/09/19 12/25/04 08:05    1    1     0 USER01", "MEMBER2", At(2004, 12, 25, 8, 5), true},
        // Fewer than eight fields, or a fourth field without "/": the name only.
        {"MEMBER3   01.02 2002/09/19 2002/09/20 14:36 50 50", "MEMBER3", 0, false},
        {"MEMBER4   01.02 2002/09/19 20020920 14:36    50    50     0 USER01", "MEMBER4", 0, false},
        // A member without statistics, and one whose time does not exist.
        {"LOADMOD", "LOADMOD", 0, false},
        {"M 01.00 2002/09/19 2002/09/20 25:00 1 1 0 U", "M", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TIdFTPListItems items;
        // Even a line that holds nothing but a name must load, as LOADMOD does, so missing
        // statistics cost the entry its date and not its place in the list.
        ASSERT_TRUE(Pds().LoadListing(
            Lines({" Name     VV.MM   Created       Changed      Size  Init   Mod   Id", c.line}), items));
        ASSERT_EQ(items.Count(), 1u);
        const TIdFTPListItem& e = *items[0];
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_NEAR(e.LastModified, c.changed, 1e-9);
        EXPECT_EQ(e.HasLastModified, c.hasDate);
        // Members are files in each row, unlike the data sets above, where the columns or a marker
        // decide the kind.
        EXPECT_EQ(e.ItemKind, ikFile);
        // The Size column counts records, not bytes.
        EXPECT_FALSE(e.HasSize);
    }
}

TEST_F(MvsListing, RegistryDetection)
{
    struct Case {
        std::string format;
        std::vector<std::string> lines;
        // Heading lines are not counted: the first listing has four lines and three entries, the
        // second three lines and two.
        std::size_t entries;
    };
    // The first listing mixes a library, a quoted name and a migrated data set, so detection has
    // to hold when the rows differ in shape. The format strings are compared as written, including
    // the two blanks after "MVS:".
    const std::vector<Case> cases = {
        {"MVS",
         {DataSetHeading, "WYNS1  3380   2003/01/15  1   15  FB      80  6160  PO  ISPF.PROFILE",
          "WYNS1  3390   2004/12/25 12 1500  VB     255 27998  PS  'USER.DATA SET'",
          "Migrated                                                SYS1.OLD"},
         3},
        {"MVS:  Partitioned Data Set",
         {" Name     VV.MM   Created       Changed      Size  Init   Mod   Id",
          "MEMBER1   01.02 2002/09/19 2002/09/20 14:36    50    50     0 USER01",
          "MEMBER2   01.00 2002/09/19 2002/09/19 08:05     1     1     0 USER01"},
         2},
    };
    for (const Case& c : cases) {
        // The parser is not named here, so this covers the choice made by the registry; the fields
        // of the entries are left to the tests above.
        ExpectDetectedAs(c.lines, c.format, c.entries);
    }
}

} // namespace
} // namespace vekftp
