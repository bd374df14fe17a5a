// Listings of Tandem NonStop Guardian, TOPS-20 and MUSIC/SP servers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdFTPListParseMusic.h"
#include "listing/parsers/IdFTPListParseTOPS20.h"
#include "listing/parsers/IdFTPListParseTandemGuardian.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ListingFixtures.h"

namespace vekftp {
namespace {

// Checks three unrelated parsers, for Tandem Guardian, TOPS-20 and MUSIC/SP, in the same steps:
// what identifies a listing, what one line fills in, and what detection returns for a whole one.
// Guardian and MUSIC/SP are known by a heading line, TOPS-20 by the server's system reply or else
// by the first line. An impossible date costs an entry only that date in all three. The fixture
// holds the clock for the entry tests, and the registry test at the end sets its own.
class MinicomputerListings : public ListingEntries {
protected:
    TClockOverride clock_{At(2024, 6, 20, 12, 0), 0};
};

// ---- Tandem NonStop Guardian ----

const TIdFTPLPTandemGuardian& Guardian()
{
    return ParserClass<TIdFTPLPTandemGuardian>();
}

// The widths between the words do not matter, as the comparison goes word by word. The same title
// opens the Guardian sample of the registry test.
const std::string GuardianTitle = "File         Code             EOF   Last Modification      Owner  RWEP";

TEST(TandemGuardianHeading, ExactlyTheSevenTitleWords)
{
    // The words must match in number, order and letter case. An extra eighth word or a missing
    // seventh fails, but blanks at either end do not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {GuardianTitle, true},
        {"   File Code EOF Last Modification Owner RWEP   ", true},
        {"File Code EOF Last Modification RWEP Owner", false},
        {"File Code EOF Last Modification Owner RWEP Extra", false},
        {"file code eof last modification owner rwep", false},
        {"File Code EOF Last Modification Owner", false},
        {"", false},
    };
    for (const auto& [line, heading] : cases)
        EXPECT_EQ(Guardian().IsHeadingLine(line), heading) << line;
}

struct GuardianCase {
    std::string line;
    std::string name;
    std::int32_t code;
    std::int64_t size;
    TDateTime modified;
    std::string group;
    std::string owner;
    std::string security;
};

TEST_F(MinicomputerListings, TandemGuardianEntries)
{
    // The owner pair is split at the comma, and a blank behind it is dropped, so "255, 28" gives
    // group 255 and owner 28. Two-digit years 00, 01 and 04 become 2000, 2001 and 2004, and the
    // hour may have one digit.
    const std::vector<GuardianCase> cases = {
        {"ALTERP          0          64042   21-Jun-00  4:09:59   255,255  \"oooo\"", "ALTERP", 0, 64042,
         At(2000, 6, 21, 4, 9, 59), "255", "255", "oooo"},
        {"EMSACSTM      101            146   18-Mar-01 10:58:48  255, 28 \"nnnn\"", "EMSACSTM", 101, 146,
         At(2001, 3, 18, 10, 58, 48), "255", "28", "nnnn"},
        // EOF beyond 32 bits; a four-digit year stays.
        {"  BIGFILE  180   6442450944   01-Jan-1999 23:59:00 8,1 \"-ooo\"", "BIGFILE", 180, 6442450944LL,
         At(1999, 1, 1, 23, 59), "8", "1", "-ooo"},
        // Unreadable numbers give 0; a security text without quotes is taken as it stands.
        {"ODD x y 05-May-04 1:02:03 7,9 nnnn", "ODD", 0, 0, At(2004, 5, 5, 1, 2, 3), "7", "9", "nnnn"},
    };
    for (const GuardianCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto& e = Fill<TIdTandemGuardianFTPListItem>(Guardian(), c.line);
        EXPECT_EQ(e.ItemKind, ikFile);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.FileCode, c.code);
        EXPECT_EQ(e.Size, c.size);
        EXPECT_TRUE(e.HasSize);
        EXPECT_TRUE(e.HasLastModified);
        EXPECT_NEAR(e.LastModified, c.modified, 1e-8);
        EXPECT_EQ(e.FileGroup.view(), c.group);
        EXPECT_EQ(e.FileOwner.view(), c.owner);
        EXPECT_EQ(e.SecurityText.view(), c.security);
        // The quotes are present here even for the line whose security text had none, so they are
        // put on by the parser and not copied from the line.
        EXPECT_EQ(e.PermissionText.view(), "\"" + c.security + "\"");
    }
}

