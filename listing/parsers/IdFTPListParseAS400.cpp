#include "listing/parsers/IdFTPListParseAS400.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

bool StartsWithDigit(std::string_view text)
{
    return !text.empty() && IsDigitChar(text.front());
}

// Eight characters, completed up to the next blank when the text goes on without one: a date with
// a four-digit year, or a time behind the blank that follows the date.
std::string TakeDateOrTime(std::string& work)
{
    std::string text = TrimText(TakePrefix(work, 8));
    if (!work.empty() && work.front() != ' ')
        text += CutWord(work);
    return text;
}

} // namespace

TIdFTPListItem* TIdFTPLPAS400::CreateItem(TIdFTPListItems& items) const
{
    return items.Add<TIdAS400FTPListItem>();
}

std::string_view TIdFTPLPAS400::FormatName() const
{
    return "AS400";
}

bool TIdFTPLPAS400::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    TStringList fields;
    BreakIntoFields(lines[0], fields);
    const std::string_view type = FieldAt(fields, 5);
    return fields.Count() >= 5 && (type.front() == '*' || type == "DIR");
}

bool TIdFTPLPAS400::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdAS400FTPListItem&>(item);
    std::string work(item.RawLine.view());

    entry.FileOwner = CutWordAndBlanks(work);

    // The whole number up to the next blank: a size of ten digits and more (a gigabyte) must not
    // spill into the date.
    if (StartsWithDigit(work)) {
        entry.Size = TextToInt64Def(CutWordAndBlanks(work), 0);
    }

    if (StartsWithDigit(work)) {
        const std::string date = TakeDateOrTime(work);
        if (!date.empty())
            entry.LastModified = ParseNumericDateGuessingOrder(date);
        const std::string time = TakeDateOrTime(work);
        if (!time.empty())
            entry.LastModified += ParseClockTime(time);
    }

    work = TrimText(work);
    const std::string type = TakeField(work, 11, " ");
    if (UpperCaseAscii(type).starts_with("*FILE") || type == "DIR")
        entry.ItemKind = ikDirectory;

    entry.SetFileName(TrimTextLeft(work));
    if (entry.FileName().empty()) {
        entry.SetFileName(entry.FileOwner.view());
        entry.FileOwner = CompactText();
    }
    entry.LocalName = LowerCaseAscii(LastPathComponent(entry.FileName().view(), "/"));
    return true;
}

} // namespace vekftp
