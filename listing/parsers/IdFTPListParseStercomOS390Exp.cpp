/*
 * Recognition looks at fixed columns of the first line, while FillItem splits a line at blanks and
 * picks fields by number.
 */
#include "listing/parsers/IdFTPListParseStercomOS390Exp.h"

#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

bool TIdFTPLPSterCommExpOS390::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const std::string_view line = lines[0];
    const std::string_view kind = LineColumns(line, 2, 3), level = LineColumns(line, 4, 5);
    // The blank after each character is part of the test: "-D 2 " passes, "-D 12" does not.
    return (kind == "D " || kind == "F ") && (level == "0 " || level == "1 " || level == "2 ");
}

bool TIdFTPLPSterCommExpOS390::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdSterCommExpOS390FTPListItem&>(item);
    TStringList columns;
    BreakIntoFields(item.RawLine.view(), columns, " ");
    const std::size_t n = columns.Count();
    // Each field has its own count test, so a short line fills only what it has; "-" leaves the
    // format unset.
    if (n >= 4 && columns[3] != "-")
        entry.RecordFormat = columns[3];
    if (n >= 5)
        entry.RecordLength = static_cast<std::int32_t>(TextToInt64Def(columns[4], 0));
    if (n >= 6)
        entry.BlockLength = static_cast<std::int32_t>(TextToInt64Def(columns[5], 0));
    if (n >= 7)
        entry.SetFileName(columns[6]);
    return true;
}

} // namespace vekftp
