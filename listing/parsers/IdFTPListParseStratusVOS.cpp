/*
 * Turns a listing in sections into entries. A heading line sets the kind for the lines below it,
 * and lines ahead of the first heading count as files. LoadListing stores that kind in a new entry
 * before FillItem picks the fill by it. Folder and file lines share one column reader, which the
 * recognition tests use too, while a link is first joined from its lines and then split into date,
 * time, name and target.
 */
#include "listing/parsers/IdFTPListParseStratusVOS.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

constexpr std::int64_t BlockSize = 4096;

// The columns of a folder or file line, read as far as each has its expected shape. The line
// tests and the fills share this walk, so the two can never disagree on a line.
struct VosColumns {
    // Kept in the order of the columns, because FillColumns compares stages with "<".
    enum Stage { Nothing, Access, Blocks, Date, Time };
    Stage valid = Nothing; // the last column that has its shape
    std::string access, blocks, format, date, time, name;
    bool hasFormat = false;
};

// Stops at the first column of the wrong shape. The failing word may already stand in its field,
// so a caller has to test valid before it uses a column.
VosColumns ReadColumns(std::string_view line, bool fileLayout)
{
    VosColumns c;
    std::string text(line);
    if (!text.empty() && text[0] == ' ')
        text.erase(0, 1);

    c.access = CutWord(text);
    if (c.access.size() != 1)
        return c;
    c.valid = VosColumns::Access;

    c.blocks = NextWord(text);
    if (!ParsesAsInteger(c.blocks))
        return c;
    c.valid = VosColumns::Blocks;

    std::string word = NextWord(text);
    // A file line may have a format word before its date; a date begins with two digits.
    if (fileLayout && !ParsesAsInteger(word.substr(0, 2))) {
        // "seq" is taken as a format because "se" is no number; the word after it is then tried as
        // the date.
        c.format = word;
        c.hasFormat = true;
        word = NextWord(text);
    }
    c.date = word;
    if (!LooksLikeYearFirstDate(c.date))
        return c;
    c.valid = VosColumns::Date;

    c.time = NextWord(text);
    if (!LooksLikeClockTime(c.time, ":"))
        return c;
    c.valid = VosColumns::Time;

    c.name = TrimTextLeft(text);
    return c;
}

bool FillColumns(TIdStratusVOSFTPListItem& item, bool fileLayout)
{
    // Each column is written as soon as its stage is reached, so a False return can leave an entry
    // with access code and size but no name.
    const VosColumns c = ReadColumns(item.RawLine.view(), fileLayout);
    if (fileLayout)
        item.PermissionText = c.access;
    if (c.valid < VosColumns::Access) {
        item.AccessCode = CompactText();
        return false;
    }
    item.AccessCode = c.access;
    if (c.valid < VosColumns::Blocks)
        return false;
    item.BlockCount = TextToIntDef(c.blocks, 0);
    // Widened before the multiplication: 524288 blocks are 2147483648 bytes, one more than a
    // signed 32-bit product can hold.
    item.Size = static_cast<std::int64_t>(item.BlockCount) * BlockSize;
    item.HasSize = true;
    if (c.hasFormat)
        item.FormatWord = c.format;
    if (c.valid < VosColumns::Date)
        return false;
    item.LastModified = ParseYearMonthDay(c.date);
    if (c.valid < VosColumns::Time)
        return false;
    item.LastModified += ParseClockTime(c.time);
    item.SetFileName(c.name);
    return true;
}

} // namespace

bool TIdFTPLPStratusVOS::IsFilesHeading(std::string_view line) const
{
    // Positions count from 1 and "Files: " fills 1 to 7, so a find at 8 would mean that nothing
    // stands between the two labels.
    return line.starts_with("Files: ") && TextPos("Blocks: ", line) > 8;
}

bool TIdFTPLPStratusVOS::IsDirsHeading(std::string_view line) const
{
    return line.starts_with("Dirs: ");
}

bool TIdFTPLPStratusVOS::IsLinksHeading(std::string_view line) const
{
    return line.starts_with("Links: ");
}

// Leaves section as it was when the line is no heading, which lets the callers carry the current
// kind from line to line.
bool TIdFTPLPStratusVOS::HeadingSection(std::string_view line, TIdFTPItemKind& section) const
{
    if (IsFilesHeading(line))
        section = ikFile;
    else if (IsDirsHeading(line))
        section = ikDirectory;
    else if (IsLinksHeading(line))
        section = ikSymLink;
    else
        return false;
    return true;
}

