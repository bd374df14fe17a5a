#include "listing/parsers/IdFTPListParseKA9Q.h"

#include <cstdint>
#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// hours:minutes, nothing more.
bool IsKA9QClockTime(std::string_view text)
{
    return CountDelimiters(":", text) == 1 && LooksLikeClockTime(text, ":");
}

// month/day/year.
bool IsKA9QSlashDate(std::string_view text)
{
    return CountDelimiters("/", text) == 2 && LooksLikeMonthDayYear(text, "/");
}

// The digits at the start of a size, commas between them skipped, read in 64 bits; the default
// when there are none.
std::int64_t LeadingSize(std::string_view text, std::int64_t defaultValue)
{
    std::string digits;
    for (char c : text) {
        if (IsDigitChar(c))
            digits += c;
        else if (c != ',')
            break;
    }
    return TextToInt64Def(digits, defaultValue);
}

// Fills the entry from the group at the start of text and returns the trimmed text after the
// group, for the next entry of the line; empty when the group ended the line.
std::string FillGroup(TIdFTPListItem& item, std::string text)
{
    const std::string name = CutWord(text);
    if (name.empty())
        return {};
    if (name.ends_with('/')) {
        item.SetFileName(name.substr(0, name.find('/')));
        item.ItemKind = ikDirectory;
        item.HasSize = false;
    } else {
        item.SetFileName(name);
        item.ItemKind = ikFile;
        item.Size = LeadingSize(NextTrimmedWord(text), 0);
    }

    const std::string time = NextTrimmedWord(text);
    if (time.empty())
        return {};
    item.LastModified = ParseClockTime(time);

    const std::string date = NextTrimmedWord(text);
    if (date.empty())
        return {};
    item.LastModified += ParseMonthDayYear(date);
    return TrimText(text);
}

} // namespace

bool TIdFTPLPKA9Q::IsHeadingLine(std::string_view) const
{
    return false;
}

bool TIdFTPLPKA9Q::IsSummaryLine(std::string_view line) const
{
    if (line == "#")
        return true;
    TStringList fields;
    BreakIntoFields(TrimText(ReplaceAll(line, "-", " ")), fields, " ");
    return fields.Count() >= 2 && IndexOfText(fields[1], {"files.", "file.", "files", "file"}, true) >= 0;
}

bool TIdFTPLPKA9Q::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    TStringList fields;
    BreakIntoFields(lines[0], fields, " ");
    if (fields.Count() <= 2)
        return false;
    if (fields[0].ends_with('/'))
        return IsKA9QClockTime(fields[1]) && IsKA9QSlashDate(fields[2]);
    return fields.Count() >= 4 && LeadingSize(fields[1], -1) >= 0 && IsKA9QClockTime(fields[2]) &&
           IsKA9QSlashDate(fields[3]);
}

bool TIdFTPLPKA9Q::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto* entry = dynamic_cast<TIdKA9QFTPListItem*>(&item);
    FillGroupsOfLine(*this, item, entry ? entry->Collection : nullptr, TFurtherEntryRawLine::OwnGroup, FillGroup);
    return true;
}

} // namespace vekftp