TEST_F(MinicomputerListings, TandemGuardianImpossibleDateCostsOnlyTheDate)
{
    // Each line spoils the stamp in another place: a day that February lacks, a month name that
    // does not exist, and hour 25.
    for (const char* line : {"A 0 1 31-Feb-01 1:00:00 1,1 \"oooo\"", "A 0 1 01-Foo-01 1:00:00 1,1 \"oooo\"",
                             "A 0 1 01-Jan-01 25:00:00 1,1 \"oooo\""}) {
        const auto& e = Fill<TIdTandemGuardianFTPListItem>(Guardian(), line);
        EXPECT_EQ(e.FileName().view(), "A") << line;
        EXPECT_FALSE(e.HasLastModified) << line;
        // The owner stands behind the date, so this shows that parsing went on past the unreadable
        // part.
        EXPECT_EQ(e.FileOwner.view(), "1") << line;
    }
}

// ---- TOPS-20 ----

const TIdFTPLPTOPS20& Tops20()
{
    return ParserClass<TIdFTPLPTOPS20>();
}

// Commas divide the long form into four parts: the name with its ";" attributes, a number, the
// creation time and the last modification time. The file name ends at the first ";".
const std::string Tops20Long = "<ANONYMOUS>INFO.TXT.1;P777752;A,3,12-Mar-1993 14:23:01,13-Mar-1993 10:00:00";

TEST(TOPS20Routines, TextBeforeLastDot)
{
    // Only the last dot counts, so "README.TXT.3" loses its generation and keeps its extension. A
    // text without a dot comes back whole.
    EXPECT_EQ(TextBeforeLastDot("README.TXT.3"), "README.TXT");
    EXPECT_EQ(TextBeforeLastDot("README"), "README");
    EXPECT_EQ(TextBeforeLastDot("A."), "A");
    EXPECT_EQ(TextBeforeLastDot(""), "");
}

