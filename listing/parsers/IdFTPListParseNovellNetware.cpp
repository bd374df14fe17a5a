#include "listing/parsers/IdFTPListParseNovellNetware.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

bool LooksLikeNetwareLine(std::string_view line)
{
    if (line.empty() || std::string_view("dD- ").find(line[0]) == std::string_view::npos)
        return false;
    const std::string rights = TextBetweenBrackets(line);
    // Print Services lines have the same head; their parsers come first and take them.
    return rights.size() == 8 && IsNovellRightsText(rights) && !LooksLikePrintServicesLine(line);
}

// Hour and minute of a clock time "h:m[:s]"; the seconds are not read.
void ReadClock(std::string_view text, int& hour, int& minute, int defaultHour, int defaultMinute)
{
    std::string rest(text);
    hour = TextToIntDef(CutToken(rest, ":"), defaultHour);
    minute = TextToIntDef(CutToken(rest, ":"), defaultMinute);
}

} // namespace

bool TIdFTPLPNovellNetware::RecognizesWith(const TStringList& lines, bool (*looksLikeEntry)(std::string_view))
{
    if (lines.Empty())
        return false;
    if (IsTotalCountLine(lines[0]))
        return lines.Count() > 1 && looksLikeEntry(lines[1]);
    return looksLikeEntry(lines[0]);
}

bool TIdFTPLPNovellNetware::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    return RecognizesWith(lines, LooksLikeNetwareLine);
}

bool TIdFTPLPNovellNetware::LoadListing(const TStringList& lines, TIdFTPListItems& items) const
{
    bool first = true;
    for (const auto& line : lines) {
        const bool skip = first && IsTotalCountLine(line.Text);
        first = false;
        if (!skip && !line.Text.empty())
            AddEntry(line.Text, items, {});
    }
    return true;
}

bool TIdFTPLPNovellNetware::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdNovellBaseFTPListItem&>(item);
    const std::string_view line = item.RawLine.view();

    // Missing date and time parts default to now.
    int year, month, day, hour, minute, second, millisecond;
    const TDateTime now = CurrentDateTime();
    SplitDate(now, year, month, day);
    SplitTime(now, hour, minute, second, millisecond);

    entry.ItemKind = !line.empty() && UpCaseAscii(line[0]) == 'D' ? ikDirectory : ikFile;
    entry.Rights = TextBetweenBrackets(line);
    entry.PermissionText = "[" + std::string(entry.Rights.view()) + "]";

    // Owner, size, month, day, year or time (a year may have a time after it), and the name;
    // without those a line names nothing.
    if (TextPos("] ", line) == 0)
        return false;
    std::string rest(line);
    CutToken(rest, "] ");
    if (rest.empty())
        return false;
    // A further blank after the rights drops the word behind it.
    if (rest[0] == ' ') {
        rest.erase(0, 1);
        CutWord(rest);
    }

    TStringList fields;
    BreakIntoFields(rest, fields, " ");
    if (fields.Count() < 5)
        return false;

    entry.FileOwner = fields[0];
    entry.Size = TextToInt64Def(fields[1], 0);
    if (const int listedMonth = MonthFromName(fields[2]))
        month = listedMonth;
    day = TextToIntDef(fields[3], day);

    std::size_t nameField = 5;
    if (fields[4].find(':') != std::string::npos) {
        year = YearForUndatedEntry(day, month);
        ReadClock(fields[4], hour, minute, hour, minute);
    } else {
        year = ExpandTwoDigitYear(TextToIntDef(fields[4], year));
        hour = 0;
        minute = 0;
        if (fields.Count() > 5 && fields[5].find(':') != std::string::npos) {
            ReadClock(fields[5], hour, minute, 0, 0);
            nameField = 6;
        }
    }
    // A day the month does not have, or a time past 23:59, leaves the entry without a date.
    ReadModifiedOrNone(entry, [&] { return MakeDate(year, month, day) + MakeTime(hour, minute, 0, 0); });

    // The name as the server has it, runs of blanks inside it kept.
    const std::string_view name = nameField < fields.Count()
                                      ? std::string_view(rest).substr(std::size_t(fields.Objects(nameField)) - 1)
                                      : std::string_view();
    entry.SetFileName(name);
    entry.LocalName = name;
    return !name.empty();
}

} // namespace vekftp
