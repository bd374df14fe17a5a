/*
 * Claims a listing by its closing line and reads an entry word by word from the left. A line may
 * stop after the size or the date; the item then keeps what was read so far.
 */
#include "listing/parsers/IdFTPListParseNCSAForDOS.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

bool TIdFTPLPNCSAforDOS::IsHeadingLine(std::string_view) const
{
    return false;
}

bool TIdFTPLPNCSAforDOS::IsSummaryLine(std::string_view line) const
{
    TStringList fields;
    // Dashes may touch the words: "----500 Bytes Available" splits into 500, Bytes and Available.
    BreakIntoFields(TrimText(ReplaceAll(line, "-", " ")), fields, " ");
    const std::size_t n = fields.Count();
    return n >= 2 && fields[n - 2] == "Bytes" && fields[n - 1] == "Available";
}

bool TIdFTPLPNCSAforDOS::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    // The empty test must come first, as Count() - 1 would wrap round for no lines.
    return !lines.Empty() && IsSummaryLine(lines[lines.Count() - 1]);
}

bool TIdFTPLPNCSAforDOS::FillItem(TIdFTPListItem& item, std::string_view) const
{
    std::string text(item.RawLine.view());
    item.SetFileName(CutWord(text));

    const std::string size = NextTrimmedWord(text);
    if (size == "<DIR>") {
        item.ItemKind = ikDirectory;
        item.HasSize = false;
    } else {
        item.ItemKind = ikFile;
        item.Size = TextToInt64Def(size, 0);
    }
    if (text.empty())
        return true;

    const std::string date = NextTrimmedWord(text);
    if (date.empty())
        return true;
    item.LastModified = ParseMonthDayYear(date);

    const std::string time = NextTrimmedWord(text);
    // Added to the date set above as a fraction of a day: 12:00 adds 0.5.
    if (!time.empty())
        item.LastModified += ParseClockTime(time);
    return true;
}

} // namespace vekftp