TEST(TOPS20Recognition, SystemReplyOrFirstLine)
{
    struct Case {
        std::string system;
        std::vector<std::string> lines;
        bool expected;
    };
    // A reply beginning with "TOPS20" decides alone, even with no lines, but "TOPS-20" does not
    // count. Without it the first line decides: after a folder header every later line is checked,
    // while a complete long-form line is enough and the next is ignored. The refused long forms
    // lack a ";" part or one of the two times, or have a time that cannot be read.
    const std::vector<Case> cases = {
        {"TOPS20 Top of the line", {"anything at all"}, true},
        {"TOPS20", {}, true},
        {"TOPS-20", {"anything at all"}, false},
        {"", {"PS:<ANONYMOUS>", "README.TXT.3", "SUB.DIRECTORY.1", "NOTES"}, true},
        {"", {"PS:<ANONYMOUS>"}, true},
        // One blank in a later line, or a generation that is no number, spoils it.
        {"", {"PS:<ANONYMOUS>", "README.TXT.3", "TWO WORDS.TXT.1"}, false},
        {"", {"PS:<ANONYMOUS>", "README.TXT.X"}, false},
        {"", {"PS>:<ANONYMOUS>", "README.TXT.3"}, false},
        {"", {Tops20Long, "not looked at"}, true},
        // Both date-times of a long-form line must read.
        {"", {"<A>B.C.1;P1;A,3,12-Mar-1993 14:23:01,13-Foo-1993 10:00:00"}, false},
        {"", {"<A>B.C.1;P1;A,3,12-Mar-1993 25:23:01,13-Mar-1993 10:00:00"}, false},
        {"", {"<A>B.C.1;P1,3,12-Mar-1993 14:23:01,13-Mar-1993 10:00:00"}, false},
        {"", {"<A>B.C.1;P1;A,3,12-Mar-1993 14:23:01"}, false},
        {"", {"-rw-r--r-- 1 root staff 1234 Jan 15 12:00 notes.txt"}, false},
        {"", {}, false},
        {"", {","}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tops20().RecognizesListing(Lines(c.lines), c.system, true), c.expected)
            << c.system << " | " << (c.lines.empty() ? "(none)" : c.lines.back());
}

struct Tops20Case {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
    std::string localName;
    bool hasLastModified;
    TDateTime created;
    TDateTime modified;
};

TEST_F(MinicomputerListings, TOPS20Entries)
{
    // The file name keeps the folder and the generation, while the local name is lower case and
    // has neither. The forms differ for directories: the short "SUB.DIRECTORY.1" becomes
    // "sub.directory", but the long form is cut down to "sub". Short lines carry no times, so both
    // dates stay 0.
    const std::vector<Tops20Case> cases = {
        {"README.TXT.3", ikFile, "README.TXT.3", "readme.txt", false, 0, 0},
        {"SUB.DIRECTORY.1", ikDirectory, "SUB.DIRECTORY.1", "sub.directory", false, 0, 0},
        {"NOTES", ikFile, "NOTES", "notes", false, 0, 0},
        {Tops20Long, ikFile, "<ANONYMOUS>INFO.TXT.1", "info.txt", true, At(1993, 3, 12, 14, 23, 1),
         At(1993, 3, 13, 10, 0, 0)},
        {"<ANONYMOUS>SUB.DIRECTORY.2;P777700;A,1,1-Jan-1990 0:00:00,2-Feb-1991 1:02:03", ikDirectory,
         "<ANONYMOUS>SUB.DIRECTORY.2", "sub", true, At(1990, 1, 1), At(1991, 2, 2, 1, 2, 3)},
    };
    for (const Tops20Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto& e = Fill<TIdTOPS20FTPListItem>(Tops20(), c.line);
        EXPECT_EQ(e.ItemKind, c.kind);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.LocalName.view(), c.localName);
        EXPECT_FALSE(e.HasSize);
        EXPECT_EQ(e.HasLastModified, c.hasLastModified);
        EXPECT_NEAR(e.Created, c.created, 1e-8);
        EXPECT_NEAR(e.LastModified, c.modified, 1e-8);
    }
}

TEST_F(MinicomputerListings, TOPS20ImpossibleLongFormDateCostsOnlyThatDate)
{
    // The two dates fail independently. 30 February spoils only the creation time here, and the
    // hour 24 of the second line spoils only the modification time.
    const auto& created =
        Fill<TIdTOPS20FTPListItem>(Tops20(), "<A>B.C.1;P1;A,3,30-Feb-1993 14:23:01,13-Mar-1993 10:00:00");
    EXPECT_EQ(created.FileName().view(), "<A>B.C.1");
    EXPECT_EQ(created.Created, 0);
    EXPECT_TRUE(created.HasLastModified);
    const auto& modified =
        Fill<TIdTOPS20FTPListItem>(Tops20(), "<A>B.C.1;P1;A,3,12-Mar-1993 14:23:01,13-Mar-1993 24:00:00");
    EXPECT_NEAR(modified.Created, At(1993, 3, 12, 14, 23, 1), 1e-8);
    EXPECT_FALSE(modified.HasLastModified);
}

