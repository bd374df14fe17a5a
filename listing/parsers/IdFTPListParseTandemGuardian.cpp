/*
 * Turns a Tandem Guardian listing line into an entry by cutting columns off the front of one
 * working copy. The title line is matched word by word, and dates go through a helper that reads
 * day, month name and year.
 */
#include "listing/parsers/IdFTPListParseTandemGuardian.h"

#include <iterator>
#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// DD-Mon-YY; a missing day counts as 1 and a missing year as 1989.
TDateTime ParseGuardianDate(std::string date)
{
    const int day = TextToIntDef(CutToken(date, "-"), 1);
    // An unknown month name gives 0, which makes no date, so the entry's modification time stays
    // unknown.
    const int month = MonthFromName(CutToken(date, "-"));
    const int year = ExpandTwoDigitYear(TextToIntDef(TrimTextLeft(date), 1989));
    return MakeDate(year, month, day);
}

} // namespace

bool TIdFTPLPTandemGuardian::IsHeadingLine(std::string_view line) const
{
    static const char* const Titles[] = {"File", "Code", "EOF", "Last", "Modification", "Owner", "RWEP"};
    TStringList columns;
    BreakIntoFields(TrimText(line), columns, " ");
    // "Last Modification" splits into two fields, hence seven; equal counts also keep the loop's
    // index within both lists.
    if (columns.Count() != std::size(Titles))
        return false;
    for (std::size_t i = 0; i < columns.Count(); ++i)
        if (columns[i] != Titles[i])
            return false;
    return true;
}

bool TIdFTPLPTandemGuardian::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdTandemGuardianFTPListItem&>(item);
    // Each cut shortens this copy, so the statements below must follow column order.
    std::string rest = TrimText(item.RawLine.view());

    entry.ItemKind = ikFile;
    entry.SetFileName(CutWordAndBlanks(rest));
    entry.FileCode = TextToIntDef(CutWordAndBlanks(rest), 0);
    entry.Size = TextToInt64Def(CutWordAndBlanks(rest), 0);
    // Both words are cut before conversion, so an impossible date cannot shift the columns after
    // it.
    const std::string date = CutWordAndBlanks(rest);
    const std::string time = CutWordAndBlanks(rest);
    ReadModifiedOrNone(entry, [&] { return ParseGuardianDate(date) + ParseClockTime(time); });

    // GROUP,OWNER; a blank may follow the comma.
    entry.FileGroup = CutToken(rest, ",");
    rest = TrimTextLeft(rest);
    entry.FileOwner = CutWordAndBlanks(rest);

    const std::string security = StripDoubleQuotes(rest);
    entry.SecurityText = security;
    entry.PermissionText = "\"" + security + "\"";
    return true;
}

} // namespace vekftp
