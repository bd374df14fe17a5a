#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

using namespace vekftp;

namespace {

// Local time is UTC + 2 hours (bias -120 minutes) for every test here.
class MlsdTest : public ::testing::Test {
protected:
    // This bias and the offset below state the same shift and have to change together: with -120
    // minutes, 12:00 UTC is expected as 14:00 local. A bias of 0 would hide a mix-up of the UTC
    // and local fields.
    TClockOverride clock{MakeDate(2024, 6, 1) + MakeTime(12, 0, 0, 0), -120};
    const TDateTime offset = MakeTime(2, 0, 0, 0);

    // Takes the single-line route, without the listing pass, so a line with no name still yields
    // an entry here. FillItem has to succeed even for a bad size or date, and the path given must
    // not show up in the name.
    TIdMLSTFTPListItem& Parse(const char* line)
    {
        // The unchecked cast holds only while this parser's CreateItem makes MLST entries;
        // ClientPathByIdentifier confirms that class with a dynamic_cast.
        auto* item = static_cast<TIdMLSTFTPListItem*>(ParserClass<TIdFTPLPMList>().CreateItem(items));
        item->RawLine = CompactText(line);
        EXPECT_TRUE(ParserClass<TIdFTPLPMList>().FillItem(*item, "ignored/path"));
        return *item;
    }

    TIdFTPListItems items;
};

// A TDateTime counts days from 1899-12-30, with the time of day as the fraction, so .5 is noon and
// one second is 1/86400.
const TDateTime Jan2004Noon = 37987.5; // 2004-01-01 12:00:00

} // namespace

