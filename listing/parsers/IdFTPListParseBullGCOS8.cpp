/*
 * Recognises and reads fixed-column lines, counted from 1, that carry permissions, size, date,
 * time, owner and name. Recognition tests the type, the three triplets and the end of the size
 * column on the first line only. Filling cuts the same columns again and tolerates blank or
 * unreadable fields instead of refusing the line.
 */
#include "listing/parsers/IdFTPListParseBullGCOS8.h"

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// Three permission letters at first to first + 2, a blank behind them.
bool IsTriplet(std::string_view line, std::size_t first)
{
    // The end of the line reads as NUL here and fails the triplet, as does any letter outside the
    // set.
    for (std::size_t p = first; p < first + 3; ++p) {
        const char c = LineColumnAt(line, p);
        if (c == '\0' || std::string_view("tsrwx-").find(c) == std::string_view::npos)
            return false;
    }
    return LineColumnAt(line, first + 3) == ' ';
}

} // namespace

bool TIdFTPLPGOS8::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const std::string_view line = lines[0];
    const char type = LineColumnAt(line, 1);
    // The name starts at column 60, so a shorter line has none. The size is right-aligned: its
    // last digit must stand in column 25.
    return line.size() >= 60 && (type == 'd' || type == '-') && LineColumnAt(line, 2) == ' ' && IsTriplet(line, 3) &&
           IsTriplet(line, 7) && IsTriplet(line, 11) && IsDigitChar(LineColumnAt(line, 25)) &&
           LineColumnAt(line, 26) == ' ';
}

bool TIdFTPLPGOS8::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdFTPLPGOS8ListItem&>(item);
    const std::string_view line = item.RawLine.view();
    // An empty line still counts as read and leaves the item as it was created.
    if (line.empty())
        return true;

    entry.ItemKind = LineColumnAt(line, 1) == 'd' ? ikDirectory : ikFile;
    entry.SetFileName(LineColumnsFrom(line, 60));
    entry.UserAccess = LineColumns(line, 3, 5);
    entry.GroupAccess = LineColumns(line, 7, 9);
    entry.OtherAccess = LineColumns(line, 11, 13);
    // Keeps the type and the separating blanks, as in "- rwx r-x r--".
    entry.PermissionText = LineColumns(line, 1, 13);
    entry.Size = TextToInt64Def(TrimText(LineColumns(line, 15, 25)), 0);
    entry.FileOwner = TrimText(LineColumns(line, 46, 59));

    const std::string date = TrimText(LineColumns(line, 27, 34));
    if (date.empty()) {
        entry.HasLastModified = false; // a blank date area gives no date
        return true;
    }
    // Trimmed, so that an hour written " 9" does not make the blank the separator.
    const std::string time = TrimText(LineColumns(line, 36, 43));
    // Date and time are read as one value, so an impossible time also drops the date; a blank time
    // means midnight.
    ReadModifiedOrNone(entry, [&] { return ParseMonthDayYear(date) + (time.empty() ? 0 : ParseClockTime(time)); });
    return true;
}

} // namespace vekftp
