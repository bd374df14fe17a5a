/*
 * Reads a listing framed by a heading and a closing line. The two line tests pick out that frame,
 * and FillItem takes an entry apart from the left, each cut shortening the text for the next.
 */
#include "listing/parsers/IdFTPListParseVxWorks.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

bool TIdFTPLPVxWorks::IsHeadingLine(std::string_view line) const
{
    TStringList words;
    BreakIntoFields(TrimText(line), words, " ");
    return words.Count() >= 4 && words[0] == "size" && words[1] == "date" && words[2] == "time" && words[3] == "name";
}

bool TIdFTPLPVxWorks::IsSummaryLine(std::string_view line) const
{
    return line.starts_with("value");
}

bool TIdFTPLPVxWorks::FillItem(TIdFTPListItem& item, std::string_view) const
{
    std::string text = TrimText(item.RawLine.view());
    item.Size = TextToInt64Def(CutWord(text), 0);
    item.LastModified = ParseMonthOrNameDayYear(NextWord(text), "-", false);
    item.LastModified += ParseClockTime(NextWord(text));
    // What remains is the name and perhaps the mark: " SUBDIR <DIR>" loses its last 5 characters
    // and is trimmed to "SUBDIR".
    if (text.ends_with("<DIR>")) {
        item.ItemKind = ikDirectory;
        text.erase(text.size() - 5);
    }
    item.SetFileName(TrimText(text));
    return true;
}

} // namespace vekftp
