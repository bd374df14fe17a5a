// MVS listings of the jobs of the job entry subsystem, interfaces 1 and 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseMVS.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Runs the two JES listing parsers on hand-written lines and compares what they recognise and what
// they read from a line; a last test goes through the registry and checks the format and the
// number of entries. The parser tests reach their parser through Jes1 or Jes2, and the entries go
// into a TIdFTPListItems that the test declares and passes in. Whole listings go through
// LoadListing. A single line is tried by calling CreateItem, setting RawLine and then calling
// FillItem, in that order, because FillItem takes its text from RawLine.
const TIdFTPLPMVSJESInterface1& Jes1()
{
    return ParserClass<TIdFTPLPMVSJESInterface1>();
}

const TIdFTPLPMVSJESInterface2& Jes2()
{
    return ParserClass<TIdFTPLPMVSJESInterface2>();
}

// The runs of blanks belong to the value. Interface 2 takes a listing only when its first line
// equals this text, so changing one blank here breaks the interface 2 tests that begin with it.
const std::string Title = "JOBNAME  JOBID    OWNER    STATUS CLASS";

// ---- interface 1 ----

TEST(JesInterface1, Recognition)
{
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // The third word decides: OUTPUT, ACTIVE and HELD in capitals pass, whatever follows them,
    // even nothing at all. The message for an empty queue has to match as a whole, so one more
    // full stop makes it fail.
    const std::vector<Case> cases = {
        {{"IBMUSER  JOB01234  OUTPUT    3 Spool Files"}, true},
        {{"IBMUSER  JOB01234  ACTIVE    -"}, true},
        {{"IBMUSER  JOB01234  HELD"}, true},
        {{"IBMUSER  JOB01234  INPUT  none"}, false},
        {{"IBMUSER  JOB01234  output    3"}, false},
        {{"IBMUSER  JOB01234"}, false},
        {{"No jobs found on JES queue", "anything"}, true},
        {{"No jobs found on JES queue."}, false},
        // Only the first line is looked at.
        {{"header", "IBMUSER  JOB01234  OUTPUT    3"}, false},
        {{}, false},
    };
    // The last case has no lines, so lines[0] would read past the end of its vector; the failure
    // message needs the test for empty first.
    for (const Case& c : cases)
        EXPECT_EQ(Jes1().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.empty() ? "(none)" : c.lines[0]);
}

TEST(JesInterface1, Entries)
{
    TIdFTPListItems items;
    // Four lines go in and three entries come out, because the empty line gives none.
    ASSERT_TRUE(Jes1().LoadListing(Lines({"IBMUSER  JOB01234  OUTPUT    3 Spool Files", "",
                                          "OPER     STC00042  ACTIVE    x", "SYSPROG  JOB00007  held  2"}),
                                   items));
    struct Expected {
        std::string owner;
        std::string name;
        TIdJobQueueStatus status;
        std::int32_t spoolFiles;
    };
    // The count is the number after the status word. The "x" behind ACTIVE is no number and gives
    // 0, while an unknown status such as "held" does not stop the 2 behind it from being read.
    const std::vector<Expected> expected = {
        {"IBMUSER", "JOB01234", jqsOutput, 3},
        {"OPER", "STC00042", jqsActive, 0},
        // Status words are compared with their case.
        {"SYSPROG", "JOB00007", jqsNone, 2},
    };
    // This has to stop the test on a wrong count, since the loop below indexes items by the length
    // of expected.
    ASSERT_EQ(items.Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A cast to a reference throws std::bad_cast for an entry of another class, so this line
        // also checks which class the parser creates.
        const auto& e = dynamic_cast<const TIdMVSJESFTPListItem&>(*items[i]);
        SCOPED_TRACE(expected[i].owner);
        EXPECT_EQ(e.FileOwner.view(), expected[i].owner);
        EXPECT_EQ(e.FileName().view(), expected[i].name);
        EXPECT_EQ(e.QueueStatus, expected[i].status);
        EXPECT_EQ(e.SpoolFileCount, expected[i].spoolFiles);
        // A queue gives no size and no date.
        EXPECT_EQ(e.ItemKind, ikFile);
        EXPECT_FALSE(e.HasSize);
        EXPECT_FALSE(e.HasLastModified);
    }

    // A line of one word names its owner and no job.
    TIdFTPListItem* lonely = Jes1().CreateItem(items);
    lonely->RawLine = "LONELY";
    // Only the fields are compared for this line; the result of FillItem is not looked at.
    Jes1().FillItem(*lonely, "");
    EXPECT_EQ(lonely->FileName().view(), "");
    EXPECT_EQ(dynamic_cast<TIdMVSJESFTPListItem&>(*lonely).FileOwner.view(), "LONELY");

    TIdFTPListItems none;
    // The message on the first line ends the reading: the job line behind it gives no entry, and
    // the load still succeeds. A list with no lines at all is a failed load instead.
    EXPECT_TRUE(Jes1().LoadListing(Lines({"No jobs found on JES queue", "IBMUSER JOB1 OUTPUT 1"}), none));
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_FALSE(Jes1().LoadListing(TStringList(), none));
}

// ---- interface 2 ----

