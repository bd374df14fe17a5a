#include "listing/parsers/IdFTPListParseVMS.h"

#include <algorithm>
#include <limits>
#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// The text after the first opening mark up to the next closing mark (to the end without one);
// empty when the opening mark is missing.
std::string_view Enclosed(std::string_view text, char open, char close)
{
    const std::size_t p = text.find(open);
    if (p == std::string_view::npos)
        return {};
    text.remove_prefix(p + 1);
    return text.substr(0, text.find(close));
}

// The "no files" answer that some servers print in place of entries names the wildcard; left in
// the listing it would become an entry named "*.*;" that a recursive delete or download would
// hand back to the server as a pattern.
bool IsWildcardTrailer(std::string_view line)
{
    return line.substr(0, line.find(' ')).starts_with("*.*;");
}

bool IsTabContinuation(std::string_view line)
{
    return !line.empty() && line.front() == '\t' && line.find(';') == std::string_view::npos;
}

// "Total of 3 files." closes a listing without sizes: a footer that names no blocks.
bool IsFilesFooter(std::string_view line)
{
    if (line.empty() || line.back() != '.')
        return false;
    const std::string upper = UpperCaseAscii(line);
    return (upper.starts_with("TOTAL OF ") || upper.starts_with("GRAND TOTAL OF ")) && TextPos(" FILE", upper) >= 10;
}

bool IsSummary(std::string_view line)
{
    return IsFilesFooter(line) || IsWildcardTrailer(line);
}

// DD-MON-YYYY; the year is used as written.
TDateTime ParseVmsDate(std::string_view column)
{
    std::string rest(column);
    const int day = TextToIntDef(CutToken(rest, "-"), 1);
    const int month = MonthFromName(CutToken(rest, "-"));
    const int year = TextToIntDef(TrimTextLeft(rest), 1989);
    return MakeDate(year, month, day);
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsDigitChar(c); });
}

// count × unit in size; False when the count is no number or the bytes do not fit in 63 bits.
bool BytesOf(std::string_view count, std::int64_t unit, std::int64_t& size)
{
    std::int64_t n;
    if (!TryTextToInt64(count, n) || n < 0 || n > std::numeric_limits<std::int64_t>::max() / unit)
        return false;
    size = n * unit;
    return true;
}

// The size column: blocks ("12"), used/allocated blocks ("9/12", the used ones count) or
// kilobytes ("12K", "12KB"). False when the column is none of these; a column of that shape
// whose bytes do not fit leaves the size unknown.
bool ReadSizeColumn(std::string_view column, TIdVMSFTPListItem& entry)
{
    const std::size_t slash = column.find('/');
    if (ParsesAsInteger(column) || (slash != std::string_view::npos && AllDigits(column.substr(0, slash)) &&
                                    AllDigits(column.substr(slash + 1)))) {
        const std::string_view used = column.substr(0, slash);
        entry.BlockCount = TextToInt64Def(used, 0);
        entry.BlockLength = 512;
        entry.HasSize = BytesOf(used, 512, entry.Size);
        return true;
    }
    const std::string upper = UpperCaseAscii(column);
    const std::size_t k = upper.find('K');
    if (k == std::string::npos || !AllDigits(column.substr(0, k)))
        return false;
    if (upper.substr(k) != "K" && upper.substr(k) != "KB")
        return false;
    entry.HasSize = BytesOf(column.substr(0, k), 1024, entry.Size);
    return true;
}

bool IsBracketed(std::string_view column)
{
    return !column.empty() && (column.front() == '[' || column.front() == '(');
}

// [GROUP,OWNER], or [GROUP] alone.
void ReadOwnerColumn(std::string_view column, TIdVMSFTPListItem& entry)
{
    const std::string_view owner = Enclosed(column, '[', ']');
    const std::size_t comma = owner.find(',');
    if (comma == std::string_view::npos) {
        entry.FileGroup = owner;
        return;
    }
    entry.FileGroup = TrimText(owner.substr(0, comma));
    entry.FileOwner = TrimText(owner.substr(comma + 1));
}

// (SYSTEM,OWNER,GROUP,WORLD).
void ReadProtectionColumn(std::string_view column, TIdVMSFTPListItem& entry)
{
    const std::string_view protection = Enclosed(column, '(', ')');
    entry.PermissionText = "(" + std::string(protection) + ")";
    std::string rest(protection);
    entry.SystemAccess = TrimText(CutToken(rest, ","));
    entry.OwnerAccess = TrimText(CutToken(rest, ","));
    entry.GroupAccess = TrimText(CutToken(rest, ","));
    entry.WorldAccess = TrimText(rest);
}

} // namespace

bool TIdFTPLPVMS::IsDirectoryHeader(std::string_view line)
{
    return !line.empty() && line.back() == ']' && line.find(":[") != std::string_view::npos;
}