TEST(TOPS20Listing, TheDirectoryHeaderIsNoEntry)
{
    TIdFTPListItems items;
    // A second folder header in the middle of the listing is skipped like the first, and so is the
    // empty line. The file behind that header is listed by its bare name, with no trace of the
    // subfolder.
    EXPECT_TRUE(
        Tops20().LoadListing(Lines({"PS:<ANONYMOUS>", "README.TXT.3", "", "PS:<ANONYMOUS.SUB>", "NOTES"}), items));
    EXPECT_EQ(Names(items), (std::vector<std::string>{"README.TXT.3", "NOTES"}));
    TIdFTPListItem* header = Tops20().CreateItem(items);
    header->RawLine = "PS:<ANONYMOUS>";
    // Filling a header line directly must report failure and leave the name empty, so that a
    // folder header can never pass for a file. The item is created after the names were compared,
    // to keep it out of that check.
    EXPECT_FALSE(Tops20().FillItem(*header, ""));
    EXPECT_EQ(header->FileName().view(), "");
}

// ---- MUSIC/SP ----

const TIdFTPLPMusic& Music()
{
    return ParserClass<TIdFTPLPMusic>();
}

const std::string MusicTitle = "File name          RlenRf  Size   Read    Write   By       Attrbs #Recs";

TEST(MusicHeading, NineTitleWordsOrTheJoinedEighth)
{
    // With the last two titles apart there are nine words; when they run together, "Attrbs#Recs"
    // is the eighth. The first seven are not compared, so a line of other words ending in
    // "Attrbs#Recs" passes. The "#" is required, and text after the title is allowed.
    const std::vector<std::pair<std::string, bool>> cases = {
        {MusicTitle, true},
        {MusicTitle + " more", true},
        {"Name here and there this that then Attrbs#Recs", true},
        {"File name RlenRf Size Read Write By Attrbs#Recs", true},
        {"File name RlenRf Size Read Write By Attrbs", false},
        {"File name RlenRf Size Read Write By Attrbs Recs", false},
        {"a b c d e f g h i", false},
        {"", false},
    };
    for (const auto& [line, heading] : cases)
        EXPECT_EQ(Music().IsHeadingLine(line), heading) << line;
}

struct MusicCase {
    std::string line;
    TIdFTPItemKind kind;
    std::string name;
    std::int32_t recordLength;
    std::string recordFormat;
    std::int64_t size;
    TDateTime modified;
    std::string owner;
    std::int32_t recordCount;
};

TEST_F(MinicomputerListings, MusicEntries)
{
    // The record column is split into digits and letters: "80FB" gives length 80 and format "FB",
    // and "<DIR>" gives 0 and "DIR". Sizes count units of 1024, so "1,500" becomes 1536000. Of the
    // two dates only the second, the write date, is kept, together with the time behind it. The
    // backslash that marks a directory is removed from its name.
    const std::vector<MusicCase> cases = {
        {"MYFILE.TXT         80FB       2  12JAN04 15MAR04 10:22 JOHN     X      100", ikFile, "MYFILE.TXT", 80, "FB",
         2048, At(2004, 3, 15, 10, 22), "JOHN", 100},
        // Without the attributes column; blanks behind the count are no attributes.
        {"DATA  133V  10  01FEB03  02FEB03  8:05  MARY  7", ikFile, "DATA", 133, "V", 10240, At(2003, 2, 2, 8, 5),
         "MARY", 7},
        {"DATA  133V  10  01FEB03  02FEB03  8:05  MARY  7   ", ikFile, "DATA", 133, "V", 10240, At(2003, 2, 2, 8, 5),
         "MARY", 7},
        // A directory by the backslash and by the record column.
        {"PROJECTS\\ <DIR> 1 01JAN99 31DEC99 23:59 ROOT", ikDirectory, "PROJECTS", 0, "DIR", 1024,
         At(1999, 12, 31, 23, 59), "ROOT", 0},
        {"SUB <DIR> 0 01JAN99 05MAY51 0:00 ROOT", ikDirectory, "SUB", 0, "DIR", 0, At(1951, 5, 5), "ROOT", 0},
        // Size with a thousands comma; a count that is no number gives 0.
        {"BIG 1,024F 1,500 01JAN04 01JAN04 1:00 ME RW many", ikFile, "BIG", 1024, "F", 1536000LL * 1,
         At(2004, 1, 1, 1, 0), "ME", 0},
    };
    for (const MusicCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto& e = Fill<TIdMusicFTPListItem>(Music(), c.line);
        EXPECT_EQ(e.ItemKind, c.kind);
        EXPECT_EQ(e.FileName().view(), c.name);
        EXPECT_EQ(e.RecordLength, c.recordLength);
        EXPECT_EQ(e.RecordFormat.view(), c.recordFormat);
        EXPECT_EQ(e.Size, c.size);
        EXPECT_NEAR(e.LastModified, c.modified, 1e-8);
        EXPECT_EQ(e.FileOwner.view(), c.owner);
        EXPECT_EQ(e.RecordCount, c.recordCount);
    }
}

