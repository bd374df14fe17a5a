// Stratus VOS listings: file, folder and link sections, link targets continued over lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseStratusVOS.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Checks the Stratus VOS parser, which reads a listing as a sequence of sections. A heading
// switches the layout expected of the lines below it, and a link whose target is missing stays
// open until continuation lines supply it. Loading drops a line that does not fit its section and
// carries on, whereas recognition rejects the whole listing for such a line. Filling a single item
// outside a load has no heading to go by and depends on the kind already set in the item.
const TIdFTPLPStratusVOS& Vos()
{
    return ParserClass<TIdFTPLPStratusVOS>();
}

// The cast throws if the item is of another class. The index is not checked here, so callers
// compare the count first.
const TIdStratusVOSFTPListItem& Entry(const TIdFTPListItems& items, std::size_t i)
{
    return dynamic_cast<const TIdStratusVOSFTPListItem&>(*items[i]);
}

class StratusVOS : public ::testing::Test {
protected:
    // Keeps the clock at noon on 20 June 2024, so results cannot depend on the day the tests run.
    TClockOverride clock_{At(2024, 6, 20, 12, 0), 0};
};

// Three tests share this listing, and two of them rely on its seven entries: three files, two
// folders and two links. The rows vary on purpose: a block count that fills its column, a leading
// blank, a missing format word, years of two and four digits, and a link target spread over three
// lines.
const std::vector<std::string> Sample = {
    "Files: 3  Blocks: 524295",
    "",
    "w      1  seq           91-12-19 10:53:04  notes.txt",
    "r 524288  rel         2003-02-28 23:59:59  big.data",
    " w     4                99-01-02 08:00:00  no format word",
    "",
    "Dirs: 2",
    "",
    "m      3  91-12-19 10:53:05  sub_dir",
    " s     0  2004-12-25 00:00:00  other",
    "",
    "Links: 2",
    "",
    "91-12-20 11:00:00  short_link -> %disk#m1>sys>target",
    "2001-06-01 07:30:00  long_link ->",
    "  %disk#m1>very>long>",
    "+path>of>it",
};

TEST_F(StratusVOS, ListingOfThreeSections)
{
    TIdFTPListItems items;
    ASSERT_TRUE(Vos().LoadListing(Lines(Sample), items));
    struct Expected {
        TIdFTPItemKind kind;
        std::string name;
        std::string access;
        std::string permission;
        std::string format;
        std::int32_t blocks;
        std::int64_t size;
        bool hasSize;
        TDateTime modified;
        std::string target;
    };
    // Size is the block count times 4096, so 4 blocks give 16384. The 524288 blocks of big.data
    // give 2147483648, one more than a signed 32-bit number can hold, so the product must be
    // formed in 64 bits. A folder with 0 blocks still has a size, while a link has none. File
    // lines fill both access and permission, folder lines only access.
    const std::vector<Expected> expected = {
        {ikFile, "notes.txt", "w", "w", "seq", 1, 4096, true, At(1991, 12, 19, 10, 53, 4), ""},
        {ikFile, "big.data", "r", "r", "rel", 524288, 2147483648LL, true, At(2003, 2, 28, 23, 59, 59), ""},
        {ikFile, "no format word", "w", "w", "", 4, 16384, true, At(1999, 1, 2, 8, 0, 0), ""},
        {ikDirectory, "sub_dir", "m", "", "", 3, 12288, true, At(1991, 12, 19, 10, 53, 5), ""},
        {ikDirectory, "other", "s", "", "", 0, 0, true, At(2004, 12, 25), ""},
        {ikSymLink, "short_link", "", "", "", 0, 0, false, At(1991, 12, 20, 11, 0, 0), "%disk#m1>sys>target"},
        {ikSymLink, "long_link", "", "", "", 0, 0, false, At(2001, 6, 1, 7, 30, 0), "%disk#m1>very>long>path>of>it"},
    };
    ASSERT_EQ(items.Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& x = expected[i];
        const auto& e = Entry(items, i);
        SCOPED_TRACE(x.name);
        EXPECT_EQ(e.ItemKind, x.kind);
        EXPECT_EQ(e.FileName().view(), x.name);
        EXPECT_EQ(e.AccessCode.view(), x.access);
        EXPECT_EQ(e.PermissionText.view(), x.permission);
        EXPECT_EQ(e.FormatWord.view(), x.format);
        EXPECT_EQ(e.BlockCount, x.blocks);
        EXPECT_EQ(e.Size, x.size);
        EXPECT_EQ(e.HasSize, x.hasSize);
        EXPECT_TRUE(e.HasLastModified);
        EXPECT_NEAR(e.LastModified, x.modified, 1e-9);
        EXPECT_EQ(e.LinkTarget.view(), x.target);
    }
    // The raw line is rebuilt from its three pieces: the second is added with its two leading
    // blanks, the third without its "+". The blanks stay in the raw line but not in the link
    // target.
    EXPECT_EQ(Entry(items, 6).RawLine.view(), "2001-06-01 07:30:00  long_link ->  %disk#m1>very>long>path>of>it");
}

