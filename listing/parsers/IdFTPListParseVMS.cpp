#include "listing/parsers/IdFTPListParseVMS.h"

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

bool IsSummary(std::string_view line)
{
    return TIdFTPLPVMS::IsFooterLine(line) || IsWildcardTrailer(line);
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
    if (line.empty() || line.back() != '.')
        return false;
    const std::string upper = UpperCaseAscii(line);
    return (upper.starts_with("TOTAL OF ") || upper.starts_with("GRAND TOTAL OF ")) && TextPos(" BLOCK", upper) >= 10 &&
           TextPos(" FILE", upper) >= 10;
}

TIdFTPListItem* TIdFTPLPVMS::CreateItem(TIdFTPListItems& items) const
{
    return items.Add<TIdVMSFTPListItem>();
}

std::string_view TIdFTPLPVMS::FormatName() const
{
    return "VMS";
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

    TStringList columns;
    BreakIntoFields(work, columns);
    if (columns.Empty())
        return true;

    std::size_t ownerColumn = 4;
    const std::string_view first = FieldAt(columns, 1);
    if (ParsesAsInteger(first)) {
        entry.BlockCount = TextToIntDef(first, 0);
        entry.BlockLength = 512;
        entry.Size = std::int64_t(entry.BlockCount) * 512;
    } else if (first.front() == '[') {
        ownerColumn = 1;
    } else if (!IsDigitChar(first.front())) {
        // A message in place of the columns.
        entry.HasSize = false;
        entry.HasLastModified = false;
        return true;
    }
    // Otherwise a used/allocated pair such as 12/16, which gives no size.

    if (ownerColumn != 1) {
        if (HasField(columns, 2))
            entry.LastModified = ParseVmsDate(FieldAt(columns, 2));
        if (HasField(columns, 3)) {
            const std::string_view third = FieldAt(columns, 3);
            if (third.find(':') != std::string_view::npos)
                entry.LastModified += ParseClockTime(third);
            else
                ownerColumn = 3;
        }
    }
    if (HasField(columns, ownerColumn))
        ReadOwnerColumn(FieldAt(columns, ownerColumn), entry);
    if (HasField(columns, ownerColumn + 1))
        ReadProtectionColumn(FieldAt(columns, ownerColumn + 1), entry);
    return true;
}

} // namespace vekftp
