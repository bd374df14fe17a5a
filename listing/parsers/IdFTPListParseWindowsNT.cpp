#include "listing/parsers/IdFTPListParseWindowsNT.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// The characters of the 1-based columns first to last, fewer when the line is shorter.
std::string_view Columns(std::string_view line, std::size_t first, std::size_t last)
{
    return first - 1 < line.size() ? line.substr(first - 1, last - first + 1) : std::string_view();
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsTrimmable(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsTrimmable(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimmedLeft(std::string_view text)
{
    while (!text.empty() && IsTrimmable(text.front()))
        text.remove_prefix(1);
    return text;
}

// The text before the first blank; the rest loses it and that one blank (CutToken at a blank).
std::string_view CutWord(std::string_view& rest)
{
    const std::size_t p = rest.find(' ');
    const std::string_view word = rest.substr(0, p);
    rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + 1);
    return word;
}

// The text without its thousands separators; a copy only when it has any.
std::string_view WithoutCommas(std::string_view text, std::string& buffer)
{
    if (text.find(',') == std::string_view::npos)
        return text;
    buffer = ReplaceAll(text, ",", "");
    return buffer;
}

bool IsDayHalf(std::string_view word)
{
    return EqualsIgnoringCase(word, "AM") || EqualsIgnoringCase(word, "PM");
}

// The clock word at the head of rest (after its blanks), joined with an AM or PM that some servers
// write as a word of its own ("09:41 AM"); rest loses what was taken.
std::string_view TakeClockWord(std::string_view& rest, std::string& buffer)
{
    rest = TrimmedLeft(rest);
    const std::string_view clock = CutWord(rest);
    std::string_view after = TrimmedLeft(rest);
    const std::string_view half = CutWord(after);
    if (!IsDayHalf(half) || clock.empty() || !IsDigitChar(clock.back()))
        return clock;
    rest = after;
    buffer.assign(clock).append(half);
    return buffer;
}

// The size column's word for a junction, a link whose target follows " => ".
constexpr std::string_view JunctionWord = "<JUNCTION>";

// The name column stands fifteen characters after the start of the size column's word; a name
// that stands nearer starts at its first character. rest is what follows the word and its blank.
std::string_view NameAfterMark(std::string_view rest, std::string_view mark)
{
    const std::size_t padding = 15 - mark.size() - 1;
    const std::size_t nameStart = rest.find_first_not_of(' ');
    return nameStart != std::string_view::npos && nameStart < padding ? rest.substr(nameStart)
           : rest.size() > padding                                    ? rest.substr(padding)
                                                                      : std::string_view();
}

bool StartsWithDate(std::string_view line)
{
    const std::string_view head = Columns(line, 1, 8);
    return LooksLikeMonthDayYear(head, "-") || LooksLikeMonthDayYear(head, "/") || LooksLikeYearFirstDate(line);
}

// False when the third blank-separated field is not a single "F" or "D" in either case, which
// rules out LooksLikeTypedFiveColumnLine of the upper-cased line without building it.
bool MayBeTypedFiveColumnLine(std::string_view line)
{
    line = Trimmed(line);
    std::size_t field = 0, pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        std::size_t end = pos;
        while (end < line.size() && line[end] != ' ')
            ++end;
        if (end == pos)
            break;
        if (++field == 3) {
            const std::string_view f = Trimmed(line.substr(pos, end - pos));
            return f.size() == 1 && (UpCaseAscii(f[0]) == 'F' || UpCaseAscii(f[0]) == 'D');
        }
        pos = end;
    }
    return false;
}

// Date, clock time (AM or PM after it or not), "<DIR>" or a size, and a name, word by word: the
// 24-hour form puts "<DIR>" and the size in other columns than the 12-hour form.
bool LooksLikeEntryWords(std::string_view line)
{
    std::string_view rest = TrimmedLeft(line);
    const std::string_view date = CutWord(rest);
    // Most lines of other formats fail here, before the other words are cut.
    if (!LooksLikeMonthDayYear(date, "-") && !LooksLikeMonthDayYear(date, "/") && !LooksLikeYearFirstDate(date))
        return false;
    std::string clockBuffer;
    std::string_view clock = TakeClockWord(rest, clockBuffer);
    if (clock.size() > 2 && IsDayHalf(clock.substr(clock.size() - 2)))
        clock.remove_suffix(2);
    rest = TrimmedLeft(rest);
    std::string buffer;
    const std::string_view size = WithoutCommas(CutWord(rest), buffer);
    return LooksLikeClockTime(clock, ":") &&
           (EqualsIgnoringCase(size, "<DIR>") || EqualsIgnoringCase(size, JunctionWord) || ColumnIsInteger(size)) &&
           !Trimmed(rest).empty();
}

} // namespace

