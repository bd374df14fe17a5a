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

bool TIdFTPLPAS400::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    TStringList fields;
    BreakIntoFields(lines[0], fields);
    // The type word after size, date and time; or, in a listing of members, straight after the
    // owner, the object's name behind it.
    if (fields.Count() == 3)
        return FieldAt(fields, 2).starts_with('*');
    const std::string_view type = FieldAt(fields, 5);
    return fields.Count() >= 5 && (type.starts_with('*') || type == "DIR");
}

bool TIdFTPLPAS400::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdAS400FTPListItem&>(item);
    std::string work(item.RawLine.view());

    entry.FileOwner = CutWordAndBlanks(work);

    // Objects without a size or a date (members, libraries) say so.
    entry.HasSize = false;
    entry.HasLastModified = false;
    // The whole number up to the next blank: a size of ten digits and more (a gigabyte) must not
    // spill into the date.
    if (StartsWithDigit(work)) {
        entry.Size = TextToInt64Def(CutWordAndBlanks(work), 0);
        entry.HasSize = true;
    }

    if (StartsWithDigit(work)) {
        const std::string date = TakeDateOrTime(work);
        const std::string time = TakeDateOrTime(work);
        if (!date.empty())
            ReadModifiedOrNone(entry, [&] {
                return ParseNumericDateGuessingOrder(date) + (time.empty() ? TDateTime(0) : ParseClockTime(time));
            });
    }

    work = TrimText(work);
    const std::string type = TakeField(work, 11, " ");
    if (UpperCaseAscii(type).starts_with("*FILE") || type == "DIR" || type == "*DIR")
        entry.ItemKind = ikDirectory;

    std::string name = TrimTextLeft(work);
    // A folder's path may end in "/", which is no part of its name.
    if (name.size() > 1 && name.back() == '/') {
        entry.ItemKind = ikDirectory;
        name.pop_back();
    }
    entry.SetFileName(name);
    if (entry.FileName().empty()) {
        entry.SetFileName(entry.FileOwner.view());
        entry.FileOwner = CompactText();
    }
    entry.LocalName = LowerCaseAscii(LastPathComponent(entry.FileName().view(), "/"));
    return true;
}

} // namespace vekftp