TEST_F(MinicomputerListings, MusicImpossibleWriteDateCostsOnlyTheDate)
{
    // The first date is valid in both lines and must not be used in place of the bad second one.
    // The size before the dates and the owner behind them are still read: 1 times 1024, and "ME".
    for (const char* line : {"A 80F 1 01JAN04 30FEB04 1:00 ME 1", "A 80F 1 01JAN04 01XXX04 1:00 ME 1"}) {
        const auto& e = Fill<TIdMusicFTPListItem>(Music(), line);
        EXPECT_EQ(e.FileName().view(), "A") << line;
        EXPECT_FALSE(e.HasLastModified) << line;
        EXPECT_EQ(e.Size, 1024) << line;
        EXPECT_EQ(e.FileOwner.view(), "ME") << line;
    }
}

// ---- through the global registry ----

TEST(MinicomputerListingsPass, RegistryDetectsEachFamily)
{
    TClockOverride clock(At(2024, 6, 20), 0);
    struct Case {
        const char* format;
        std::vector<std::string> lines;
        std::size_t entries;
    };
    // The expected counts leave out titles, headers and empty lines: four Guardian lines give two
    // entries, and so do three MUSIC/SP lines. TOPS-20 appears twice because its short form is
    // known by the header and its long form by the first entry.
    const Case cases[] = {
        {"Tandem NonStop Guardian",
         {GuardianTitle, "", "ALTERP          0          64042   21-Jun-00  4:09:59   255,255  \"oooo\"",
          "EMSACSTM      101            146   18-Mar-01 10:58:48  255, 28 \"nnnn\""},
         2},
        // The header line names the listed folder and is no entry.
        {"TOPS20", {"PS:<ANONYMOUS>", "README.TXT.3", "SUB.DIRECTORY.1"}, 2},
        {"TOPS20", {Tops20Long, "<ANONYMOUS>SUB.DIRECTORY.2;P777700;A,1,1-Jan-1990 0:00:00,2-Feb-1991 1:02:03"}, 2},
        {"MUSIC/SP",
         {MusicTitle, "MYFILE.TXT         80FB       2  12JAN04 15MAR04 10:22 JOHN     X      100",
          "PROJECTS\\ <DIR> 1 01JAN99 31DEC99 23:59 ROOT"},
         2},
    };
    for (const Case& c : cases) {
        ExpectDetectedAs(c.lines, c.format, c.entries);
    }
}

TEST(MinicomputerListingsPass, TOPS20BySystemReplyOnTheClientPath)
{
    TIdFTPListItems items;
    std::string format;
    TIdFTPListParseClass parser = nullptr;
    // These lines have neither a folder header nor the long form, so it is the system reply that
    // points to TOPS-20. The call is asserted because the checks below need its results.
    ASSERT_TRUE(DetectAndLoadListingWithClass(Lines({"README.TXT.3", "SUB.DIRECTORY.1"}), items, format, parser,
                                              "TOPS20 Top of the line", true));
    EXPECT_EQ(format, "TOPS20");
    // This compares addresses, not types: detection must hand back the very parser object that
    // ParserClass returns, so there has to be one shared object for the class.
    EXPECT_EQ(parser, &ParserClass<TIdFTPLPTOPS20>());
    ASSERT_EQ(items.Count(), 2u);
    EXPECT_EQ(items[1]->ItemKind, ikDirectory);
}

} // namespace
} // namespace vekftp
