#include "listing/parsers/IdFTPListParseWinQVTNET.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// The width of the name column and the blank behind it.
constexpr std::size_t NameColumns = 13;

} // namespace

bool TIdFTPLPWinQVNet::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const std::string_view line = lines[0];
    // The name starts the line; an OS/2 line with a four-digit year has its date in the same
    // columns, but blanks in front of its size.
    return LineColumnAt(line, 1) != ' ' && LineColumnAt(line, 38) == '-' && LineColumnAt(line, 41) == '-' &&
           LineColumnAt(line, 49) == ':' && !LacksDateTimeAtColumn36(line);
}

bool TIdFTPLPWinQVNet::FillItem(TIdFTPListItem& item, std::string_view) const
{
    const std::string_view line = item.RawLine.view();
    // A name without an extension keeps the blanks that pad its column; they are not part of it.
    item.SetFileName(TrimTextRight(QvtNetFileName(line)));
    if (line.substr(0, NameColumns).find('/') != std::string_view::npos)
        item.ItemKind = ikDirectory;

    std::string rest(LineColumnsFrom(line, NameColumns + 1));
    item.Size = TextToInt64Def(NextWord(rest), 0);
    const std::string date = NextWord(rest);
    ReadModifiedOrNone(item, [&] { return ParseMonthDayYear(date) + ParseClockTime(TrimText(rest)); });
    return true;
}

} // namespace vekftp