TEST_F(StratusVOS, LinesThatFailTheirSectionGiveNoEntry)
{
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> names;
    };
    // In the second case each line but the last fails in its own way: two access letters, a block
    // count that is no number, slashes in the date, dots in the date. The counts in the headings
    // are not enforced: "Links: 3" yields one entry here.
    const std::vector<Case> cases = {
        // Lines before any heading are file lines.
        {{"w 1 seq 91-12-19 10:53:04 a", "Dirs: 1", "m 1 91-12-19 10:53:04 d"}, {"a", "d"}},
        {{"ww 1 seq 91-12-19 10:53:04 a", "w x seq 91-12-19 10:53:04 b", "w 1 seq 91/12/19 1053 c",
          "w 1 seq 1991.12.19 10:53:04 d", "w 1 seq 91-12-19 10:53:04 ok"},
         {"ok"}},
        // A folder line has no format word.
        {{"Dirs: 1", "m 1 seq 91-12-19 10:53:04 d", "m 1 91-12-19 10:53:04 e"}, {"e"}},
        // A blank line is not empty: in the file section it is a failed line.
        {{"   ", "w 1 seq 91-12-19 10:53:04 a"}, {"a"}},
        // A link line starting with a blank, or one without a time.
        {{"Links: 2", " 91-12-20 11:00:00 x -> y", "91-12-20 x -> y", "91-12-20 11:00:00 z -> t"}, {"z"}},
        // The first continuation needs no "+", a later one does; a target still waiting at the
        // end gives nothing.
        {{"Links: 3", "91-12-20 11:00:00 a ->", "first", "+second", "+third", "91-12-20 11:00:00 b ->"}, {"a"}},
        // Without "->" the whole rest is the name.
        {{"Links: 1", "91-12-20 11:00:00 just a name  "}, {"just a name"}},
        {{"Files: 0  Blocks: 0", "Dirs: 0", "Links: 0"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "(none)" : c.lines[0]);
        TIdFTPListItems items;
        // Loading reports success even when lines were dropped or nothing was found, so the result
        // says nothing about how many entries there are.
        EXPECT_TRUE(Vos().LoadListing(Lines(c.lines), items));
        EXPECT_EQ(Names(items), c.names);
    }
}

TEST_F(StratusVOS, TargetJoinsTheContinuationsWithoutPlusSigns)
{
    TIdFTPListItems items;
    // Here even the first continuation has a "+". The pieces are joined with nothing between them,
    // so the ">" separators must come from the lines themselves.
    Vos().LoadListing(Lines({"Links: 1", "91-12-20 11:00:00 a ->", "+one>", "+two>", "+three"}), items);
    ASSERT_EQ(items.Count(), 1u);
    EXPECT_EQ(Entry(items, 0).LinkTarget.view(), "one>two>three");
}