bool TIdFTPLPVMS::IsContinuationLine(std::string_view line)
{
    return !line.empty() && line.front() == ' ' && line.find(';') == std::string_view::npos;
}

bool TIdFTPLPVMS::IsFooterLine(std::string_view line)
{
    return IsFilesFooter(line) && TextPos(" BLOCK", UpperCaseAscii(line)) >= 10;
}

bool TIdFTPLPVMS::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    for (const auto& entry : lines) {
        const std::string_view line = entry.Text;
        if (line.empty())
            continue;
        if (line.size() < 2)
            return false;
        if (IsDirectoryHeader(line))
            return true;
        // A first word of name;version.
        const std::string_view word = line.substr(0, line.find(' '));
        const std::size_t semicolon = word.find(';');
        return ParsesAsInteger(semicolon == std::string_view::npos ? std::string_view() : word.substr(semicolon + 1));
    }
    return false;
}

bool TIdFTPLPVMS::LoadListing(const TStringList& lines, TIdFTPListItems& items) const
{
    const std::size_t count = lines.Count();
    std::size_t first = 0;
    while (first < count && ContainsOnlyBlanks(lines[first]))
        ++first;

    // DEV:[DIR] gives the root DEV:[DIR. that the headers of sub-folders begin with.
    std::string root;
    if (first < count && IsDirectoryHeader(lines[first])) {
        const std::string& header = lines[first];
        root = header.substr(0, header.find(']')) + ".";
        ++first;
    }

    std::size_t end = count;
    while (end > first && (ContainsOnlyBlanks(lines[end - 1]) || IsSummary(lines[end - 1])))
        --end;

    std::string path;
    for (std::size_t i = first; i < end; ++i) {
        const std::string& line = lines[i];
        if (ContainsOnlyBlanks(line))
            continue;
        if (IsDirectoryHeader(line)) {
            path = "[." + (root.size() < line.size() ? line.substr(root.size()) : std::string());
            continue;
        }
        // Joined to the entry before it. An indented line without a version is never an entry of
        // its own, whether a blank or a TAB indents it.
        if (IsContinuationLine(line) || IsTabContinuation(line))
            continue;
        // A recursive listing closes each sub-folder with its own footer.
        if (IsSummary(line))
            continue;
        AddEntry(JoinContinuationLines(line, i, lines), items, path);
    }
    return true;
}

bool TIdFTPLPVMS::FillItem(TIdFTPListItem& item, std::string_view path) const
{
    auto& entry = static_cast<TIdVMSFTPListItem&>(item);
    std::string work(item.RawLine.view());

    const std::string name = CutToken(work, ";");
    entry.LocalName = LowerCaseAscii(name);
    const std::string version = CutWord(work);
    entry.FileVersion = TextToIntDef(version, 0);

    const std::string fullName = name + ";" + version;
    if (TextPos(".DIR;", fullName) > 0) {
        entry.ItemKind = ikDirectory;
        entry.SetFileName(std::string_view(fullName).substr(0, fullName.find('.')));
        entry.LocalName = LowerCaseAscii(entry.FileName().view());
    } else {
        entry.ItemKind = ikFile;
        entry.SetFileName(fullName);
    }
    if (!path.empty())
        entry.SetFileName(std::string(path) + entry.FileName().str());

    // Only what the columns give is known: a line of a name alone, or of a name and a message,
    // says nothing of size or date.
    entry.HasSize = false;
    entry.HasLastModified = false;
    TStringList columns;
    BreakIntoFields(work, columns);
    if (columns.Empty())
        return true;

    // Size, date and time, then owner and protection; some servers put the owner first.
    std::size_t next = 1;
    std::size_t ownerColumn = 0;
    if (FieldAt(columns, 1).starts_with('[')) {
        ownerColumn = 1;
        next = 2;
    }
    if (ReadSizeColumn(FieldAt(columns, next), entry)) {
        ++next;
    } else if (ownerColumn == 0) {
        // A message in place of the columns; a size column of another shape is passed over.
        if (!AllDigits(FieldAt(columns, 1).substr(0, 1)))
            return true;
        ++next;
    }

    if (HasField(columns, next) && !IsBracketed(FieldAt(columns, next))) {
        const std::string_view date = FieldAt(columns, next++);
        std::string_view time;
        if (FieldAt(columns, next).find(':') != std::string_view::npos)
            time = FieldAt(columns, next++);
        // A month the server misspelt, or a time past 23:59, leaves the entry without a date.
        entry.HasLastModified = TryReadDate(entry.LastModified, [&] {
            return ParseVmsDate(date) + (time.empty() ? TDateTime(0) : ParseClockTime(time));
        });
    }
    if (ownerColumn == 0)
        ownerColumn = next++;
    if (HasField(columns, ownerColumn))
        ReadOwnerColumn(FieldAt(columns, ownerColumn), entry);
    if (HasField(columns, next))
        ReadProtectionColumn(FieldAt(columns, next), entry);
    return true;
}

} // namespace vekftp
