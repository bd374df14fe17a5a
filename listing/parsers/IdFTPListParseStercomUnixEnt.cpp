#include "listing/parsers/IdFTPListParseStercomUnixEnt.h"

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

bool InRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

// The leading blanks removed, then the text before the next blank, taken with one blank.
std::string NextColumn(std::string& rest)
{
    rest = TrimTextLeft(rest);
    return CutToken(rest, " ");
}

// The text from the stamp on: a "+" before it is passed over, whether or not blanks stand before
// or after it.
std::string FromStamp(std::string rest)
{
    TIdFTPLPSterCommEntUxNS::StripLeadingPlus(rest);
    rest = TrimTextLeft(rest);
    TIdFTPLPSterCommEntUxNS::StripLeadingPlus(rest);
    return TrimTextLeft(rest);
}

bool StartsWithDigit(std::string_view text)
{
    return !text.empty() && IsDigitChar(text[0]);
}

} // namespace

bool IsFlagsAndProtocolWord(std::string_view word)
{
    return word.size() == 13 && IsSterCommFlagsField(word.substr(0, 10)) && IsSterCommProtocolField(word.substr(10));
}

bool LooksLikeSterCommStamp(std::string_view text)
{
    std::string time(text);
    const std::string date = CutToken(time, "-");
    return InRange(TextToIntDef(LineColumns(date, 3, 4), 0), 1, 12) &&
           InRange(TextToIntDef(LineColumns(date, 5, 6), 0), 1, 31) &&
           InRange(TextToIntDef(LineColumns(time, 1, 2), 0), 0, 23) &&
           InRange(TextToIntDef(LineColumns(time, 3, 4), 0), 0, 59);
}

// ---- plain form ----

bool TIdFTPLPSterCommEntUx::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    std::string rest = lines[0];
    if (!IsFlagsAndProtocolWord(CutToken(rest, " ")))
        return false;
    return IsSterCommProtocolField(CutToken(rest, " "));
}

bool TIdFTPLPSterCommEntUx::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdSterCommEntUxFTPListItem&>(item);
    std::string rest(item.RawLine.view());

    entry.FlagsAndProtocol = NextColumn(rest);
    entry.ProtocolCode = NextColumn(rest);
    entry.FileOwner = CutToken(rest, " ");

    // The columns up to the month: the last of them is the size. The month is the month name that
    // a day follows, however many blanks stand between them, so that a group column before the
    // size is not taken for the month.
    std::string monthName;
    for (;;) {
        rest = TrimTextLeft(rest);
        if (rest.empty()) {
            entry.HasLastModified = false; // the line ends before its date
            return true;
        }
        const std::string word = CutToken(rest, " ");
        if (MonthFromName(word) != 0 && StartsWithDigit(TrimTextLeft(rest))) {
            monthName = word;
            break;
        }
        entry.Size = TextToInt64Def(word, 0);
    }
    const int month = MonthFromName(monthName);

    int thisYear, thisMonth, today;
    SplitDate(CurrentDateTime(), thisYear, thisMonth, today);
    const int day = TextToIntDef(NextColumn(rest), today);

    std::string yearOrTime = NextColumn(rest);
    int year, hour = 0, minute = 0;
    if (TextPos(":", yearOrTime) > 0) {
        year = YearForUndatedEntry(day, month);
        hour = TextToIntDef(CutToken(yearOrTime, ":"), 0);
        minute = TextToIntDef(CutToken(yearOrTime, ":"), 0);
    } else {
        year = ExpandTwoDigitYear(TextToIntDef(yearOrTime, thisYear));
    }

    entry.SetFileName(rest);
    // A day the month does not have, or a time past 23:59, leaves the entry without a date.
    ReadModifiedOrNone(entry, [&] { return MakeDate(year, month, day) + MakeTime(hour, minute, 0, 0); });
    return true;
}

// ---- dollar form ----

void TIdFTPLPSterCommEntUxNS::StripLeadingPlus(std::string& text)
{
    if (!text.empty() && text[0] == '+')
        text.erase(0, 1);
}

bool TIdFTPLPSterCommEntUxNS::IsSummaryLine(std::string_view line) const
{
    return TextPos("Total Number of ", line) > 0 && TextPos(" batch", line) > 0 && TextPos("listed:", line) > 0;
}

bool TIdFTPLPSterCommEntUxNS::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const std::string& line = lines[0];
    if (IsSummaryLine(line))
        return true;
    const std::size_t closing = TextPos(">", line);
    if (closing == 0)
        return false;
    std::string rest = FromStamp(line.substr(closing));
    if (!LooksLikeSterCommStamp(CutToken(rest, " ")))
        return false;
    // Protocol and mode in the last seven characters, the flags before them.
    const std::string codes = RightChars(rest, 7);
    if (!IsSterCommProtocolField(LineColumns(codes, 1, 3)) || !IsSterCommModeField(LineColumns(codes, 5, 7)))
        return false;
    return IsSterCommFlagsField(std::string_view(rest).substr(0, rest.size() - codes.size()));
}

bool TIdFTPLPSterCommEntUxNS::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdSterCommEntUxNSFTPListItem&>(item);
    std::string rest(item.RawLine.view());

    entry.FileOwner = CutToken(rest, " ");
    NextColumn(rest);
    entry.Size = TextToInt64Def(NextColumn(rest), 0);

    CutToken(rest, "<");
    entry.SetFileName(CutToken(rest, ">"));

    rest = FromStamp(rest);
    const std::string_view stamp = LineColumns(rest, 1, 11);
    const int year = ExpandTwoDigitYear(TextToIntDef(LineColumns(stamp, 1, 2), 0));
    const int month = TextToIntDef(LineColumns(stamp, 3, 4), 0);
    const int day = TextToIntDef(LineColumns(stamp, 5, 6), 0);
    std::string time(stamp);
    CutToken(time, "-");
    const int hour = TextToIntDef(LineColumns(time, 1, 2), 0);
    const int minute = TextToIntDef(LineColumns(time, 3, 4), 0);
    ReadModifiedOrNone(entry, [&] { return MakeDate(year, month, day) + MakeTime(hour, minute, 0, 0); });
    return true;
}

// ---- ROOT form ----

bool TIdFTPLPSterCommEntUxRoot::IsSummaryLine(std::string_view line) const
{
    return line.starts_with("Total number of Mailboxes = ");
}

bool TIdFTPLPSterCommEntUxRoot::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const std::string_view line = lines[0];
    if (IsSummaryLine(line))
        return true;
    // 'b' a blank, 'x' anything but a blank, for positions 1 to 26 after the "d" at 1.
    static constexpr std::string_view Mask = "dbbbxbbbxbbbxbbxbbxbbxbbxb";
    if (line.size() < Mask.size() || line[0] != 'd')
        return false;
    for (std::size_t i = 1; i < Mask.size(); ++i)
        if ((Mask[i] == 'b') != (line[i] == ' '))
            return false;
    return true;
}

bool TIdFTPLPSterCommEntUxRoot::FillItem(TIdFTPListItem& item, std::string_view) const
{
    item.SetFileName(LineColumnsFrom(item.RawLine.view(), 27));
    item.ItemKind = ikDirectory;
    return true;
}

} // namespace vekftp
