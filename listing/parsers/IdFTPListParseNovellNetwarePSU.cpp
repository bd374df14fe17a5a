#include "listing/parsers/IdFTPListParseNovellNetwarePSU.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

// ---- DOS name space ----

bool TIdFTPLPNetwarePSUDos::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return true;
    const std::string_view line = lines[0];
    if (line.empty() || !CharIsInSet(line, 1, "dD-"))
        return false;
    const std::string rights = TextBetweenBrackets(line.substr(0, 12));
    return rights.size() == 8 && IsNovellRightsText(rights) && LooksLikePrintServicesLine(line);
}

bool TIdFTPLPNetwarePSUDos::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdNovellPSU_DOSFTPListItem&>(item);
    const std::string_view line = item.RawLine.view();

    entry.ItemKind = !line.empty() && UpCaseAscii(line[0]) == 'D' ? ikDirectory : ikFile;
    // The rights may follow the type character without a blank.
    std::string rest = TrimTextLeft(line.empty() ? line : line.substr(1));

    entry.Rights = TextBetweenBrackets(CutWord(rest));
    entry.PermissionText = "[" + std::string(entry.Rights.view()) + "]";
    entry.FileOwner = NextWord(rest);
    entry.Size = TextToInt64Def(NextWord(rest), 0);

    // Only the first three letters of the month are read; a comma may follow the day.
    std::string date = NextWord(rest).substr(0, 3);
    date += " " + NextWord(rest);
    date = CutToken(date, ",");
    date += " " + NextWord(rest);
    const std::string time = NextWord(rest);
    const std::string half = NextWord(rest);
    // A date or time that does not exist costs the line only its date.
    ReadModifiedOrNone(entry, [&] { return ParseMonthOrNameDayYear(date, " ", false) + ParseClockTime(time + half); });

    entry.SetFileName(rest);
    return true;
}

// ---- NFS name space ----

bool TIdFTPLPNetwarePSUNFS::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    std::string line = lines[0];
    // A nine-character permission column leaves a blank at position 10.
    if (line.size() >= 10 && line[9] == ' ')
        line.erase(9, 1);
    if (!LooksLikeUnixPermissions(line, true))
        return false;
    TStringList fields;
    BreakIntoFields(line, fields, " ");
    if (fields.Count() < 10)
        return false;
    const std::string half = UpperCaseAscii(fields[9]);
    if (half != "AM" && half != "PM")
        return false;
    std::string day = fields[6];
    return ParsesAsInteger(CutToken(day, ",")) && MonthFromName(fields[5]) > 0;
}

bool TIdFTPLPNetwarePSUNFS::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdNovellPSU_NFSFTPListItem&>(item);
    std::string rest(item.RawLine.view());

    std::string permissions = CutWord(rest);
    // After a nine-character column the rest starts with a blank, not with the link count.
    if (!ParsesAsInteger(CutToken(rest, " ", false)))
        permissions += CutWord(rest);

    entry.ItemKind = UpCaseAscii(permissions.empty() ? '\0' : permissions[0]) == '-' ? ikFile : ikDirectory;
    entry.UserAccess = LineColumns(permissions, 2, 4);
    entry.GroupAccess = LineColumns(permissions, 5, 7);
    entry.OtherAccess = LineColumns(permissions, 8, 10);
    entry.PermissionText = permissions;

    // Aligned columns put more blanks in front of the link count.
    entry.LinkCount = TextToIntDef(NextWord(rest), 0);
    entry.FileOwner = NextWord(rest);
    entry.FileGroup = NextWord(rest);
    entry.Size = TextToInt64Def(NextWord(rest), 0);

    std::string date = UpperCaseAscii(NextWord(rest)) + " ";
    date = TrimTextRight(date) + " " + NextWord(rest);
    date = CutToken(date, ",");
    date = NextWord(rest) + " " + date;
    const std::string time = NextWord(rest);
    const std::string half = CutWord(rest);
    ReadModifiedOrNone(entry, [&] { return ParseYearMonthNameDay(date, " ") + ParseClockTime(time + half); });

    const std::size_t arrow = rest.find(" -> ");
    if (arrow == std::string::npos) {
        entry.SetFileName(rest);
    } else {
        entry.SetFileName(std::string_view(rest).substr(0, arrow));
        entry.LinkTarget = std::string_view(rest).substr(arrow + 4);
    }
    entry.LocalName = entry.FileName();
    return true;
}

} // namespace vekftp
