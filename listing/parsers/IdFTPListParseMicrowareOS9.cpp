#include "listing/parsers/IdFTPListParseMicrowareOS9.h"

#include <algorithm>
#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

bool TIdFTPLPMicrowareOS9::IsHeadingLine(std::string_view line) const
{
    TStringList words;
    BreakIntoFields(line, words, " ");
    const std::size_t n = words.Count();
    if (n <= 2)
        return false;
    if (words[0] == "Directory" && words[1] == "of" && CountDelimiters(":", words[n - 1]) == 2)
        return true;
    return n == 7 && words[0] == "Owner" && words[1] == "Last" && words[2] == "modified" && words[3] == "Attributes" &&
           words[4] == "Sector" && words[5] == "Bytecount" && words[6] == "Name";
}

bool TIdFTPLPMicrowareOS9::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto* entry = dynamic_cast<TIdMicrowareOS9FTPListItem*>(&item);
    std::string text = TrimTextLeft(item.RawLine.view());

    const std::string owner = CutWord(text);
    if (entry)
        entry->FileOwner = owner;
    item.LastModified = ParseYearMonthDay(NextWord(text));
    // The clock time as four digits, hours then minutes (0945); a word of another shape adds nothing.
    const std::string clock = NextWord(text);
    std::int64_t hhmm;
    TDateTime time;
    if (clock.size() == 4 && PlainColumnDigits(clock, 4, hhmm) &&
        TryMakeTime(int(hhmm / 100), int(hhmm % 100), 0, 0, time))
        item.LastModified += time;

    const std::string attributes = NextWord(text);
    item.ItemKind = attributes.starts_with('d') ? ikDirectory : ikFile;
    item.PermissionText = attributes;
    if (entry) {
        const std::string_view a = attributes;
        entry->ModeFlags = a.substr(0, 2);
        entry->PublicAccess = a.substr(std::min<std::size_t>(2, a.size()), 3);
        entry->OwnerAccess = a.substr(std::min<std::size_t>(5, a.size()), 3);
    }

    // The sector stands right-aligned under its title, so blanks may precede it as they precede
    // every other column.
    const std::string sector = NextWord(text);
    if (entry)
        entry->StartSector = static_cast<std::int32_t>(static_cast<std::uint32_t>(TextToInt64Def("$" + sector, 0)));
    item.Size = TextToInt64Def(NextWord(text), 0);
    // The name is what follows the one blank after the byte count, further blanks included.
    item.SetFileName(text);
    return true;
}

} // namespace vekftp