TEST_F(MlsdTest, Lines)
{
    struct Case {
        const char* line;
        const char* name;
        TIdFTPItemKind kind;
        bool hasSize;
        std::int64_t size;
        bool hasDate;
        std::optional<TDateTime> utc;
        const char* perm;
    };
    const Case cases[] = {
        {"type=file;size=1024;modify=20040101120000; readme.txt", "readme.txt", ikFile, true, 1024, true, Jan2004Noon,
         ""},
        // Fact names and type values ignore case.
        {"Type=DIR;Modify=20040101120000; docs", "docs", ikDirectory, false, 0, true, Jan2004Noon, ""},
        {"type=cdir;sizd=4096; .", ".", ikDirectory, true, 4096, false, std::nullopt, ""},
        {"type=PDir; ..", "..", ikDirectory, false, 0, false, std::nullopt, ""},
        // Links as servers write them, with the target after "slink:" or none.
        {"type=OS.unix=slink:/x; link", "link", ikSymLink, false, 0, false, std::nullopt, ""},
        {"type=OS.unix=slink:/srv/data;size=9;modify=20040101120000; current", "current", ikSymLink, true, 9, true,
         Jan2004Noon, ""},
        {"type=OS.unix=slink; bare", "bare", ikSymLink, false, 0, false, std::nullopt, ""},
        {"type=os.UNIX=SymLink; pro", "pro", ikSymLink, false, 0, false, std::nullopt, ""},
        // Another OS.unix type, or a word that only begins like a link, is a file.
        {"type=OS.unix=chr-1/3; tty", "tty", ikFile, false, 0, false, std::nullopt, ""},
        {"type=OS.unix=slinky; s", "s", ikFile, false, 0, false, std::nullopt, ""},
        {"type=file;perm=rw; a b ", "a b ", ikFile, false, 0, false, std::nullopt, "rw"},
        {"type=file;perm=;UNIX.mode=0644; e", "e", ikFile, false, 0, false, std::nullopt, ""}, // perm wins, even empty
        {"type=dir;UNIX.mode=0755; bin", "bin", ikDirectory, false, 0, false, std::nullopt, "drwxr-xr-x"},
        {"type=file;unix.MODE=4755; su", "su", ikFile, false, 0, false, std::nullopt, "-rwsr-xr-x"},
        {"type=file;UNIX.mode=abc; x", "x", ikFile, false, 0, false, std::nullopt, "abc"},
        {"type=file;size=12", "", ikFile, true, 12, false, std::nullopt, ""},
        {"type=file;size=abc; s", "s", ikFile, true, 0, false, std::nullopt, ""},
        {"type=file;size=6000000000; big", "big", ikFile, true, 6000000000LL, false, std::nullopt, ""},
        {"size;type=file; nofact", "nofact", ikFile, false, 0, false, std::nullopt,
         ""}, // "size" without "=" is no fact
        {"size=1;size=2; twice", "twice", ikFile, true, 1, false, std::nullopt, ""},
        {"type=file;  two blanks", " two blanks", ikFile, false, 0, false, std::nullopt, ""},
        {"modify=20040101120000.5; frac", "frac", ikFile, false, 0, true, Jan2004Noon + 0.5 / 86400, ""},
        {" leading", "leading", ikFile, false, 0, false, std::nullopt, ""},
        // A time that is no time: the entry keeps its name and says it has no date.
        {"type=file;modify=2014; short", "short", ikFile, false, 0, false, std::nullopt, ""},
        {"type=file;size=5;modify=20041301000000; month13", "month13", ikFile, true, 5, false, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TIdMLSTFTPListItem& item = Parse(c.line);
        EXPECT_EQ(item.FileName(), c.name);
        EXPECT_EQ(item.LocalName, c.name); // the exact name, never lower-cased
        EXPECT_EQ(item.ItemKind, c.kind);
        EXPECT_EQ(item.HasSize, c.hasSize);
        EXPECT_EQ(item.Size, c.size);
        EXPECT_EQ(item.HasLastModified, c.hasDate);
        if (c.utc) {
            EXPECT_DOUBLE_EQ(item.LastModifiedUtc, *c.utc);
            EXPECT_DOUBLE_EQ(item.LastModified, *c.utc + offset);
        } else {
            EXPECT_EQ(item.LastModified, 0);
            EXPECT_EQ(item.LastModifiedUtc, 0);
        }
        EXPECT_EQ(item.PermissionText, c.perm);
    }
}

TEST_F(MlsdTest, UpperCaseNamesKeepTheirCaseAndTheRawTypeIsKept)
{
    // SetFileName alone would give an all-capital name a lower-case LocalName, so PUB shows that
    // MLSD names escape that rule. TypeFact keeps the spelling of the server.
    const TIdMLSTFTPListItem& cdir = Parse("type=CDIR;unique=801U1; PUB");
    EXPECT_EQ(cdir.LocalName, "PUB");
    EXPECT_EQ(cdir.TypeFact, "CDIR");
    EXPECT_EQ(cdir.UniqueFact, "801U1");
    const TIdMLSTFTPListItem& none = Parse("size=1; f");
    EXPECT_TRUE(none.TypeFact.empty());
    EXPECT_TRUE(none.UniqueFact.empty());
    EXPECT_TRUE(none.PermFact.empty());
}

TEST_F(MlsdTest, LinkTypesKeepTheirTarget)
{
    EXPECT_EQ(Parse("type=OS.unix=slink:/srv/data; current").LinkTarget, "/srv/data");
    // The target keeps any further colon.
    EXPECT_EQ(Parse("type=OS.unix=slink:C:/x; win").LinkTarget, "C:/x");
    EXPECT_TRUE(Parse("type=OS.unix=symlink; pro").LinkTarget.empty());
    EXPECT_TRUE(Parse("type=file; f").LinkTarget.empty());
}

TEST_F(MlsdTest, PermFact)
{
    // One fact fills two fields. PermissionText can also come from UNIX.mode, as the table in
    // Lines shows, while PermFact is checked here against the perm value itself.
    const TIdMLSTFTPListItem& item = Parse("type=file;Perm=adfrw; f");
    EXPECT_EQ(item.PermFact, "adfrw");
    EXPECT_EQ(item.PermissionText, "adfrw");
}

TEST_F(MlsdTest, CreateAndLastAccessDates)
{
    // Midnight on 2 January is twelve hours after noon on the 1st, hence the added 0.5.
    // HasLastModified speaks for the modify fact alone, so these two dates leave it false.
    const TIdMLSTFTPListItem& item = Parse("type=file;create=20040101120000;windows.LastAccessTime=20040102000000; f");
    EXPECT_DOUBLE_EQ(item.CreatedUtc, Jan2004Noon);
    EXPECT_DOUBLE_EQ(item.Created, Jan2004Noon + offset);
    EXPECT_DOUBLE_EQ(item.LastAccessedUtc, Jan2004Noon + 0.5);
    EXPECT_DOUBLE_EQ(item.LastAccessed, Jan2004Noon + 0.5 + offset);
    EXPECT_FALSE(item.HasLastModified);
}

TEST_F(MlsdTest, Win32Attributes)
{
    struct Case {
        const char* line;
        bool has;
        std::uint32_t bits;
    };
    // The presence of the fact decides HasAttributeSet, not its value: unreadable or empty text
    // gives true with no bits set. 0xA0000021 does not fit a signed 32-bit number, so the value
    // has to be read as unsigned.
    const Case cases[] = {
        {"win32.ea=0x00000010;type=dir; sys", true, 0x10}, // read at any position
        {"type=file;win32.ea=0x00000021; f", true, 0x21},
        {"type=file;win32.ea=0xA0000021; f", true, 0xA0000021u}, // the top bit survives
        {"type=file;win32.ea=zzz; f", true, 0},
        {"type=file;win32.ea=; f", true, 0},
        {"type=file; f", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TIdMLSTFTPListItem& item = Parse(c.line);
        EXPECT_EQ(item.HasAttributeSet, c.has);
        EXPECT_EQ(item.AttributeSet.FileAttributes, c.bits);
    }
    EXPECT_TRUE(Parse("win32.ea=0x00000010;type=dir; sys").AttributeSet.Directory());
}

TEST_F(MlsdTest, ImpossibleDateLeavesTheEntryUndatedAndTheListingWhole)
{
    // In turn: month 13, day 0, letters in the month, hour 24, and a value too short to be a date.
    const char* badValues[] = {"20041301000000", "20040100000000", "2004AB01000000", "20040101240000", "2014"};
    for (const char* bad : badValues) {
        SCOPED_TRACE(bad);
        const std::string badLine = std::string("type=file;modify=") + bad + "; bad";
        TStringList lines = Lines({"type=file;size=1; one", "type=dir; two"});
        lines.Add(badLine);
        // Has no blank and therefore no name. FillItem alone accepts such a line, as Lines shows;
        // it is the listing pass that leaves the entry out.
        lines.Add("type=file;size=12");
        lines.Add("type=file; after");
        TIdFTPListItems result;
        EXPECT_TRUE(LoadListingWithFormat(lines, result, "MLST"));
        // The line without a name gives no entry.
        EXPECT_EQ(Names(result), (std::vector<std::string>{"one", "two", "bad", "after"}));
        // Fatal on a mismatch, because the checks below index entry 2, the one with the bad date.
        ASSERT_EQ(result.Count(), 4u);
        EXPECT_FALSE(result[2]->HasLastModified);
        EXPECT_EQ(result[2]->LastModified, 0);
    }
}

TEST_F(MlsdTest, ClientPathByIdentifier)
{
    TIdFTPListItems result;
    // Loading replaces what the collection held: the stale entry must be gone, and the empty line
    // adds none, which leaves two.
    result.Add()->SetFileName("stale");
    EXPECT_TRUE(LoadListingWithFormat(Lines({"type=cdir; .", "", "type=file;size=3; a"}), result, "MLST"));
    ASSERT_EQ(result.Count(), 2u);
    EXPECT_NE(dynamic_cast<TIdMLSTFTPListItem*>(result[1]), nullptr);
    EXPECT_EQ(result[1]->Size, 3);
    EXPECT_EQ(ParserClass<TIdFTPLPMList>().FormatName(), "MLST");
    // The class declines even an MLSD line here, so a caller gets it by asking for "MLST" by name.
    EXPECT_FALSE(ParserClass<TIdFTPLPMList>().RecognizesListing(Lines({"type=file; a"}), "", false));
}

TEST(NameOnly, WholeLineIsTheName)
{
    TIdFTPListItems items;
    // Blanks around a name are part of it, so " b c " is kept whole, while the empty and the
    // all-blank line drop out: five lines give three entries. README is all capitals and so gets a
    // lower-case LocalName.
    EXPECT_TRUE(ParserClass<TIdFTPLPNList>().LoadListing(Lines({"a.txt", "", " b c ", "   ", "README"}), items));
    // A line of blanks names nothing; the names give neither size nor date.
    ASSERT_EQ(items.Count(), 3u);
    EXPECT_EQ(items[1]->FileName(), " b c ");
    EXPECT_FALSE(items[0]->HasSize);
    EXPECT_FALSE(items[0]->HasLastModified);
    EXPECT_EQ(items[2]->LocalName, "readme");
    EXPECT_EQ(dynamic_cast<TIdMLSTFTPListItem*>(items[0]), nullptr);
    // The last argument tells whether details were asked for. Without them this parser accepts
    // even an empty list; with them it declines.
    EXPECT_TRUE(ParserClass<TIdFTPLPNList>().RecognizesListing(TStringList(), "anything", false));
    EXPECT_FALSE(ParserClass<TIdFTPLPNList>().RecognizesListing(Lines({"a"}), "", true));
}

// A parser class derived from the MLSD one that reads its lines its own way: the MLSD pass gives
// every line to its FillItem.
TEST_F(MlsdTest, PassOfADerivedClassUsesItsFillItem)
{
    // The override lets the MLSD reading finish first and then marks the name. If the pass called
    // the base FillItem directly instead of through the virtual call, the entries would come out
    // unmarked.
    struct TMarkingMList : TIdFTPLPMList {
        bool FillItem(TIdFTPListItem& item, std::string_view path) const override
        {
            const bool filled = TIdFTPLPMList::FillItem(item, path);
            item.SetFileName("marked-" + item.FileName().str());
            return filled;
        }
    };
    const TMarkingMList marking;
    EXPECT_TRUE(marking.LoadListing(Lines({"type=file;size=1; one", "", "type=dir; two"}), items));
    ASSERT_EQ(items.Count(), 2u);
    EXPECT_EQ(items[0]->FileName(), "marked-one");
    EXPECT_EQ(items[1]->FileName(), "marked-two");
    EXPECT_EQ(items[1]->ItemKind, ikDirectory);
}
