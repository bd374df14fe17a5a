/*
 * Recognises the title line and turns an entry line into fields. FillItem eats the line from the
 * left, one word per column, so its cuts must stay in column order, even the one whose word is
 * dropped. The date helper runs only inside the guarded date step.
 */
#include "listing/parsers/IdFTPListParseMusic.h"

#include <iterator>
#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// DDMonYY; a missing day counts as 1.
TDateTime ParseMusicDate(std::string_view date)
{
    // Positions count from 1, both ends included: "05Mar98" gives day 5, month 3 and year text 98,
    // which is then expanded.
    const int day = TextToIntDef(LineColumns(date, 1, 2), 1);
    const int month = MonthFromName(LineColumns(date, 3, 5));
    const int year = ExpandTwoDigitYear(TextToIntDef(LineColumnsFrom(date, 6), 0));
    return MakeDate(year, month, day);
}

} // namespace

bool TIdFTPLPMusic::IsHeadingLine(std::string_view line) const
{
    static const char* const Titles[] = {"File", "name", "RlenRf", "Size", "Read", "Write", "By", "Attrbs", "#Recs"};
    TStringList columns;
    BreakIntoFields(line, columns, " ");
    if (columns.Count() < 8)
        return false;
    // The last two titles may run together into one eighth word; the seven before it are then not
    // compared.
    if (columns[7] == "Attrbs#Recs")
        return true;
    if (columns.Count() < std::size(Titles))
        return false;
    for (std::size_t i = 0; i < std::size(Titles); ++i)
        if (columns[i] != Titles[i])
            return false;
    return true;
}

bool TIdFTPLPMusic::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdMusicFTPListItem&>(item);
    std::string rest(item.RawLine.view());

    std::string name = CutWordAndBlanks(rest);
    entry.ItemKind = ikFile;
    if (!name.empty() && name.back() == '\\') {
        entry.ItemKind = ikDirectory;
        name.pop_back();
    }
    entry.SetFileName(name);

    const std::string record = CutWordAndBlanks(rest);
    entry.RecordFormat = StripAngleBrackets(SkipLeadingNumber(record));
    entry.RecordLength = LeadingNumber(record, true);
    if (entry.RecordFormat == "DIR")
        entry.ItemKind = ikDirectory;

    // Widened before the multiplication, since 2097152 kilobytes already make 2^31 bytes, one more
    // than a 32-bit int holds.
    entry.Size = std::int64_t(LeadingNumber(CutWordAndBlanks(rest), true)) * 1024;
    CutWordAndBlanks(rest); // the read date
    const std::string date = CutWordAndBlanks(rest);
    const std::string time = CutWordAndBlanks(rest);
    // Both words are cut before the conversion, so a date that fails still leaves the rest at the
    // writer.
    ReadModifiedOrNone(entry, [&] { return ParseMusicDate(date) + ParseClockTime(time); });
    entry.FileOwner = CutWordAndBlanks(rest);

    // Attributes, when present, stand before the record count; blanks behind the count are no
    // attributes column.
    rest = TrimTextRight(rest);
    if (rest.find(' ') != std::string::npos)
        CutWordAndBlanks(rest);
    entry.RecordCount = TextToIntDef(rest, 0);
    return true;
}

} // namespace vekftp