bool TIdFTPLPWindowsNT::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    // The last dated entry line decides, so the search starts from the end.
    for (std::size_t i = lines.Count(); i-- > 0;) {
        const std::string_view line = lines[i];
        // Only a line that starts with a date can decide: that test reads the fewest bytes, and
        // the lines of other formats fail it.
        if (line.empty() || !StartsWithDate(line) || IsDirectoryBanner(line))
            continue;
        const std::string_view folder = Trimmed(Columns(line, 25, 31));
        const bool isFolder = EqualsIgnoringCase(folder, "<DIR>");
        std::string buffer;
        if (!isFolder &&
            !(folder.empty() && ColumnToInt64Def(WithoutCommas(Trimmed(Columns(line, 31, 38)), buffer), -1) != -1) &&
            !LooksLikeEntryWords(line))
            continue;
        return !MayBeTypedFiveColumnLine(line) || !LooksLikeTypedFiveColumnLine(UpperCaseAscii(line));
    }
    return false;
}

bool TIdFTPLPWindowsNT::LoadListing(const TStringList& lines, TIdFTPListItems& items) const
{
    std::string path;
    items.Reserve(items.Count() + lines.Count());
    for (const auto& entry : lines) {
        const std::string_view line = entry.Text;
        if (line.empty())
            continue;
        if (IsDirectoryBanner(line)) {
            path.assign(line.substr(0, line.size() - 1));
            continue;
        }
        AddEntry(line, items, path);
    }
    return true;
}

bool TIdFTPLPWindowsNT::FillItem(TIdFTPListItem& item, std::string_view path) const
{
    const std::string_view line = item.RawLine.view();

    // Date and clock time; either one unreadable leaves no date.
    std::string_view rest, timeWord;
    const bool yearFirst = ColumnIsInteger(Columns(line, 1, 4)) && !ColumnIsInteger(Columns(line, 5, 5));
    std::string yearFirstText;
    std::string_view dateText;
    if (yearFirst) {
        yearFirstText.append(Columns(line, 1, 4))
            .append("/")
            .append(Columns(line, 6, 7))
            .append("/")
            .append(Columns(line, 9, 10));
        dateText = yearFirstText;
        rest = Trimmed(line.size() > 10 ? line.substr(10) : std::string_view());
    } else {
        rest = line;
        dateText = CutWord(rest);
    }
    std::string clockBuffer;
    timeWord = TakeClockWord(rest, clockBuffer);
    try {
        const TDateTime date = yearFirst ? ParseYearMonthDay(dateText) : ParseMonthDayYear(dateText);
        item.LastModified = date + ParseClockTime(timeWord);
    } catch (const EConvertError&) {
        // The name stands after the size column all the same: the entry without its date.
        item.LastModified = 0;
        item.HasLastModified = false;
    }

    // "<DIR>" or the size, then the name.
    rest = Trimmed(rest);
    std::string sizeBuffer;
    const std::string_view sizeWord = WithoutCommas(CutWord(rest), sizeBuffer);
    std::string_view name;
    std::int64_t size;
    if (EqualsIgnoringCase(sizeWord, "<DIR>")) {
        item.ItemKind = ikDirectory;
        item.HasSize = false;
        name = NameAfterMark(rest, sizeWord);
    } else if (EqualsIgnoringCase(sizeWord, JunctionWord)) {
        item.ItemKind = ikSymLink;
        item.HasSize = false;
        name = NameAfterMark(rest, sizeWord);
        const std::size_t arrow = name.find(" => ");
        if (arrow != std::string_view::npos) {
            if (auto* nt = dynamic_cast<TIdWindowsNTFTPListItem*>(&item))
                nt->LinkTarget = name.substr(arrow + 4);
            name = name.substr(0, arrow);
        }
    } else if (TryTextToInt64(sizeWord, size)) {
        item.ItemKind = ikFile;
        item.Size = size;
        name = rest;
    } else {
        // A word of another kind in the size column: the name stands after its padding, and
        // the size is not known.
        item.ItemKind = ikFile;
        item.HasSize = false;
        name = TrimmedLeft(rest);
    }

    if (path.empty()) {
        item.SetFileName(name);
    } else {
        item.LocalName = name;
        std::string full;
        full.reserve(path.size() + 1 + name.size());
        full.append(path).append("\\").append(name);
        std::string_view fullName = full;
        if (fullName.starts_with(".\\"))
            fullName.remove_prefix(2);
        item.SetFileName(fullName);
    }
    return true;
}

} // namespace vekftp
