#include "listing/parsers/IdFTPListParseSuperTCP.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

bool IsDateWord(std::string_view word)
{
    return LooksLikeMonthDayYear(word, "/") || LooksLikeMonthDayYear(word, "-");
}

bool LooksLikeSuperTCPLine(const std::string& line)
{
    std::string rest = line;
    CutWord(rest);
    if (!IsSizeOrDirMark(NextWord(rest)))
        return false;
    if (!IsDateWord(NextWord(rest)))
        return false;
    if (!LooksLikeClockTime(NextWord(rest), ":"))
        return false;
    // An AS/400 object type ("*DIR", "*FILE") after the time makes the line that server's.
    return !TrimTextLeft(rest).starts_with('*');
}

} // namespace

bool TIdFTPLPSuperTCP::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    for (const auto& line : lines)
        if (!LooksLikeSuperTCPLine(line.Text))
            return false;
    return true;
}

bool TIdFTPLPSuperTCP::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdSuperTCPFTPListItem&>(item);
    std::string rest(item.RawLine.view());

    const std::string shortName = CutWord(rest);
    entry.SetFileName(shortName);
    entry.ShortName = shortName;

    if (!ReadSizeOrDirMark(entry, NextWord(rest)))
        return false;

    const std::string date = NextWord(rest);
    if (!IsDateWord(date))
        return false;
    entry.LastModified = ParseMonthDayYear(date);

    const std::string time = NextWord(rest);
    const bool hasTime = LooksLikeClockTime(time, ":");
    if (hasTime)
        entry.LastModified += ParseClockTime(time);

    // A long name follows the one blank behind the time; trailing blanks alone are no name and
    // must not replace the short one.
    if (!TrimText(rest).empty())
        entry.SetFileName(rest);
    return hasTime;
}

} // namespace vekftp
