/*
 * Recognises and reads listing lines purely by column position, counted from 1. The first line's
 * separators, flags and digit areas decide whether the format fits; each entry is then cut from
 * the same columns without testing them again. The date area passes through two text clean-ups
 * before it is parsed.
 */
#include "listing/parsers/IdFTPListParseBullGCOS7.h"

#include "listing/IdFTPCommon.h"
#include "listing/IdFTPListTypes.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

bool OneOf(char c, std::string_view set)
{
    return c != '\0' && set.find(c) != std::string_view::npos;
}

// The date area with single blanks between its words, so that a day written " 5" is read.
std::string SingleBlanks(std::string_view text)
{
    TStringList words;
    BreakIntoFields(text, words, " ");
    std::string result;
    for (const auto& word : words) {
        if (!result.empty())
            result += ' ';
        result += word.Text;
    }
    return result;
}

} // namespace

bool IsDigitsOrBlanks(std::string_view text)
{
    for (char c : text)
        if (!IsDigitChar(c) && c != ' ')
            return false;
    return true;
}

std::string RemoveCommas(std::string_view text)
{
    return ReplaceAll(text, ",", "");
}

bool TIdFTPLPGOS7::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const std::string_view line = lines[0];
    // The length test comes first because the name starts at column 55. Blanks count as valid in
    // the day (46 to 47) and year (50 to 53), and column 48 may lack its comma, so an entry with
    // no date still passes. The month columns are not tested.
    return line.size() >= 55 && OneOf(LineColumnAt(line, 1), "-d") && LineColumnAt(line, 2) == ' ' &&
           OneOf(LineColumnAt(line, 3), "-dsm") && LineColumnAt(line, 4) == ' ' && LineColumnAt(line, 24) == ' ' &&
           LineColumnAt(line, 25) != ' ' && IsDigitsOrBlanks(LineColumns(line, 46, 47)) &&
           OneOf(LineColumnAt(line, 48), ", ") && LineColumnAt(line, 49) == ' ' &&
           IsDigitsOrBlanks(LineColumns(line, 50, 53)) && LineColumnAt(line, 54) == ' ' &&
           LineColumnAt(line, 55) != ' ';
}

bool TIdFTPLPGOS7::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdOwnerFTPListItem&>(item);
    const std::string_view line = item.RawLine.view();

    entry.ItemKind = LineColumnAt(line, 1) == 'd' ? ikDirectory : ikFile;
    entry.SetFileName(LineColumnsFrom(line, 55));

    // The listing gives no size; a blank date area, or one that names no possible date, no date.
    entry.HasSize = false;
    // Columns 42 to 53 holding "Jan  5, 2001" lose the comma and then the double blank, giving
    // "Jan 5 2001", which splits on single blanks. An all-blank area becomes empty text.
    const std::string date = SingleBlanks(RemoveCommas(LineColumns(line, 42, 53)));
    if (date.empty())
        entry.HasLastModified = false;
    else
        ReadModifiedOrNone(entry, [&] { return ParseMonthOrNameDayYear(date, " ", false); });

    entry.FileOwner = TrimText(LineColumns(line, 25, 41));
    return true;
}

} // namespace vekftp
