/*
 * Checks how a registry of listing parsers picks one and loads entries with it: the parsers are
 * asked in list order, the first that claims the lines gives the format name, and its listing pass
 * then fills the item collection. Small tag parsers show by their prefix, name and call count
 * which of them answered. The global registry is shared by the tests of the process, so a test
 * that registers there has to take its parser out again. The later tests run detection on the
 * registry as built, and then the base parsers for headings, owned lines and DOS attributes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdAllFTPListParsers.h"
#include "support/ListingFixtures.h"

using namespace vekftp;

namespace {

// A parser that claims listings whose first line starts with its tag, counts how often it is
// asked, and names each entry after its line. A line "BAD" raises the conversion error.
class TagParser : public TIdFTPListBase {
public:
    explicit TagParser(std::string tag, std::string name) : tag_(std::move(tag)), name_(std::move(name)) {}

    // The view points into name_, so it is valid only while the parser lives.
    std::string_view FormatName() const override { return name_; }
    bool RecognizesListing(const TStringList& lines, std::string_view, bool) const override
    {
        // Counted before any test of the lines, so a refusal counts as much as a claim.
        ++asked;
        // rfind with position 0 can match only at the start, which makes this a prefix test: tag
        // "a" accepts "a1" but not "ba". The count is tested first because lines[0] needs a line
        // to exist.
        return lines.Count() > 0 && lines[0].rfind(tag_, 0) == 0;
    }
    bool FillItem(TIdFTPListItem& item, std::string_view) const override
    {
        // Compares RawLine, not the line argument, so the listing pass has to set RawLine before
        // it calls FillItem. Only the exact text "BAD" raises the error.
        if (item.RawLine == "BAD")
            throw EConvertError("Invalid argument to date encode");
        item.SetFileName(item.RawLine.view());
        return false; // the pass ignores the result
    }

    // Mutable because RecognizesListing is const. It is never reset, so a test that reads it
    // depends on the fresh parsers each fixture object brings.
    mutable int asked = 0;

private:
    std::string tag_;
    std::string name_;
};

} // namespace

// ---- the table and the global registry ----

TEST(RegistryOrder, RegisteredClassesFollowTheDetectionOrder)
{
    // Every position of the detection order; a format not built yet is simply absent, but the
    // ones present must keep their relative order.
    const std::vector<std::string_view> order = {"NLIST",
                                                 "MLST",
                                                 "MicroWare OS-9",
                                                 "VMS",
                                                 "Xercom Micro RTOS",
                                                 "Windows NT",
                                                 "WinQVT/NET",
                                                 "WfFTP",
                                                 "Wind River VxWorks",
                                                 "VSE:  Library",
                                                 "VSE:  PowerQueue",
                                                 "VSE:  Root Directory",
                                                 "VSE:  Sublibrary",
                                                 "VSE:  VSAM Catalog",
                                                 "VSE:  VTOC",
                                                 "VM Virtual Reader",
                                                 "VM/BFS",
                                                 "VM/CMS",
                                                 "Unix",
                                                 "Unitree",
                                                 "Tandem NonStop Guardian",
                                                 "TSX+",
                                                 "TOPS20",
                                                 "SuperTCP",
                                                 "Stratus VOS",
                                                 "CONNECT:Enterprise for UNIX",
                                                 "CONNECT:Enterprise for UNIX$$",
                                                 "CONNECT:Enterprise for UNIX ROOT",
                                                 "Connect:Express for OS/390",
                                                 "OS/2",
                                                 "Novell Netware Print Services for Unix:  DOS Namespace",
                                                 "Novell Netware Print Services for Unix:  NFS Namespace",
                                                 "Novell Netware",
                                                 "NCSA for MACOS",
                                                 "NCSA for MS-DOS (CU/TCP)",
                                                 "MUSIC/SP",
                                                 "MVS",
                                                 "MVS:  Partitioned Data Set",
                                                 "MVS:  JES Queue Interface 1",
                                                 "MVS:  JES Queue Interface 2",
                                                 "MPE/iX:  LISTF",
                                                 "MPE/iX:  With POSIX",
                                                 "KA9Q",
                                                 "Hellsoft",
                                                 "EPLF",
                                                 "Distinct TCP/IP",
                                                 "Cisco IOS",
                                                 "NetManage Chameleon/Newt",
                                                 "Bull GCOS8",
                                                 "Bull GCOS7",
                                                 "AS400"};

    const TIdFTPRegParseList& registry = ListParserRegistry();
    const auto& table = ListParserTable();
    // Fatal on a mismatch, because the loop below indexes the table with positions of the
    // registry.
    ASSERT_EQ(registry.Count(), table.size());
    ASSERT_GE(registry.Count(), 2u);
    // Parsers are compared by address, here and below, which relies on ParserClass giving the same
    // object for a type at each call.
    EXPECT_EQ(registry.Items(0), &ParserClass<TIdFTPLPNList>());
    EXPECT_EQ(registry.Items(1), &ParserClass<TIdFTPLPMList>());

    // Cursor into the order list that only moves forward. With NLIST, MLST and Windows NT
    // registered it matches at 0 and 1, passes over 2 to 4 and matches at 5. A VMS parser placed
    // after Windows NT would then find no match and run the cursor off the end.
    std::size_t next = 0;
    for (std::size_t i = 0; i < registry.Count(); ++i) {
        EXPECT_EQ(registry.Items(i), table[i]);
        const std::string_view name = registry.Items(i)->FormatName();
        while (next < order.size() && order[next] != name)
            ++next;
        // Fatal, since a cursor at the end would make each later parser fail as well and hide the
        // one that is misplaced.
        ASSERT_LT(next, order.size()) << "\"" << name << "\" at index " << i << " is out of order or unknown";
        // Stepping past the match means a second parser with the same name is reported too, as the
        // list has each name once.
        ++next;
        EXPECT_EQ(registry.FindByFormatName(name), registry.Items(i)) << name << ": identifiers are unique";
    }
}

// Registering one parser twice makes two entries, and each unregister call takes out one. Both
// have to go before the test ends: the registry holds the address of a local object, and the order
// test expects the registry to be as long as the table.
TEST(RegistryOrder, GlobalRegisterAndUnregister)
{
    TagParser extra("zz", "extra");
    const std::size_t before = ListParserRegistry().Count();
    RegisterListParser(&extra);
    RegisterListParser(&extra);
    EXPECT_EQ(ListParserRegistry().Count(), before + 2);
    UnregisterListParser(&extra);
    UnregisterListParser(&extra);
    UnregisterListParser(&extra); // no longer listed: nothing happens
    EXPECT_EQ(ListParserRegistry().Count(), before);
}

// ---- registry operations on a registry of our own ----

class RegistryTest : public ::testing::Test {
protected:
    // First and Second share the tag "a", so both would claim "a1" and only their position decides
    // between them.
    TagParser first{"a", "First"};
    TagParser second{"a", "Second"};
    TagParser other{"b", "Other"};
    // Declared after the parsers it points to, so it is destroyed before them.
    TIdFTPRegParseList registry;

    void SetUp() override
    {
        // The order of these calls fixes the positions 0, 1 and 2 that the tests count on.
        registry.Add(&first);
        registry.Add(&second);
        registry.Add(&other);
    }
};

TEST_F(RegistryTest, EarlierPositionWinsAndLaterOnesAreNotAsked)
{
    // The two counters have to be read before the "b1" search, because that one asks First and
    // Second before it reaches Other.
    EXPECT_EQ(registry.FindRecognizer(Lines({"a1"}), "", true), &first);
    EXPECT_EQ(second.asked, 0);
    EXPECT_EQ(other.asked, 0);
    EXPECT_EQ(registry.DetectFormat(Lines({"b1"}), "", true), "Other");
    // No tag matches "c1", and a miss is reported as an empty name.
    EXPECT_EQ(registry.DetectFormat(Lines({"c1"}), "", true), "");
}

TEST_F(RegistryTest, FindByFormatNameIsExact)
{
    // Case and trailing blanks count in the comparison. The empty name finds nothing, so it can
    // stand for "no format".
    EXPECT_EQ(registry.FindByFormatName("Second"), &second);
    EXPECT_EQ(registry.FindByFormatName("second"), nullptr);
    EXPECT_EQ(registry.FindByFormatName("Second "), nullptr);
    EXPECT_EQ(registry.FindByFormatName(""), nullptr);
}

TEST_F(RegistryTest, LoadWithFormat)
{
    TIdFTPListItems items;
    items.Add()->SetFileName("stale");
    // A load by name does not ask the parser whether it recognises the lines: "x" lacks the tag
    // "a" of Second and is loaded all the same. The stale entry is gone afterwards, so the
    // collection is cleared first.
    EXPECT_TRUE(registry.LoadWithFormat(Lines({"x", "", " ", "y"}), items, "Second"));
    EXPECT_EQ(Names(items), (std::vector<std::string>{"x", "y"})); // empty lines and lines of blanks skipped

    items.Add()->SetFileName("stale");
    // An unknown name also returns true and still clears the collection. A caller that has to tell
    // this from an empty listing must look the name up itself.
    EXPECT_TRUE(registry.LoadWithFormat(Lines({"x"}), items, "unknown"));
    EXPECT_EQ(items.Count(), 0u);
}

TEST_F(RegistryTest, TheTwoMissBehaviours)
{
    TIdFTPListItems items;
    items.Add()->SetFileName("kept");
    std::string format = "previous";
    // On a miss DetectAndLoad touches neither the name nor the collection, so the caller keeps
    // what it had.
    EXPECT_FALSE(registry.DetectAndLoad(Lines({"c1"}), items, format, "", true));
    EXPECT_EQ(format, "previous");
    EXPECT_EQ(Names(items), (std::vector<std::string>{"kept"}));

    // Set to a real parser so that the reset to null can be seen; format and items likewise still
    // hold "previous" and "kept".
    TIdFTPListParseClass cls = &first;
    // On a miss this variant clears all three outputs: name, class and entries.
    EXPECT_FALSE(registry.DetectAndLoadWithClass(Lines({"c1"}), items, format, cls, "", true));
    EXPECT_EQ(format, "");
    EXPECT_EQ(cls, nullptr);
    EXPECT_EQ(items.Count(), 0u);
}

TEST_F(RegistryTest, TheTwoHitBehaviours)
{
    // DetectAndLoad clears first; DetectAndLoadWithClass loads into the collection as it is.
    TIdFTPListItems items;
    items.Add()->SetFileName("old");
    std::string format;
    EXPECT_TRUE(registry.DetectAndLoad(Lines({"b1", "b2"}), items, format, "", true));
    EXPECT_EQ(format, "Other");
    EXPECT_EQ(Names(items), (std::vector<std::string>{"b1", "b2"}));

    TIdFTPListParseClass cls = nullptr;
    // The entries of the call before are still in the collection, so "a9" lands after "b1" and
    // "b2". A caller that wants only the new listing has to clear the collection first.
    EXPECT_TRUE(registry.DetectAndLoadWithClass(Lines({"a9"}), items, format, cls, "", true));
    EXPECT_EQ(format, "First");
    EXPECT_EQ(cls, &first);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"b1", "b2", "a9"}));
}

TEST_F(RegistryTest, DetectAndLoadUsesTheFirstClassOfTheDetectedName)
{
    TagParser twin("b", "First"); // recognises "b" listings under the name of an earlier class
    // Add accepts two parsers of the same name. Only the tag of twin matches "b1", and the name
    // reported is the one both share.
    TIdFTPRegParseList r;
    r.Add(&twin);
    r.Add(&first);
    std::string format;
    TIdFTPListItems items;
    EXPECT_TRUE(r.DetectAndLoad(Lines({"b1"}), items, format, "", true));
    EXPECT_EQ(format, "First");
    EXPECT_EQ(items.Count(), 1u);
}

TEST_F(RegistryTest, AnUnreadableLineCostsThatLineOnly)
{
    // "BAD" is not the first line because TagParser recognises a listing by its first line alone.
    const TStringList lines = Lines({"a1", "a2", "BAD", "a4"});
    for (int entry = 0; entry < 3; ++entry) {
        SCOPED_TRACE(entry);
        TIdFTPListItems items;
        // Input for LoadWithFormat, output for the two detecting calls; the starting value lets
        // one check at the end serve all three.
        std::string format = "First";
        TIdFTPListParseClass cls = nullptr;
        if (entry == 0)
            EXPECT_TRUE(registry.DetectAndLoad(lines, items, format, "", true));
        else if (entry == 1)
            EXPECT_TRUE(registry.DetectAndLoadWithClass(lines, items, format, cls, "", true));
        else
            EXPECT_TRUE(registry.LoadWithFormat(lines, items, format));
        // The conversion error raised for "BAD" is caught inside the pass, which leaves no
        // half-filled entry behind and goes on to "a4".
        EXPECT_EQ(Names(items), (std::vector<std::string>{"a1", "a2", "a4"}));
        EXPECT_EQ(format, "First");
    }
}

TEST_F(RegistryTest, AListingOfWhichNothingCanBeReadFailsWithTheLinesError)
{
    TIdFTPListItems items;
    // The blank line does not count as read, so both lines that matter fail and the error reaches
    // the caller. A single readable line would have kept it inside the pass, as in the test above.
    EXPECT_THROW(registry.LoadWithFormat(Lines({"BAD", "", "BAD"}), items, "First"), EConvertError);
    EXPECT_EQ(items.Count(), 0u);
    // Lines that name nothing are no error: such a listing is read, and empty.
    EXPECT_TRUE(registry.LoadWithFormat(Lines({"", "   "}), items, "First"));
    EXPECT_EQ(items.Count(), 0u);
}

TEST_F(RegistryTest, DuplicatesAndRemoval)
{
    // The list is now First, Second, Other, First. Remove takes the earliest match, which leaves
    // Second, Other, First and moves the later positions down by one.
    registry.Add(&first);
    ASSERT_EQ(registry.Count(), 4u);
    registry.Remove(&first);
    ASSERT_EQ(registry.Count(), 3u);
    EXPECT_EQ(registry.Items(0), &second);
    EXPECT_EQ(registry.Items(2), &first);
    // Index 3 is one past the end of three entries, and the access is checked.
    EXPECT_THROW(registry.Items(3), EListError);
}

// ---- detection on the registry as built ----

TEST(RegistryDetection, DetailsFlagAndNameOnlyListings)
{
    const TStringList names = Lines({"a.txt", "", "b c"});
    // Names only: the name-only parser is first and takes anything, even no lines.
    EXPECT_EQ(ListParserRegistry().FindRecognizer(names, "", false), &ParserClass<TIdFTPLPNList>());
    // With the details flag off, the lines play no part in the choice.
    EXPECT_EQ(ListParserRegistry().FindRecognizer(TStringList(), "", false), &ParserClass<TIdFTPLPNList>());
    // Details: the name-only parser and the MLSD parser are never chosen by detection.
    const TIdFTPListParseClass detailed = ListParserRegistry().FindRecognizer(names, "UNIX Type: L8", true);
    // Only the two excluded parsers are tested for, so the result may be null or another parser,
    // depending on which formats are registered.
    EXPECT_NE(detailed, &ParserClass<TIdFTPLPNList>());
    EXPECT_NE(detailed, &ParserClass<TIdFTPLPMList>());
    EXPECT_NE(ListParserRegistry().FindRecognizer(Lines({"type=file;size=1; a"}), "", true),
              &ParserClass<TIdFTPLPMList>());

    TIdFTPListItems items;
    std::string format;
    TIdFTPListParseClass cls = nullptr;
    // Three lines give two entries: the empty one is skipped, and "b c" stays whole because a name
    // list is not split at blanks.
    EXPECT_TRUE(DetectAndLoadListingWithClass(names, items, format, cls, "", false));
    EXPECT_EQ(format, "NLIST");
    EXPECT_EQ(Names(items), (std::vector<std::string>{"a.txt", "b c"}));
    // A name list gives neither size nor date, and its entries say so.
    EXPECT_FALSE(items[0]->HasSize);
    EXPECT_FALSE(items[0]->HasLastModified);
    EXPECT_EQ(items[0]->ItemKind, ikFile);
}

TEST(RegistryDetection, BuiltFormatsAreDetectedInOrder)
{
    struct Case {
        TStringList lines;
        const char* format;
        std::size_t entries;
    };
    // "total 8" yields no entry, hence 2 entries from 3 lines. The Unitree line has "AR" and "3"
    // between group and size; Unix stands earlier in the detection order, so it has to refuse this
    // line for Unitree to be named.
    const Case cases[] = {
        {Lines({"total 8", "drwxr-xr-x   2 root  staff  4096 Mar  3  2001 docs",
                "-rw-r--r--   1 root  staff  1234 Jan 15 12:00 notes.txt"}),
         "Unix", 2},
        {Lines({"-rw-r--r--   1 a  b  AR  3  1234 Jan 15 12:00 x"}), "Unitree", 1},
        {Lines({"01-15-03  02:05PM       <DIR>          sub", "01-15-03  02:05PM                 1,234 a.txt"}),
         "Windows NT", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        if (!ListParserRegistry().FindByFormatName(c.format))
            continue; // not built
        EXPECT_EQ(ListParserRegistry().DetectFormat(c.lines, "", true), c.format);
        TIdFTPListItems items;
        std::string format;
        // Only the count of entries is compared, so the year that "Jan 15 12:00" leaves open
        // cannot change the outcome.
        EXPECT_TRUE(DetectAndLoadListing(c.lines, items, format, "", true));
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(items.Count(), c.entries);
    }
}

TEST(RegistryDetection, EngineEntryOnZeroLinesStillDetects)
{
    TIdFTPListItems items;
    std::string format = "unchanged";
    const bool found = DetectAndLoadListing(TStringList(), items, format, "", true);
    // Whatever claims an empty listing adds nothing; when nothing does, the name stays.
    EXPECT_EQ(items.Count(), 0u);
    // Holds whether or not some parser claims zero lines: on a hit the name must be the one
    // DetectFormat gives, on a miss it must be untouched.
    EXPECT_EQ(format, found ? ListParserRegistry().DetectFormat(TStringList(), "", true) : "unchanged");
}

TEST(RegistryDetection, LoadListingWithFormatUnknownName)
{
    TIdFTPListItems items;
    items.Add();
    // The lookup is case-sensitive, so "unix" does not find "Unix" even though the line is a Unix
    // one. The blank entry added before is cleared.
    EXPECT_TRUE(LoadListingWithFormat(Lines({"-rw-r--r-- 1 a b 1 Jan 1 2001 x"}), items, "unix"));
    EXPECT_EQ(items.Count(), 0u);
}

// ---- the base parsers ----

namespace {

// Headings start with "Name", summaries with "Total"; entries are named after their line.
class HeaderParser : public TIdFTPListBaseHeader {
public:
    bool IsHeadingLine(std::string_view line) const override { return line.rfind("Name", 0) == 0; }
    bool IsSummaryLine(std::string_view line) const override { return line.rfind("Total", 0) == 0; }
    bool FillItem(TIdFTPListItem& item, std::string_view) const override
    {
        item.SetFileName(item.RawLine.view());
        return true;
    }
};

} // namespace

// Blank lines and lines of dashes or plus signs are passed over, and the first line with other
// text decides alone. So "x" before "Name" refuses the listing, and a listing without a deciding
// line is refused too.
TEST(HeaderBase, Recognition)
{
    struct Case {
        TStringList lines;
        bool expected;
    };
    const Case cases[] = {
        {Lines({"Name  Size"}), true},      {Lines({"", "  \t", "-----", "Name  Size", "x"}), true},
        {Lines({"--- +++", "Name"}), true}, {Lines({"x", "Name"}), false},
        {Lines({"", "----"}), false},       {TStringList(), false},
    };
    const HeaderParser& p = ParserClass<HeaderParser>();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(p.RecognizesListing(cases[i].lines, "", true), cases[i].expected) << "case " << i;
}

TEST(HeaderBase, ListingPassSkipsHeadingsBlanksDashesAndSummaries)
{
    // Eleven lines give three entries. Blank and dash lines are dropped before and between the
    // entries, and "Total 2" goes as a summary.
    const TStringList lines =
        Lines({"-----", "Name  Size", "", "----", "a 1", "", "--- ---", "Name again", "b 2", "Total 2", "  "});
    TIdFTPListItems items;
    EXPECT_TRUE(ParserClass<HeaderParser>().LoadListing(lines, items));
    // A heading after the first entry is not recognised as such here.
    EXPECT_EQ(Names(items), (std::vector<std::string>{"a 1", "Name again", "b 2"}));

    // Loading no lines succeeds with no entries, although the same empty list is not recognised.
    TIdFTPListItems none;
    EXPECT_TRUE(ParserClass<HeaderParser>().LoadListing(TStringList(), none));
    EXPECT_EQ(none.Count(), 0u);
}

TEST(OtherBases, LineOwnedEntriesAndAttributeText)
{
    TIdFTPListItems items;
    // CreateItem returns the base type, so the cast shows which class was made. The new item is
    // already in the collection, as the count of 1 confirms.
    EXPECT_NE(dynamic_cast<TIdOwnerFTPListItem*>(ParserClass<TIdFTPLineOwnedList>().CreateItem(items)), nullptr);
    EXPECT_EQ(items.Count(), 1u);

    struct Case {
        const char* text;
        bool expected;
    };
    // The results differ by the last character: "xxH" passes despite its first letters, while
    // "AR-" and "S " fail despite theirs. A lower-case letter does not count, and empty text is
    // refused.
    const Case cases[] = {
        {"RHS", true}, {"-A", true}, {"AR-", false}, {"r", false}, {"", false}, {"xxH", true}, {"S ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParserClass<TIdFTPLPBaseDOS>().IsAttributeText(c.text), c.expected) << c.text;

    // The root parser names nothing, so its pass keeps no entry, and it recognises nothing.
    TIdFTPListItems plain;
    EXPECT_TRUE(ParserClass<TIdFTPLPBaseDOS>().LoadListing(Lines({"x"}), plain));
    EXPECT_EQ(plain.Count(), 0u);
    EXPECT_FALSE(ParserClass<TIdFTPLPBaseDOS>().RecognizesListing(Lines({"x"}), "", true));
    EXPECT_EQ(ParserClass<TIdFTPLPBaseDOS>().FormatName(), "");
}
