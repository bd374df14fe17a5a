#include "listing/parsers/IdFTPListParseOS2.h"

#include <algorithm>
#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

bool TIdFTPLPOS2::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    std::string rest = TrimTextLeft(lines[0]);
    if (!ParsesAsInteger(CutWord(rest)))
        return false;
    for (;;) {
        std::string word = NextWord(rest);
        if (word == "DIR")
            word = NextWord(rest);
        if (LooksLikeMonthDayYear(word, "-")) {
            // The time stands three columns after a date of two-digit year: a year of three or
            // four digits leaves fewer blanks (the one cut with the date and the ones left).
            const std::size_t blanks = 1 + std::min(rest.find_first_not_of(' '), rest.size());
            if (word.size() + blanks != 11)
                return false;
            return LooksLikeClockTime(NextWord(rest), ":");
        }
        // The end of the line gives an empty word, which ends the loop here.
        if (!IsAttributeText(word))
            return false;
    }
}

bool TIdFTPLPOS2::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdOS2FTPListItem&>(item);
    std::string rest = TrimTextLeft(item.RawLine.view());

    const std::string size = CutWord(rest);
    entry.Size = TextToInt64Def(size, 0);

    for (;;) {
        std::string word = NextWord(rest);
        if (size == "0" && word == "DIR") {
            entry.ItemKind = ikDirectory;
            word = NextWord(rest);
        }
        if (LooksLikeMonthDayYear(word, "-")) {
            entry.LastModified = ParseMonthDayYear(word);
            const std::string time = NextWord(rest);
            if (LooksLikeClockTime(time, ":"))
                entry.LastModified += ParseClockTime(time);
            // The second of the two blanks in front of the name.
            if (!rest.empty())
                rest.erase(0, 1);
            entry.SetFileName(rest);
            return true;
        }
        entry.AttributeSet.AddLetters(word);
        if (rest.empty())
            return false;
    }
}

} // namespace vekftp
