// The small cuts the listing parsers share: words at blanks, fixed columns, the fields that
// BreakIntoFields cut, the size column of PC servers, and lines that carry several entries.
//
// A parser reaches here first to take a line apart. What a piece means (a date, permissions, a
// heading or total line, a code from a shared table) is read by listing/IdFTPCommon.h, and plain
// text work (trimming, numbers, tokens) is platform/rtl/TextRoutines.h. A cut that two families
// share comes here; one that only its own unit needs stays in that unit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "listing/IdFTPCommon.h"
#include "listing/IdFTPList.h"
#include "listing/IdFTPListParseBase.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

// ---- words ----

// The text before the first blank; the text loses it and that one blank, so further blanks stay
// at its head. Without a blank: the whole text, which becomes empty.
inline std::string CutWord(std::string& text)
{
    return CutToken(text, " ");
}

// CutWord after the leading blanks (codes <= 32) are removed from the text.
inline std::string NextWord(std::string& text)
{
    text = TrimTextLeft(text);
    return CutWord(text);
}

// CutWord after the text is trimmed at both ends.
inline std::string NextTrimmedWord(std::string& text)
{
    text = TrimText(text);
    return CutWord(text);
}

// CutWord, then the text also loses the blanks that followed the word, so it starts at the next
// word.
inline std::string CutWordAndBlanks(std::string& text)
{
    std::string word = CutWord(text);
    text = TrimTextLeft(text);
    return word;
}

// ---- fixed columns ----

// Characters first to last (1-based, both included), clipped to the line; empty past its end.
inline std::string_view LineColumns(std::string_view line, std::size_t first, std::size_t last)
{
    if (first < 1 || first > line.size() || last < first)
        return {};
    return line.substr(first - 1, last - first + 1);
}

// Characters from first (1-based) to the end of the line; empty past its end.
inline std::string_view LineColumnsFrom(std::string_view line, std::size_t first)
{
    if (first < 1 || first > line.size())
        return {};
    return line.substr(first - 1);
}

// The character at the 1-based position, NUL past the end of the line.
inline char LineColumnAt(std::string_view line, std::size_t position)
{
    return position >= 1 && position <= line.size() ? line[position - 1] : '\0';
}

// ---- fields (BreakIntoFields): a layout whose later columns may be missing reads each field only
// when the line has it ----

// The fields of the text at blanks (BreakIntoFields).
inline TStringList FieldsOf(std::string_view text)
{
    TStringList fields;
    BreakIntoFields(text, fields);
    return fields;
}

// True when the list holds a field n (1-based).
inline bool HasField(const TStringList& fields, std::size_t n)
{
    return n >= 1 && n <= fields.Count();
}

// Field n (1-based), empty text when the list has fewer fields.
inline std::string_view FieldAt(const TStringList& fields, std::size_t n)
{
    return HasField(fields, n) ? std::string_view(fields[n - 1]) : std::string_view();
}

// The year-first date of field d plus the clock time of field t; each is read only when the list
// has it, and nothing changes without the date field. An impossible date or time raises
// EConvertError with the target unchanged.
inline void ReadYearFirstDateAndTime(const TStringList& fields, std::size_t d, std::size_t t, TDateTime& target)
{
    if (!HasField(fields, d))
        return;
    TDateTime value = ParseYearMonthDay(FieldAt(fields, d));
    if (HasField(fields, t))
        value += ParseClockTime(FieldAt(fields, t));
    target = value;
}

// ---- dates a line names but no calendar has ----

// target := read(); False, with target unchanged, when the text names a date or time that does
// not exist (EConvertError), so that one such line does not cost the listing.
template<class Read> bool TryReadDate(TDateTime& target, Read read)
{
    try {
        target = read();
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

// The modification date by read(), and the entry says it has one; one that does not exist
// leaves the entry without a date.
template<class Read> void ReadModifiedOrNone(TIdFTPListItem& item, Read read)
{
    item.HasLastModified = TryReadDate(item.LastModified, read);
    if (!item.HasLastModified)
        item.LastModified = 0;
}

// The size in word, and the entry says it has one; a word that is no number, or one too long for
// 63 bits, leaves the entry without a size.
inline void ReadSizeOrNone(TIdFTPListItem& item, std::string_view word)
{
    std::int64_t size;
    item.HasSize = TryTextToInt64(word, size);
    item.Size = item.HasSize ? size : 0;
}

// ---- the size column of PC servers: a byte count, or "<DIR>" for a folder ----

inline bool IsSizeOrDirMark(std::string_view word)
{
    return word == "<DIR>" || ParsesAsInteger(word);
}

// "<DIR>" makes the entry a folder without a size; a byte count makes it a file of that size.
// False, with the entry a file, when the word is neither.
inline bool ReadSizeOrDirMark(TIdFTPListItem& item, std::string_view word)
{
    if (word == "<DIR>") {
        item.ItemKind = ikDirectory;
        item.HasSize = false;
        return true;
    }
    item.ItemKind = ikFile;
    if (!ParsesAsInteger(word))
        return false;
    item.Size = TextToInt64Def(word, 0);
    return true;
}

// ---- lines that carry several entries, one group of columns each ----

// Which RawLine a further entry of such a line keeps.
enum class TFurtherEntryRawLine {
    OwnGroup, // the text from its own group to the end of the line
    GroupBefore, // the text the entry before it was given (the whole line for the second entry)
};

// fillGroup(entry, text) fills an entry from the group at the head of text and returns the text
// after that group, empty when the line is done. The first group goes into item; each later one
// into a further entry made by the parser in the collection, in line order. Without a collection
// (an entry made elsewhere than by the parser) only the first group is read. The groups are read
// one after the other rather than by nested fills, so a very long line cannot exhaust the stack.
template<class FillGroup>
void FillGroupsOfLine(const TIdFTPListBase& parser, TIdFTPListItem& item, TIdFTPListItems* collection,
                      TFurtherEntryRawLine furtherRawLine, FillGroup fillGroup)
{
    std::string previousRaw(item.RawLine.view());
    std::string rest = fillGroup(item, previousRaw);
    while (collection && !rest.empty()) {
        TIdFTPListItem* further = parser.CreateItem(*collection);
        std::string ownRaw = std::move(rest);
        further->RawLine = CompactText(ownRaw);
        rest = fillGroup(*further, ownRaw);
        if (furtherRawLine == TFurtherEntryRawLine::GroupBefore)
            further->RawLine = CompactText(previousRaw);
        previousRaw = std::move(ownRaw);
    }
}

} // namespace vekftp