TEST_F(StratusVOS, Recognition)
{
    struct Case {
        std::vector<std::string> lines;
        bool expected;
    };
    // One unfit line is enough to refuse the listing. The folder line with a format word and the
    // line of one blank, which loading merely skips, both give false here. Having no lines at all
    // counts as a match.
    const std::vector<Case> cases = {
        {Sample, true},
        {{}, true},
        {{"", "Files: 0  Blocks: 0", "", "Dirs: 0"}, true},
        {{"w 1 91-12-19 10:53:04 no_format"}, true},
        // Anything passes in the link section.
        {{"Links: 1", "whatever is here"}, true},
        {{"Dirs: 1", "m 1 seq 91-12-19 10:53:04 d"}, false},
        {{"w 1 seq 91-12-19 10:53:04 a", " "}, false},
        // "Blocks: " must follow the files heading's start.
        {{"Files: Blocks: 1", "w 1 seq 91-12-19 10:53:04 a"}, false},
        {{"-rw-r--r-- 1 root staff 1234 Jan 15 12:00 notes.txt"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vos().RecognizesListing(Lines(c.lines), "", true), c.expected)
            << (c.lines.empty() ? "(none)" : c.lines.back());
}

TEST_F(StratusVOS, FillOutsideThePassReadsAFileLine)
{
    TIdFTPListItems items;
    TIdFTPListItem* item = Vos().CreateItem(items);
    // No heading has been read, so the line is taken by the file layout. Its 2 blocks give 2 times
    // 4096, the 8192 checked below.
    item->RawLine = "w 2 seq 2004-12-25 10:00:00 f";
    EXPECT_TRUE(Vos().FillItem(*item, ""));
    EXPECT_EQ(item->FileName().view(), "f");
    EXPECT_EQ(item->Size, 8192);

    // A kind that has no layout, and a short line, fill nothing.
    item->ItemKind = ikPipe;
    EXPECT_FALSE(Vos().FillItem(*item, ""));
    auto& other = dynamic_cast<TIdStratusVOSFTPListItem&>(*Vos().CreateItem(items));
    other.RawLine = "xy 2 seq";
    EXPECT_FALSE(Vos().FillItem(other, ""));
    // A failed fill can leave the item partly changed: "xy" is kept as permission text, while the
    // access code stays empty because it is more than one letter. The return value must be checked
    // before the item is used.
    EXPECT_EQ(other.AccessCode.view(), "");
    EXPECT_EQ(other.PermissionText.view(), "xy");
}

// Unlike the Sterling Commerce and Guardian parsers, which keep the entry and lose only the date,
// this one drops the whole line for 30 February. The lines around it are unaffected.
TEST_F(StratusVOS, ImpossibleDateCostsItsLineOnly)
{
    TIdFTPListItems items;
    Vos().LoadListing(
        Lines({"w 1 seq 91-12-19 10:53:04 a", "w 1 seq 91-02-30 10:53:04 b", "w 1 seq 91-12-19 10:53:04 c"}), items);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"a", "c"}));
}

TEST_F(StratusVOS, RegistryDetection)
{
    TIdFTPListItems items;
    std::string format;
    ASSERT_TRUE(DetectAndLoadListing(Lines(Sample), items, format, "", true));
    EXPECT_EQ(format, "Stratus VOS");
    EXPECT_EQ(items.Count(), 7u);

    // An empty listing is claimed here, and gives no entries.
    TIdFTPListItems none;
    // Cleared because it still holds "Stratus VOS" from the first detection. Without this the last
    // name check would pass even if the second call set nothing.
    format.clear();
    EXPECT_TRUE(DetectAndLoadListing(TStringList(), none, format, "", true));
    EXPECT_EQ(format, "Stratus VOS");
    EXPECT_EQ(none.Count(), 0u);
}

} // namespace
} // namespace vekftp
