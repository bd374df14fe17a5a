/*
 * Sorts the lines of a listing into headings, summaries and entries, and fills an entry by cutting
 * words from the left of one shrinking copy of its line. The order of the cuts is therefore the
 * order of the columns.
 */
#include "listing/parsers/IdFTPListParseWfFTP.h"

#include <iterator>
#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

bool TIdFTPLPWfFTP::IsHeadingLine(std::string_view line) const
{
    return line.starts_with(" Volume - drive ") || line.starts_with(" Directory of ");
}

bool TIdFTPLPWfFTP::IsSummaryLine(std::string_view line) const
{
    // A byte count stands in front of each of these.
    for (std::string_view text :
         {"bytes - Total size", "bytes - Contiguous free space", "bytes - Available free space"}) {
        const std::size_t p = line.find(text);
        // The text must stand behind something, so a line that begins with it is not taken for a
        // summary here.
        if (p != std::string_view::npos && p > 0)
            return true;
    }
    TStringList fields;
    BreakIntoFields(line, fields, " ");
    static constexpr std::string_view Titles[] = {"File", "Name", "Size", "Date", "Day", "Time"};
    // The count is compared first, which keeps every index of the loop below inside the list.
    if (fields.Count() != std::size(Titles))
        return false;
    for (std::size_t i = 0; i < std::size(Titles); ++i)
        if (fields[i] != Titles[i])
            return false;
    return true;
}

bool TIdFTPLPWfFTP::FillItem(TIdFTPListItem& item, std::string_view) const
{
    item.ItemKind = ikFile;
    std::string rest(item.RawLine.view());
    item.SetFileName(CutWord(rest));
    // A folder has "<DIR>" in place of a size.
    const std::string size = NextWord(rest);
    if (size == "<DIR>") {
        item.ItemKind = ikDirectory;
        item.HasSize = false;
    } else {
        item.Size = TextToInt64Def(size, 0);
    }
    const std::string date = NextWord(rest);
    NextWord(rest); // the day of the week
    const std::string time = NextWord(rest);
    // The words are cut before this call but parsed inside it, so an EConvertError from either one
    // is caught there and costs the entry only its date.
    ReadModifiedOrNone(item, [&] { return ParseMonthDayYear(date) + ParseClockTime(time); });
    return true;
}

} // namespace vekftp
