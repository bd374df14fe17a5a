#include "listing/parsers/IdFTPListParseWinQVTNET.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// The width of the name column and the blank behind it.
constexpr std::size_t NameColumns = 13;

// The character at the 1-based column, NUL past the end.
char At(std::string_view line, std::size_t column)
{
    return column <= line.size() ? line[column - 1] : '\0';
}

} // namespace

TIdFTPListItem* TIdFTPLPWinQVNet::CreateItem(TIdFTPListItems& items) const
{
    return items.Add<TIdWinQVNetFTPListItem>();
}

std::string_view TIdFTPLPWinQVNet::FormatName() const
{
    return "WinQVT/NET";
}

bool TIdFTPLPWinQVNet::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const std::string_view line = lines[0];
    return At(line, 38) == '-' && At(line, 41) == '-' && At(line, 49) == ':' && !LacksDateTimeAtColumn36(line);
}

bool TIdFTPLPWinQVNet::FillItem(TIdFTPListItem& item, std::string_view) const
{
    const std::string_view line = item.RawLine.view();
    // A name without an extension keeps the blanks that pad its column; they are not part of it.
    item.SetFileName(TrimTextRight(QvtNetFileName(line)));
    if (line.substr(0, NameColumns).find('/') != std::string_view::npos)
        item.ItemKind = ikDirectory;

    std::string rest = TrimTextLeft(line.size() > NameColumns ? line.substr(NameColumns) : std::string_view());
    item.Size = TextToInt64Def(CutToken(rest, " "), 0);
    rest = TrimTextLeft(rest);
    item.LastModified = ParseMonthDayYear(CutToken(rest, " "));
    item.LastModified += ParseClockTime(TrimText(rest));
    return true;
}

} // namespace vekftp
