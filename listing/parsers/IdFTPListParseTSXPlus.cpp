/*
 * Reads listings in which one line can hold several files, each as name, extension and block
 * count. FillItem gives FillGroupsOfLine the line's entry, its collection and FillGroup, which
 * reads one group and returns the text left for the next. A listing is recognised by its summary
 * line alone.
 */
#include "listing/parsers/IdFTPListParseTSXPlus.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// Fills the entry from the group at the start of text and returns the text after the group, its
// trailing blanks removed, for the next entry of the line.
std::string FillGroup(TIdFTPListItem& item, std::string text)
{
    text = TrimTextLeft(text);
    const std::string base = CutToken(text, ".");
    item.SetFileName(base);

    const std::string extension = CutWord(text);
    // "games.dsk 20 note.txt 3" gives the folder "games", without its extension, and returns
    // "note.txt 3".
    if (extension == "dsk") {
        item.ItemKind = ikDirectory;
    } else {
        item.ItemKind = ikFile;
        item.SetFileName(base + "." + extension);
    }

    const std::int32_t blocks = TextToIntDef(NextWord(text), 0);
    if (auto* entry = dynamic_cast<TIdTSXPlusFTPListItem*>(&item))
        entry->BlockCount = blocks;
    return TrimTextRight(text);
}

} // namespace

bool TIdFTPLPTSXPlus::IsHeadingLine(std::string_view) const
{
    return false;
}

bool TIdFTPLPTSXPlus::IsSummaryLine(std::string_view line) const
{
    const std::size_t open = line.find('[');
    if (open == std::string_view::npos || open + 1 >= line.size())
        return false;
    if (TrimTextRight(line.substr(0, open)) != "Directory")
        return false;
    const std::size_t close = line.find(']', open + 1);
    if (close == std::string_view::npos)
        return false;
    const std::string after = TrimTextLeft(line.substr(close + 1));
    if (!after.starts_with('/'))
        return false;
    // The view looks into after, which has to outlive it. "Block" also matches "Blocks".
    const std::string_view counts = std::string_view(after).substr(1);
    return counts.find("Files") != std::string_view::npos && counts.find("Block") != std::string_view::npos;
}

bool TIdFTPLPTSXPlus::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    // The index is tested before it is lowered, so an empty listing skips the loop and the
    // unsigned value does not wrap inside the body.
    for (std::size_t i = lines.Count(); i-- > 0;)
        if (!lines[i].empty() && IsSummaryLine(lines[i]))
            return true;
    return false;
}

bool TIdFTPLPTSXPlus::FillItem(TIdFTPListItem& item, std::string_view) const
{
    // An entry of another class still gets its name and kind, but has no collection to pass on and
    // no block count.
    auto* entry = dynamic_cast<TIdTSXPlusFTPListItem*>(&item);
    FillGroupsOfLine(*this, item, entry ? entry->Collection : nullptr, TFurtherEntryRawLine::GroupBefore, FillGroup);
    return true;
}

} // namespace vekftp
