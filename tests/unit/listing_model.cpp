/*
 * Exercises the values that hold a parsed listing: the compact text type, the entries built from
 * it, the collection that owns them, and the DOS and Win32 attribute sets. Copies, tails and
 * pooled texts may share storage, and the collection reuses the memory of deleted entries, so many
 * tests change or destroy one object and then check that the others kept their value. Lifetimes
 * are followed through one static counter that several tests share; a test that relies on it needs
 * it at 0 when it starts. Attribute sets are checked bit by bit and in their printed form.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "listing/IdFTPList.h"
#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListTypes.h"

using namespace vekftp;

// ---- CompactText: the text type of every entry field ----

TEST(CompactText, KeepsEveryLengthAcrossTheInlineLimit)
{
    // The extra byte added below makes the real sizes 0, 2, 15, 16, 17, 18 and 301, so both sides
    // of the fifteen-byte mark are covered. For 0 nothing is added, which keeps a truly empty text
    // in the set.
    for (std::size_t n : {0u, 1u, 14u, 15u, 16u, 17u, 300u}) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += char('a' + i % 26);
        s += std::string(n ? 1 : 0, '\x80'); // bytes >= 0x80 are plain bytes
        const CompactText t(s);
        EXPECT_EQ(t.size(), s.size()) << n;
        EXPECT_EQ(t.view(), s) << n;
        EXPECT_EQ(t.c_str()[t.size()], '\0') << n;
        EXPECT_EQ(t.empty(), s.empty());
    }
    // The explicit length is needed, since building from the literal alone would stop at the NUL.
    // The size of a text is therefore stored and not found by searching for its end.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(CompactText(withNul).view(), withNul);
}

TEST(CompactText, CopiesAndMovesStayIndependentValues)
{
    const std::string longText(40, 'x');
    // One text fits inside the object and one needs a block outside it, so each copy and move
    // below runs on both kinds of storage.
    for (const std::string& s : {std::string("short"), longText}) {
        CompactText a(s);
        CompactText b = a;
        CompactText c;
        c = a;
        EXPECT_EQ(b, s);
        EXPECT_EQ(c, s);
        a = CompactText("other");
        EXPECT_EQ(b, s); // a copy does not follow a later assignment of its source
        CompactText d = std::move(b);
        EXPECT_EQ(d, s);
        // A text that was moved from is empty, which is a firmer promise than std::string gives.
        EXPECT_TRUE(b.empty());
        // Going through a reference keeps compilers from warning about a plain d = d. An
        // assignment that let go of its old text before taking the new one would lose the value
        // here.
        const CompactText& same = d;
        d = same; // self-assignment keeps the value
        EXPECT_EQ(d, s);
        c = std::move(d);
        EXPECT_EQ(c, s);
    }
    // Each entry holds several of these texts, so a larger size would be paid several times over
    // for every line of a listing.
    EXPECT_EQ(sizeof(CompactText), 16u);
}

TEST(CompactText, AssignsTextsInPlaceIncludingViewsOfItself)
{
    const std::string longText = "a text of more than fifteen bytes";
    CompactText t;
    t = std::string_view("short");
    EXPECT_EQ(t, "short");
    t = longText;
    EXPECT_EQ(t, longText);
    t = "literal";
    EXPECT_EQ(t, "literal");
    // The cast selects the assignment from a C string; a null pointer counts as empty text.
    t = static_cast<const char*>(nullptr);
    EXPECT_TRUE(t.empty());

    // A view of the text itself, long and short, also when it is a shared tail.
    t = longText;
    // From here two texts hold the same long value. Assigning to t must neither write over the
    // bytes that shared still shows nor free them while the view is being read.
    const CompactText shared = t;
    t = t.view().substr(2);
    EXPECT_EQ(t, longText.substr(2));
    EXPECT_EQ(shared, longText);
    // Goes from long to short while reading from the long text: the 31 bytes left shrink to
    // "ytes". The next step cuts "tes" out of that, where source and target overlap inside the
    // object itself.
    t = t.view().substr(t.size() - 4);
    EXPECT_EQ(t, longText.substr(longText.size() - 4));
    t = t.view().substr(1);
    EXPECT_EQ(t, longText.substr(longText.size() - 3));
    // A tail starts in the middle of its text's storage, so assigning its own view back tests a
    // text that does not begin where the block does.
    CompactText tail = CompactText::Tail(shared, 3);
    tail = tail.view();
    EXPECT_EQ(tail, longText.substr(3));
}

TEST(CompactText, TailOfEveryKindOfText)
{
    const std::string line = "-rw-r--r-- 1 a b 1 Jan 1 2001 a_name_longer_than_fifteen.txt";
    const CompactText whole(line);
    const CompactText shortText("short text");
    struct Case {
        // Holds a reference and no copy, so the texts in the table must be declared before it and
        // outlive it.
        const CompactText& whole;
        std::size_t offset;
    };
    // The line has 60 bytes and its name starts at 30. The offsets leave tails of 60, 30, 16, 15,
    // 1 and 0 bytes, and one offset lies past the end, which has to give an empty text and no
    // error.
    const Case cases[] = {
        {whole, 0},
        {whole, 30},
        {whole, line.size() - 16},
        {whole, line.size() - 15},
        {whole, line.size() - 1},
        {whole, line.size()},
        {whole, line.size() + 5},
        {shortText, 6},
        {shortText, 0},
    };
    for (const Case& c : cases) {
        const std::string_view all = c.whole.view();
        // The standard substr throws for an offset past the end, so the expected value needs this
        // guard.
        const std::string_view expected = c.offset < all.size() ? all.substr(c.offset) : std::string_view();
        const CompactText tail = CompactText::Tail(c.whole, c.offset);
        EXPECT_EQ(tail, expected) << c.offset;
        EXPECT_EQ(tail.c_str()[tail.size()], '\0');
        // The offset counts from the start of the given tail and not of the text it was cut from;
        // a tail of an empty text stays empty.
        const CompactText tailOfTail = CompactText::Tail(tail, 1);
        EXPECT_EQ(tailOfTail, expected.empty() ? expected : expected.substr(1)) << c.offset;
    }
    // A shared tail outlives the text it was cut from.
    CompactText kept;
    {
        const CompactText temporary(line);
        kept = CompactText::Tail(temporary, 30);
    }
    EXPECT_EQ(kept, line.substr(30));
}

// Texts cut from a pool's shared blocks: each is its own value, ended by a NUL, and outlives the
// pool, its block's neighbours and the texts it was copied from.
TEST(CompactText, PoolTextsAreIndependentValues)
{
    // The number at the end makes every text unique, so one that shows a neighbour's bytes is
    // noticed. The 9000-byte texts are mixed in between the small ones to vary how the blocks fill
    // up.
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < 4000; ++i) // several blocks, lengths around the inline limit and far beyond
        sources.push_back(std::string(i % 7 == 0    ? 15 + i % 3
                                      : i % 11 == 0 ? 9000
                                                    : 20 + i % 90,
                                      char('a' + i % 26)) +
                          std::to_string(i));
    // Declared outside the scope of the pool, so every later check reads texts whose pool is
    // already gone.
    std::vector<CompactText> kept;
    {
        CompactTextPool pool;
        for (const std::string& s : sources)
            kept.push_back(pool.Make(s));
        // Made after the pool let go of its block: a new block.
        pool.Reset();
        kept.push_back(pool.Make(sources[1]));
        sources.push_back(sources[1]);
    }
    // Every second text gives way to its own tail and the expected text loses the same three
    // bytes. The assignment drops the whole text while the tail still needs its bytes. No source
    // is shorter than 16 bytes, so three can always be cut.
    for (std::size_t i = 0; i < kept.size(); i += 2) {
        kept[i] = CompactText::Tail(kept[i], 3); // a tail of it outlives the text
        sources[i].erase(0, 3);
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i], sources[i]) << i;
        EXPECT_EQ(kept[i].c_str()[kept[i].size()], '\0') << i;
    }
    // Dropped in an order unlike the one they were made in.
    for (std::size_t i = 1; i < kept.size(); i += 2)
        kept[i] = CompactText();
    // With 4001 texts the last index is 4000, an even one, so the last text was not emptied above
    // and still holds its tail after the first 2000 are removed.
    kept.erase(kept.begin(), kept.begin() + std::ptrdiff_t(kept.size() / 2));
    EXPECT_EQ(kept.back(), sources.back());
}

// ---- entries ----

TEST(ListItem, InitialValuesPerClass)
{
    // The flag is the expected start value of both HasSize and HasLastModified. Where it is false,
    // a parser has to switch them on once it has found a value; where it is true, a parser has to
    // switch them off when the line has none.
    struct Case {
        const char* name;
        TIdFTPListItem* item;
        bool flags;
    };
    TIdFTPListItems items;
    const Case cases[] = {
        {"plain", items.Add(), true},
        {"minimal", items.Add<TIdMinimalFTPListItem>(), false},
        {"creation date", items.Add<TIdCreationDateFTPListItem>(), false},
        {"MLST", items.Add<TIdMLSTFTPListItem>(), false},
        {"owner", items.Add<TIdOwnerFTPListItem>(), true},
        {"record", items.Add<TIdRecFTPListItem>(), true},
        {"unix base", items.Add<TIdUnixBaseFTPListItem>(), true},
        {"DOS base", items.Add<TIdDOSBaseFTPListItem>(), true},
    };
    // Stops the test before the loop indexes both lists side by side.
    ASSERT_EQ(items.Count(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(items[i], c.item); // appended at the end, in order
        EXPECT_EQ(c.item->ItemKind, ikFile);
        EXPECT_EQ(c.item->Size, 0);
        EXPECT_EQ(c.item->HasSize, c.flags);
        EXPECT_EQ(c.item->HasLastModified, c.flags);
        EXPECT_TRUE(c.item->FileName().empty());
        EXPECT_TRUE(c.item->LocalName.empty());
        EXPECT_TRUE(c.item->RawLine.empty());
        EXPECT_TRUE(c.item->PermissionText.empty());
        EXPECT_EQ(c.item->LastModified, 0);
        EXPECT_EQ(c.item->LastModifiedUtc, 0);
    }
    // Index 3 is the MLST row, so the position in the table matters to this cast.
    auto* mlst = static_cast<TIdMLSTFTPListItem*>(cases[3].item);
    EXPECT_FALSE(mlst->HasAttributeSet);
    EXPECT_EQ(mlst->AttributeSet.FileAttributes, 0u);
}

TEST(ListItem, SetFileNameLocalNameRule)
{
    struct Case {
        const char* localBefore; // empty: a fresh entry
        const char* nameBefore;
        const char* newName;
        const char* localAfter;
    };
    // A new name in capitals gives a lower-case LocalName. One with any lower-case letter, or with
    // no letters at all, is taken as it is. If the old LocalName differs from the old name by more
    // than case, it was chosen separately and stays: x.dat survives the change from Y.DAT to
    // Z.DAT.
    const Case cases[] = {
        {"", "", "DATA.SET", "data.set"},
        {"", "", "foo", "foo"},
        {"", "", "FOO.TxT", "FOO.TxT"},
        {"", "", "2004.12", "2004.12"},
        {"", "", "", ""},
        {"", "", "\xC4\xD6.TXT", "\xC4\xD6.txt"}, // bytes >= 0x80 are not letters to case
        {"x.dat", "Y.DAT", "Z.DAT", "x.dat"}, // set apart: survives
        {"y.dat", "Y.DAT", "Z.DAT", "z.dat"}, // equal ignoring case: follows
        {"Y.dat", "y.DAT", "Abc", "Abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newName);
        TIdFTPListItem item;
        // The old name has to be set first, because SetFileName writes LocalName as well; the line
        // after it then puts the wanted local name in place.
        if (*c.nameBefore)
            item.SetFileName(c.nameBefore);
        item.LocalName = CompactText(c.localBefore);
        item.SetFileName(c.newName);
        EXPECT_EQ(item.FileName(), c.newName);
        EXPECT_EQ(item.LocalName, c.localAfter);
    }
}

TEST(ListItem, LongNamesKeepTheirLocalNameApart)
{
    // LocalName shares the block of a long FileName; renaming must not change it behind our back.
    TIdFTPListItem item;
    item.SetFileName("a_rather_long_file_name.txt");
    EXPECT_EQ(item.LocalName, "a_rather_long_file_name.txt");
    // Differs from the file name by more than case, so the rename that follows has to leave it
    // alone.
    item.LocalName = CompactText("kept_apart_long_local_name.bin");
    item.SetFileName("another_rather_long_name.txt");
    EXPECT_EQ(item.LocalName, "kept_apart_long_local_name.bin");
    EXPECT_EQ(item.FileName(), "another_rather_long_name.txt");
}

TEST(ListItem, RenamingWithItsOwnNameOrLine)
{
    // The name given may point into the entry's own texts.
    TIdFTPListItem item;
    item.RawLine = CompactText("-rw-r--r-- 1 a b 1 Jan 1 2001 AN_UPPER_CASE_NAME.TXT");
    // The name starts at byte 30 of the line and the argument points into RawLine itself, so the
    // entry may keep the name as a tail of its line.
    item.SetFileName(item.RawLine.view().substr(30));
    EXPECT_EQ(item.FileName(), "AN_UPPER_CASE_NAME.TXT");
    EXPECT_EQ(item.LocalName, "an_upper_case_name.txt");
    item.SetFileName(item.FileName().view());
    EXPECT_EQ(item.FileName(), "AN_UPPER_CASE_NAME.TXT");
    EXPECT_EQ(item.LocalName, "an_upper_case_name.txt");
    // Here the argument lies inside the name being replaced, so its bytes must be taken over
    // before the old name is let go. LocalName follows because it equals the old name apart from
    // case.
    item.SetFileName(item.FileName().view().substr(3));
    EXPECT_EQ(item.FileName(), "UPPER_CASE_NAME.TXT");
    EXPECT_EQ(item.LocalName, "upper_case_name.txt");
    item.CopyFrom(item);
    EXPECT_EQ(item.FileName(), "UPPER_CASE_NAME.TXT");
    // A name that is not the end of the line has a block of its own, which renaming frees.
    item.SetFileName("SOME_OTHER_LONG_NAME_HERE");
    item.SetFileName(item.FileName().view().substr(5));
    EXPECT_EQ(item.FileName(), "OTHER_LONG_NAME_HERE");
    EXPECT_EQ(item.LocalName, "other_long_name_here");
}

TEST(ListItem, CopyFromCopiesOnlyTheCommonCore)
{
    TIdFTPListItems source;
    auto* s = source.Add<TIdMLSTFTPListItem>();
    s->RawLine = CompactText("type=dir; Docs");
    s->SetFileName("DOCS");
    s->ItemKind = ikDirectory;
    s->Size = 5'000'000'000LL;
    s->LastModified = 38000.5;
    s->LastModifiedUtc = 38000.25;
    s->PermissionText = CompactText("el");
    // Set to the opposite of a fresh entry's value, so that a copied flag would show in the
    // target.
    s->HasSize = false;

    TIdFTPListItem target;
    // Raw line, name, kind, size and local modification time come across. UTC time, permission
    // text and the HasSize flag do not: the target keeps the 0, the empty text and the true it
    // started with.
    target.CopyFrom(*s);
    EXPECT_EQ(target.RawLine, "type=dir; Docs");
    EXPECT_EQ(target.FileName(), "DOCS");
    EXPECT_EQ(target.LocalName, "docs");
    EXPECT_EQ(target.ItemKind, ikDirectory);
    EXPECT_EQ(target.Size, 5'000'000'000LL);
    EXPECT_EQ(target.LastModified, 38000.5);
    EXPECT_EQ(target.LastModifiedUtc, 0);
    EXPECT_TRUE(target.PermissionText.empty());
    EXPECT_TRUE(target.HasSize);

    // The local name follows the rule against the target's own names, it is not copied.
    TIdFTPListItem named;
    named.SetFileName("OLD");
    // "mine" is not OLD in another case, so it counts as chosen separately and survives the copied
    // name.
    named.LocalName = CompactText("mine");
    named.CopyFrom(*s);
    EXPECT_EQ(named.LocalName, "mine");
}

TEST(ListItems, IndexErrorsAndDelete)
{
    TIdFTPListItems items;
    EXPECT_THROW(items.Items(0), EListError);
    items.Add()->SetFileName("a");
    items.Add()->SetFileName("b");
    items.Add()->SetFileName("c");
    // Caught by hand to check the text as well, which names the index asked for. An index equal to
    // the count is already out of range.
    try {
        items.Items(3);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (3)");
    }
    // Later entries move down by one: "c" goes from index 2 to 1, and index 2 becomes invalid.
    items.Delete(1);
    ASSERT_EQ(items.Count(), 2u);
    EXPECT_EQ(items[1]->FileName(), "c");
    EXPECT_THROW(items.Delete(2), EListError);
}

namespace {

// Counts its live objects, so that a test sees every entry's destructor run exactly once.
struct CountedItem : TIdOwnerFTPListItem {
    // One counter for the whole program, also raised by SecondBaseItem. The tests that set it to 0
    // first do not depend on what ran before them.
    static inline int live = 0;
    CountedItem() { ++live; }
    ~CountedItem() override { --live; }
};

struct LargeItem : TIdFTPListItem {
    char payload[20000] = {};
};

// 64 bytes is stricter than the usual alignment of allocated memory, so the collection has to
// respect the alignment of each class it stores.
struct alignas(64) AlignedItem : TIdFTPListItem {
    double value = 0;
};

// An entry class whose entry part is not at the start of the object.
struct Tagged {
    // As the first base, with data of its own, this pushes the entry part away from the start of
    // the object. The address the collection hands out as an entry is then not the address of the
    // memory block.
    virtual ~Tagged() = default;
    std::string tag = "tag";
};
struct SecondBaseItem : Tagged, TIdFTPListItem {
    // Counts up and not down: for this class the counter gives the number of destructor runs, not
    // of live objects.
    ~SecondBaseItem() override { ++CountedItem::live; }
};

} // namespace

TEST(ListItems, EntriesLiveUntilDeletedClearedOrTheCollectionGoes)
{
    CountedItem::live = 0;
    {
        TIdFTPListItems items;
        // Remembers each address, to show later that deleting some entries never moves the others.
        std::vector<TIdFTPListItem*> kept;
        for (int i = 0; i < 3000; ++i) {
            auto* item = items.Add<CountedItem>();
            item->FileOwner = "owner of entry " + std::to_string(i);
            item->SetFileName("name_" + std::to_string(i));
            kept.push_back(item);
        }
        EXPECT_EQ(CountedItem::live, 3000);
        // Deleting some leaves the others in place and untouched.
        for (std::size_t i = 2999; i < 3000; i -= 3)
            items.Delete(i);
        // The loop deletes 2999, 2996 and so on down to 2, a thousand entries; one more step wraps
        // the unsigned index to a huge number and ends it. Working from the back keeps the indexes
        // still to be deleted valid.
        EXPECT_EQ(CountedItem::live, 2000);
        ASSERT_EQ(items.Count(), 2000u);
        for (std::size_t i = 0; i < items.Count(); ++i) {
            // Of each three entries the first two remain. Index 5, for example, was entry 5 / 2 *
            // 3 + 5 % 2 = 7.
            const std::size_t original = i / 2 * 3 + i % 2;
            EXPECT_EQ(items[i], kept[original]);
            EXPECT_EQ(items[i]->FileName(), "name_" + std::to_string(original));
            EXPECT_EQ(static_cast<CountedItem*>(items[i])->FileOwner, "owner of entry " + std::to_string(original));
        }
        // New entries of other classes and sizes, some bigger than any chunk, some over-aligned.
        for (int i = 0; i < 50; ++i) {
            items.Add<LargeItem>()->payload[19999] = 'x';
            auto* aligned = items.Add<AlignedItem>();
            // Checked in every round, since the entries of other sizes in between shift where the
            // next free memory starts.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
            aligned->value = i;
            items.Add<CountedItem>()->SetFileName("late");
        }
        // Only the 50 new counted entries raise the counter, while the collection grows by 150.
        EXPECT_EQ(CountedItem::live, 2050);
        EXPECT_EQ(items.Count(), 2150u);
        EXPECT_EQ(static_cast<LargeItem*>(items[2000])->payload[19999], 'x');
        // Each round adds three entries after the first 2000 and the aligned one is second, so the
        // last round puts it at 2000 + 49 * 3 + 1 = 2148 with the value 49.
        EXPECT_EQ(static_cast<AlignedItem*>(items[2148])->value, 49);
        // Destroys all entries whatever their class, yet leaves the collection ready for new ones.
        items.Clear();
        EXPECT_EQ(CountedItem::live, 0);
        EXPECT_EQ(items.Count(), 0u);
        items.Add<CountedItem>()->SetFileName("after clear");
        EXPECT_EQ(items[0]->FileName(), "after clear");
        EXPECT_EQ(CountedItem::live, 1);
    }
    EXPECT_EQ(CountedItem::live, 0);
}

TEST(ListItems, DeletedBlocksAreReusedSoAddAndDeleteStayBounded)
{
    TIdFTPListItems items;
    items.Add()->SetFileName("first");
    // Gathers the distinct addresses handed out. A single one after 10000 rounds means that each
    // new entry took the block just freed; otherwise a long run of adding and deleting would keep
    // taking memory.
    std::set<TIdFTPListItem*> seen;
    for (int i = 0; i < 10000; ++i) {
        seen.insert(items.Add<CountedItem>());
        items.Delete(1);
    }
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(items.Count(), 1u);
    EXPECT_EQ(items[0]->FileName(), "first");
}

TEST(ListItems, ReservedRoomHoldsExactlyTheEntriesAnnounced)
{
    // Announced and then exceeded, or announced after entries were added: all stay intact.
    for (std::size_t before : {0u, 7u}) {
        TIdFTPListItems items;
        for (std::size_t i = 0; i < before; ++i)
            items.Add()->SetFileName("early " + std::to_string(i));
        // The 250 entries added next go well past the announced figure, so the reserved room runs
        // out on the way and further memory has to be found without disturbing earlier entries.
        items.Reserve(before + 100);
        for (int i = 0; i < 250; ++i)
            items.Add<CountedItem>()->SetFileName("entry name " + std::to_string(i));
        ASSERT_EQ(items.Count(), before + 250);
        for (std::size_t i = 0; i < before; ++i)
            EXPECT_EQ(items[i]->FileName(), "early " + std::to_string(i));
        for (int i = 0; i < 250; ++i)
            EXPECT_EQ(items[before + i]->FileName(), "entry name " + std::to_string(i));
    }
    // The counter is not reset in this test, so it has to be 0 on entry. It then shows that
    // entries in reserved room and beyond it were all destroyed.
    EXPECT_EQ(CountedItem::live, 0);
}

TEST(ListItems, EntryPartNotAtTheStartOfItsObject)
{
    CountedItem::live = 0;
    {
        TIdFTPListItems items;
        auto* item = items.Add<SecondBaseItem>();
        item->SetFileName("second base");
        // Crosses from the entry part to the other base, which works only if the collection stored
        // the correctly adjusted pointer.
        EXPECT_EQ(dynamic_cast<Tagged*>(items[0])->tag, "tag");
        items.Add<SecondBaseItem>();
        items.Delete(0);
        // One destructor has run so far, that of the deleted entry.
        EXPECT_EQ(CountedItem::live, 1);
        // The block of the deleted one, found from its entry part, is the next one's.
        auto* next = items.Add<SecondBaseItem>();
        // The first entry is gone by now, so only its address is compared. The tag checked next
        // shows that a new object was built in that block.
        EXPECT_EQ(next, item);
        EXPECT_EQ(next->tag, "tag");
    }
    // Three objects were made; one was deleted and two went with the collection, each destroyed
    // once.
    EXPECT_EQ(CountedItem::live, 3);
}

TEST(ListItems, CopyFromReplacesWithPlainCopies)
{
    TIdFTPListItems source;
    auto* a = source.Add<TIdOwnerFTPListItem>();
    a->SetFileName("one");
    a->FileOwner = CompactText("root");
    source.Add()->SetFileName("TWO");

    TIdFTPListItems target;
    target.Add()->SetFileName("stale");
    // Old entries are dropped and each source entry becomes a plain one, so the owner is lost.
    // "TWO" goes through the naming rule again and gets the local name "two".
    target.CopyFrom(source);
    ASSERT_EQ(target.Count(), 2u);
    EXPECT_EQ(target[0]->FileName(), "one");
    EXPECT_EQ(dynamic_cast<TIdOwnerFTPListItem*>(target[0]), nullptr);
    EXPECT_EQ(target[1]->LocalName, "two");

    // A copy that emptied the target before reading the source would end with nothing here.
    target.CopyFrom(target); // copying into itself keeps the entries
    EXPECT_EQ(target.Count(), 2u);
}

// The raw lines of a parse share blocks; each entry's line and name stay valid wherever they go.
TEST(ListItems, RawLinesAndNamesOutliveTheirCollection)
{
    TStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines.Add("a name long enough to be kept apart from its entry " + std::to_string(i));
    // These two texts and the copied collection outlive the parsed one, so the final checks read
    // them after the entries they came from are destroyed.
    CompactText rawLine, name;
    TIdFTPListItems copy;
    {
        TIdFTPListItems items;
        // "NLIST" selects the name-only parser, so each raw line is also the whole name, and a
        // single line serves as the expected value for both.
        LoadListingWithFormat(lines, items, "NLIST");
        ASSERT_EQ(items.Count(), lines.Count());
        rawLine = items[1234]->RawLine;
        name = items[2999]->FileName();
        copy.CopyFrom(items);
        items.Delete(5);
        EXPECT_EQ(items[5]->RawLine, lines[6]);
        items.Clear();
        EXPECT_EQ(copy[5]->RawLine, lines[5]);
    }
    EXPECT_EQ(rawLine, lines[1234]);
    EXPECT_EQ(name, lines[2999]);
    EXPECT_EQ(copy[2000]->FileName(), lines[2000]);
    // The text must end in a NUL even where other lines may lie next to it in a shared block.
    EXPECT_EQ(copy[2000]->RawLine.c_str()[lines[2000].size()], '\0');
}

// ---- attribute sets ----

TEST(DOSAttributes, AddLetters)
{
    struct Case {
        std::uint32_t before;
        const char* letters;
        bool result;
        std::uint32_t after;
    };
    // Letters are applied from left to right in either case, and the first unknown one ends the
    // run with false. "AX" has therefore set 0x20 before it fails, while "XA" changes nothing. W
    // clears the read-only bit 0x01 that R sets.
    const Case cases[] = {
        {0, "rhsa", true, 0x01 | 0x02 | 0x04 | 0x20},
        {0, "RW", true, 0},
        {0x01, "w", true, 0},
        {0, "AX", false, 0x20},
        {0, "XA", false, 0},
        {0x80, "", true, 0x80},
        {0, "-D-", true, 0}, // neither changes anything, D included
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        TIdDOSAttributes a;
        a.FileAttributes = c.before;
        EXPECT_EQ(a.AddLetters(c.letters), c.result);
        EXPECT_EQ(a.FileAttributes, c.after);
    }
}

TEST(DOSAttributes, AsStringIsFixedWidth)
{
    struct Case {
        std::uint32_t bits;
        const char* dos;
        const char* win32;
    };
    // Each attribute has a fixed column, blank when it is off. 0x21 is archive plus read-only: the
    // DOS form puts A first and R last, the Win32 form starts with R. Bits without a column, such
    // as directory in the DOS form, are left out and do not shift the others.
    const Case cases[] = {
        {0, "      ", "             "},
        {0x21, "A    R", "R  A         "},
        {0x01 | 0x02 | 0x04 | 0x20, "A  SHR", "RHSA         "},
        {0x10 | 0x80 | 0x4000, "      ", "    DEN      "},
        {0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000, "      ", "       TJPCOI"},
        {0x40, "      ", "             "}, // Device has no position
    };
    for (const Case& c : cases) {
        TIdDOSAttributes dos;
        dos.FileAttributes = c.bits;
        TIdWin32ea ea;
        ea.FileAttributes = c.bits;
        EXPECT_EQ(dos.AsString(), c.dos) << std::hex << c.bits;
        EXPECT_EQ(ea.AsString(), c.win32) << std::hex << c.bits;
        // Even through a reference to the base class the longer Win32 form must come out, so the
        // call has to be virtual.
        const TIdDOSAttributes& asBase = ea;
        EXPECT_EQ(asBase.AsString(), c.win32);
    }
}

TEST(DOSAttributes, EachPropertyOwnsOneBit)
{
    using Getter = bool (TIdWin32ea::*)() const;
    using Setter = void (TIdWin32ea::*)(bool);
    // Pairs the getter and setter of a property with its bit, so one loop can test them all; a new
    // property needs only a new row.
    struct Case {
        Getter get;
        Setter set;
        std::uint32_t bit;
    };
    const Case cases[] = {
        {&TIdWin32ea::Read_Only, &TIdWin32ea::SetRead_Only, 0x01},
        {&TIdWin32ea::Hidden, &TIdWin32ea::SetHidden, 0x02},
        {&TIdWin32ea::System, &TIdWin32ea::SetSystem, 0x04},
        {&TIdWin32ea::Directory, &TIdWin32ea::SetDirectory, 0x10},
        {&TIdWin32ea::Archive, &TIdWin32ea::SetArchive, 0x20},
        {&TIdWin32ea::Device, &TIdWin32ea::SetDevice, 0x40},
        {&TIdWin32ea::Normal, &TIdWin32ea::SetNormal, 0x80},
        {&TIdWin32ea::Temporary, &TIdWin32ea::SetTemporary, 0x100},
        {&TIdWin32ea::SparseFile, &TIdWin32ea::SetSparseFile, 0x200},
        {&TIdWin32ea::ReparsePoint, &TIdWin32ea::SetReparsePoint, 0x400},
        {&TIdWin32ea::Compressed, &TIdWin32ea::SetCompressed, 0x800},
        {&TIdWin32ea::Offline, &TIdWin32ea::SetOffline, 0x1000},
        {&TIdWin32ea::NotContextIndexed, &TIdWin32ea::SetNotContextIndexed, 0x2000},
        {&TIdWin32ea::Encrypted, &TIdWin32ea::SetEncrypted, 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        TIdWin32ea a;
        // Starts with a bit that none of the listed properties owns. A setter that assigned its
        // bit instead of adding it would lose this one; the second half starts from all bits set
        // and expects exactly one to go.
        a.FileAttributes = 0x80000000u;
        (a.*c.set)(true);
        EXPECT_EQ(a.FileAttributes, 0x80000000u | c.bit);
        EXPECT_TRUE((a.*c.get)());
        a.FileAttributes = 0xFFFFFFFFu;
        (a.*c.set)(false);
        EXPECT_EQ(a.FileAttributes, 0xFFFFFFFFu & ~c.bit);
        EXPECT_FALSE((a.*c.get)());
    }
}

TEST(DOSAttributes, CopyFrom)
{
    TIdWin32ea ea;
    // Includes the encrypted bit 0x4000, which the DOS text form never shows. It has to survive
    // the way into the plain set and back, so the copy takes the bits unfiltered.
    ea.FileAttributes = 0x4021;
    TIdDOSAttributes dos;
    dos.CopyFrom(&ea);
    EXPECT_EQ(dos.FileAttributes, 0x4021u);
    TIdWin32ea back;
    back.CopyFrom(&dos);
    EXPECT_EQ(back.FileAttributes, 0x4021u);
    // Null is refused with an exception whose text names the class of the target, here the Win32
    // set.
    try {
        back.CopyFrom(nullptr);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a nil to a TIdWin32ea");
    }
}
