#include "listing/parsers/IdFTPListParseEPLF.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

bool TIdFTPLPEPLF::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const std::string& line = lines[0];
    return line.size() >= 3 && line[0] == '+' && line.find('\t') != std::string::npos;
}

bool TIdFTPLPEPLF::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdAEPLFFTPListItem&>(item);
    const std::string_view line = item.RawLine.view();

    TStringList facts;
    std::string name;
    SplitFactsAndName(line.empty() ? line : line.substr(1), facts, ",", "\t", name);
    entry.SetFileName(name);
    // Only the facts say what is known: a line without "s" or "m" has no size or date.
    entry.HasSize = false;
    entry.HasLastModified = false;

    for (const auto& fact : facts) {
        const std::string& text = fact.Text;
        if (text.empty())
            continue;
        const std::string_view value = std::string_view(text).substr(1);
        if (text == "/") {
            entry.ItemKind = ikDirectory;
        } else if (text[0] == 's') {
            ReadSizeOrNone(entry, TrimText(value));
        } else if (text[0] == 'm') {
            // A time outside the years 1 to 9999 is no date at all.
            const TDateTime utc = UnixTimeToUtc(value);
            int year, month, day;
            SplitDate(utc, year, month, day);
            entry.HasLastModified = year != 0;
            entry.LastModifiedUtc = year != 0 ? utc : 0;
            entry.LastModified = year != 0 ? UnixTimeToLocal(value) : 0;
        } else if (text[0] == 'i') {
            entry.IdentifierFact = value;
        }
    }
    return true;
}

} // namespace vekftp