TEST(JesInterface2, TitleMustMatchExactly)
{
    EXPECT_TRUE(Jes2().RecognizesListing(Lines({Title}), "", true));
    // The three near misses are single blanks between the words, one blank too many at the end,
    // and small letters.
    for (const char* other : {"JOBNAME JOBID OWNER STATUS CLASS", "JOBNAME  JOBID    OWNER    STATUS CLASS ",
                              "jobname  jobid    owner    status class"})
        EXPECT_FALSE(Jes2().RecognizesListing(Lines({other}), "", true)) << other;
    EXPECT_FALSE(Jes2().RecognizesListing(Lines({"", Title}), "", true));
    EXPECT_FALSE(Jes2().RecognizesListing(TStringList(), "", true));
}

TEST(JesInterface2, EntriesAndDetailLines)
{
    // The checks at the end of the test use positions in this list: 8 is the heading of the
    // details and 11 the line of step 001. A line added above them shifts both numbers.
    const std::vector<std::string> listing = {
        Title,
        "IBMUSER1 JOB00123 IBMUSER  OUTPUT A        RC=0000 3 spool files",
        "",
        "IBMUSER2 JOB00124 -------  ACTIVE A        12 spool files",
        "IBMUSER5 JOB00127 SYSPROG1 OUTPUT A        1 spool files",
        "IBMUSER3 JOB00125 IBMUSER  HELD   A        no count here",
        "IBMUSER4 JOB00126 IBMUSER  WAITING",
        "--------",
        "         ID  STEPNAME PROCSTEP C DDNAME   BYTE-COUNT",
        "",
        "--------",
        "         001 JES2              A JESMSGLG       1200",
    };
    TIdFTPListItems items;
    // The load succeeds although two of the jobs have no spool count; they stay in the list with a
    // count of 0.
    ASSERT_TRUE(Jes2().LoadListing(Lines(listing), items));
    struct Expected {
        std::string name;
        std::string owner;
        TIdJobQueueStatus status;
        std::int32_t spoolFiles;
    };
    // The count is the number in front of "spool files", so JOB00123 gets 3 and not the 0000 of
    // its return code. WAITING is no known status and gives jqsNone.
    const std::vector<Expected> expected = {
        {"JOB00123", "IBMUSER", jqsOutput, 3},  {"JOB00124", "", jqsActive, 12}, // an owner of dashes is none
        {"JOB00127", "SYSPROG1", jqsOutput, 1}, // an owner of eight characters is whole
        {"JOB00125", "IBMUSER", jqsHeld, 0},    {"JOB00126", "IBMUSER", jqsNone, 0},
    };
    ASSERT_EQ(items.Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = dynamic_cast<const TIdMVSJESIntF2FTPListItem&>(*items[i]);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(e.FileName().view(), expected[i].name);
        EXPECT_EQ(e.FileOwner.view(), expected[i].owner);
        EXPECT_EQ(e.QueueStatus, expected[i].status);
        EXPECT_EQ(e.SpoolFileCount, expected[i].spoolFiles);
        EXPECT_EQ(e.DetailLines.Count(), i + 1 == expected.size() ? 4u : 0u);
    }
    // Every line after the first dash line, empty and dash lines included, in order.
    const auto& last = dynamic_cast<const TIdMVSJESIntF2FTPListItem&>(*items[4]);
    EXPECT_EQ(last.DetailLines[0], listing[8]);
    EXPECT_EQ(last.DetailLines[1], "");
    EXPECT_EQ(last.DetailLines[2], "--------");
    EXPECT_EQ(last.DetailLines[3], listing[11]);
}

TEST(JesInterface2, FillResultAndLinesWithoutJobs)
{
    TIdFTPListItems items;
    TIdFTPListItem* item = Jes2().CreateItem(items);
    item->RawLine = "IBMUSER1 JOB00123 IBMUSER  OUTPUT A        7 spool files";
    EXPECT_TRUE(Jes2().FillItem(*item, ""));
    // Without a spool count FillItem returns false, though LoadListing keeps such a job as an
    // entry.
    item->RawLine = "IBMUSER1 JOB00123 IBMUSER  OUTPUT A";
    EXPECT_FALSE(Jes2().FillItem(*item, ""));
    item->RawLine = "SHORT";
    EXPECT_FALSE(Jes2().FillItem(*item, ""));
    // The same entry is filled three times, so the empty name also shows that a short line clears
    // what an earlier line left there.
    EXPECT_EQ(item->FileName().view(), "");

    // Detail lines with no job before them are dropped; the title is skipped only as the first line.
    TIdFTPListItems none;
    // The title alone makes the load a success, even when no job follows.
    EXPECT_TRUE(Jes2().LoadListing(Lines({Title, "--------", "detail"}), none));
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_FALSE(Jes2().LoadListing(TStringList(), none));
}

// ---- detection through the registry ----

TEST(JesDetection, EachInterfaceThroughTheRegistry)
{
    struct Case {
        std::string format;
        std::vector<std::string> lines;
        std::size_t entries;
    };
    // The second interface 2 job has no spool count and is still one of the two entries expected.
    const std::vector<Case> cases = {
        {"MVS:  JES Queue Interface 1",
         {"IBMUSER  JOB01234  OUTPUT    3 Spool Files", "IBMUSER  JOB01235  ACTIVE    1 Spool Files"},
         2},
        {"MVS:  JES Queue Interface 1", {"No jobs found on JES queue"}, 0},
        {"MVS:  JES Queue Interface 2",
         {Title, "IBMUSER1 JOB00123 IBMUSER  OUTPUT A        RC=0000 3 spool files",
          "IBMUSER2 JOB00124 IBMUSER  ACTIVE A"},
         2},
    };
    for (const Case& c : cases) {
        ExpectDetectedAs(c.lines, c.format, c.entries);
    }
}

} // namespace
} // namespace vekftp
