/*
 * Reads a listing line from left to right, each word cut from the front of the remaining text, so
 * the order of the reads must match the order of the columns. Recognition tests the leading
 * columns of the first line, and whatever follows the clock time becomes the name.
 */
#include "listing/parsers/IdFTPListParseDistinctTCPIP.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// The letters may stand in any order: "-wa--" passes, "-rw--" fails at its "r".
bool IsTypeAndAttributeColumn(std::string_view column)
{
    if (column.size() != 5 || (column[0] != '-' && column[0] != 'd'))
        return false;
    for (long i = 1; i <= 5; ++i)
        if (!CharIsInSet(column, i, "wash-d"))
            return false;
    return true;
}

} // namespace

bool TIdFTPLPDistinctTCPIP::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    TStringList fields;
    BreakIntoFields(lines[0], fields, " ");
    // The count is tested first so that the three indexes exist.
    return fields.Count() >= 3 && IsTypeAndAttributeColumn(fields[0]) && ParsesAsInteger(fields[1]) &&
           MonthFromName(fields[2]) >= 1;
}

bool TIdFTPLPDistinctTCPIP::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdDistinctTCPIPFTPListItem&>(item);
    // Read-only unless the column has a "w".
    entry.AttributeSet.SetRead_Only(true);

    std::string rest = TrimTextLeft(item.RawLine.view());
    const std::string column = CutWord(rest);
    entry.AttributeText = column;
    entry.AttributeSet.AddLetters(column);
    if (!column.empty() && column[0] == 'd')
        entry.ItemKind = ikDirectory;

    entry.Size = TextToInt64Def(NextWord(rest), 0);

    // A month "Mar" and a day word "5,1999" are joined as "Mar,5,1999" and parsed as "Mar 5 1999".
    const std::string month = NextWord(rest);
    if (MonthFromName(month) == 0)
        return false;
    // The day word may carry the year as "day,year".
    const std::string dateText = ReplaceAll(month + "," + NextWord(rest), ",", " ");
    const TDateTime bias = TimeZoneBiasDays();
    entry.LastModifiedUtc = ParseMonthOrNameDayYear(dateText, " ", true);
    // Local time is UTC minus the bias: with a bias of 0.25 days, 18:00 UTC becomes 12:00.
    entry.LastModified = entry.LastModifiedUtc - bias;

    // The listed time is UTC.
    const std::string time = NextWord(rest);
    if (!LooksLikeClockTime(time, ":"))
        return false;
    const TDateTime clock = ParseClockTime(time);
    entry.LastModifiedUtc += clock;
    entry.LastModified += clock;

    entry.SetFileName(DropLeadingBlanks(rest, 1));
    return true;
}

} // namespace vekftp