bool TIdFTPLPStratusVOS::IsDirEntryLine(std::string_view line) const
{
    return ReadColumns(line, false).valid == VosColumns::Time;
}

bool TIdFTPLPStratusVOS::IsFileEntryLine(std::string_view line) const
{
    return ReadColumns(line, true).valid == VosColumns::Time;
}

bool TIdFTPLPStratusVOS::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    TIdFTPItemKind section = ikFile;
    for (const auto& entry : lines) {
        const std::string& line = entry.Text;
        if (line.empty() || HeadingSection(line, section))
            continue;
        if (section == ikDirectory && !IsDirEntryLine(line))
            return false;
        if (section == ikFile && !IsFileEntryLine(line))
            return false;
    }
    return true;
}

bool TIdFTPLPStratusVOS::FillDirItem(TIdStratusVOSFTPListItem& item) const
{
    return FillColumns(item, false);
}

bool TIdFTPLPStratusVOS::FillFileItem(TIdStratusVOSFTPListItem& item) const
{
    return FillColumns(item, true);
}

bool TIdFTPLPStratusVOS::FillLinkItem(TIdStratusVOSFTPListItem& item) const
{
    std::string text(item.RawLine.view());
    const std::string date = CutWord(text);
    if (!LooksLikeYearFirstDate(date))
        return false;
    item.LastModified = ParseYearMonthDay(date);

    const std::string time = NextWord(text);
    if (!LooksLikeClockTime(time, ":"))
        return false;
    item.LastModified += ParseClockTime(time);

    text = TrimTextLeft(text);
    // CutToken leaves what follows the arrow in text: "name -> target" gives "name", and the next
    // line trims the rest to "target".
    item.SetFileName(TrimTextRight(CutToken(text, "->")));
    item.LinkTarget = TrimText(text);
    item.HasSize = false;
    return true;
}

bool TIdFTPLPStratusVOS::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto* entry = dynamic_cast<TIdStratusVOSFTPListItem*>(&item);
    if (!entry)
        return false;
    switch (item.ItemKind) {
    case ikDirectory: return FillDirItem(*entry);
    case ikFile: return FillFileItem(*entry);
    case ikSymLink: return FillLinkItem(*entry);
    default: return false;
    }
}

bool TIdFTPLPStratusVOS::LoadListing(const TStringList& lines, TIdFTPListItems& items) const
{
    // An entry of the section's kind; one whose line fails its fill is taken out again.
    const auto addEntry = [&](std::string_view text, TIdFTPItemKind kind) {
        TIdFTPListItem* item = CreateItem(items);
        // FillItem chooses the layout by this kind, so it has to be set before the fill.
        item->ItemKind = kind;
        item->RawLine = CompactText(text);
        bool kept;
        // The call comes first in the condition because it sets kept. Delete takes the last entry,
        // which relies on CreateItem adding at the end.
        if (!FillNewEntry(*item, items, {}, kept) && kept)
            items.Delete(items.Count() - 1);
    };

    TIdFTPItemKind section = ikFile;
    bool pending = false; // a link line ended in "->" and waits for its target
    std::string linkText;
    const std::size_t n = lines.Count();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& line = lines[i];
        if (line.empty() || HeadingSection(line, section))
            continue;
        if (section != ikSymLink) {
            addEntry(line, section);
            continue;
        }
        if (!pending) {
            // Blanks behind the arrow would otherwise hide it from the test of the last two
            // characters.
            linkText = TrimTextRight(line);
            if (RightChars(linkText, 2) == "->") {
                pending = true;
                continue;
            }
        } else {
            // Empty lines were skipped above, so line[0] exists. The lines "a ->", "+b" and "+c"
            // are joined to "a ->bc" before the entry is added.
            linkText += std::string_view(line).substr(line[0] == '+' ? 1 : 0);
            pending = false;
            // A next line that begins with "+" continues the same target.
            if (i + 1 < n && lines[i + 1].starts_with('+')) {
                pending = true;
                continue;
            }
        }
        addEntry(linkText, ikSymLink);
    }
    return true;
}

} // namespace vekftp
