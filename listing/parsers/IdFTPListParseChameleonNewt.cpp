/*
 * Reads lines of blank-separated words from left to right, each step consuming one word from the
 * rest of the line. Recognition and filling walk the same sequence of name, size or directory
 * mark, month, day, year, time and attributes, so a change to the order in one must be made in the
 * other.
 */
#include "listing/parsers/IdFTPListParseChameleonNewt.h"

#include <cstdint>
#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// Blanks behind the last column are not a further word.
bool HasMoreWords(const std::string& rest)
{
    return !TrimTextLeft(rest).empty();
}

bool IsDay(std::int64_t day)
{
    return day >= 1 && day <= 31;
}

} // namespace

bool TIdFTPLPChameleonNewt::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    // A single line out of shape rejects the whole listing.
    for (const auto& line : lines) {
        std::string rest = line.Text;
        CutWord(rest);
        if (!IsSizeOrDirMark(NextWord(rest)))
            return false;
        if (MonthFromName(NextWord(rest)) == 0)
            return false;
        // An unreadable day becomes 0, which the range test refuses.
        if (!IsDay(TextToInt64Def(NextWord(rest), 0)))
            return false;
        if (!ParsesAsInteger(NextWord(rest)))
            return false;
        if (!LooksLikeClockTime(NextWord(rest), ":"))
            return false;
        while (HasMoreWords(rest))
            if (!IsAttributeText(NextWord(rest)))
                return false;
    }
    return true;
}

// Fields are stored as they are read, so a False result leaves those before the bad column already
// set in the item.
bool TIdFTPLPChameleonNewt::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdChameleonNewtFTPListItem&>(item);
    std::string rest(item.RawLine.view());

    entry.SetFileName(CutWord(rest));

    if (!ReadSizeOrDirMark(entry, NextWord(rest)))
        return false;

    const int month = MonthFromName(NextWord(rest));
    if (month == 0)
        return false;
    const std::int64_t day = TextToInt64Def(NextWord(rest), 0);
    if (!IsDay(day))
        return false;
    const std::string year = NextWord(rest);
    if (!ParsesAsInteger(year))
        return false;
    // IsDay only limits the day to 1 to 31; a day such as February 30 gets this far and raises in
    // the date routine.
    entry.LastModified = MakeDate(ExpandTwoDigitYear(TextToIntDef(year, 0)), month, int(day));

    const std::string time = NextWord(rest);
    if (!LooksLikeClockTime(time, ":"))
        return false;
    // The time is added to the date set above, so the date must be assigned first.
    entry.LastModified += ParseClockTime(time);

    while (HasMoreWords(rest))
        if (!entry.AttributeSet.AddLetters(NextWord(rest)))
            return false;
    return true;
}

} // namespace vekftp
