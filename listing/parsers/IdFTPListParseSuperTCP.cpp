#include "listing/parsers/IdFTPListParseSuperTCP.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// The word after the blanks in front of the rest; the rest loses both and one blank behind.
std::string NextWord(std::string& rest)
{
    rest = TrimTextLeft(rest);
    return CutToken(rest, " ");
}

bool IsDateWord(std::string_view word)
{
    return LooksLikeMonthDayYear(word, "/") || LooksLikeMonthDayYear(word, "-");
}

bool LooksLikeSuperTCPLine(const std::string& line)
{
    std::string rest = line;
    CutToken(rest, " ");
    const std::string size = NextWord(rest);
    if (size != "<DIR>" && !ParsesAsInteger(size))
        return false;
    if (!IsDateWord(NextWord(rest)))
        return false;
    return LooksLikeClockTime(NextWord(rest), ":");
}

} // namespace

TIdFTPListItem* TIdFTPLPSuperTCP::CreateItem(TIdFTPListItems& items) const
{
    return items.Add<TIdSuperTCPFTPListItem>();
}

std::string_view TIdFTPLPSuperTCP::FormatName() const
{
    return "SuperTCP";
}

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

    const std::string shortName = CutToken(rest, " ");
    entry.SetFileName(shortName);
    entry.ShortName = shortName;

    const std::string size = NextWord(rest);
    if (size == "<DIR>") {
        entry.ItemKind = ikDirectory;
        entry.HasSize = false;
    } else {
        entry.ItemKind = ikFile;
        if (!ParsesAsInteger(size))
            return false;
        entry.Size = TextToInt64Def(size, 0);
    }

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
