#include "listing/parsers/IdFTPListParseTOPS20.h"

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// "DD-Mon-YYYY hh:mm:ss", as the long form writes both of its dates.
bool IsDateTimeField(std::string field)
{
    const std::string date = CutWord(field);
    return LooksLikeDayMonthNameYear(date, "-") && LooksLikeClockTime(field, ":");
}

// PS:<DIR> and the like: ":<" before the first ">".
bool IsHeaderForm(std::string_view line)
{
    const std::size_t open = TextPos(":<", line);
    return open > 0 && open < TextPos(">", line);
}

// A short-form line after the header: no blank, and a generation number when it has three parts.
bool IsShortFormLine(std::string_view line)
{
    if (line.find(' ') != std::string_view::npos)
        return false;
    TStringList parts;
    BreakIntoRawFields(line, parts, ".");
    return parts.Count() != 3 || ParsesAsInteger(parts[2]);
}

// "DD-Mon-YYYY hh:mm:ss": the date before the first blank, the clock time after it.
TDateTime ParseDateAndTime(std::string field)
{
    const TDateTime date = ParseDayMonthNameYear(CutWord(field), "-");
    return date + ParseClockTime(TrimText(field));
}

// PS:<DIR.SUB>: ":<" and a first ">" that ends the line.
bool IsDirectoryHeader(std::string_view line)
{
    const std::size_t closing = TextPos(">", line);
    return closing > 0 && closing == line.size() && TextPos(":<", line) > 0;
}

} // namespace

std::string TextBeforeLastDot(std::string_view text)
{
    const std::size_t dot = LastPosOf(".", text);
    return std::string(dot == 0 ? text : text.substr(0, dot - 1));
}

bool TIdFTPLPTOPS20::RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool) const
{
    std::string system(systemDescription);
    if (CutWord(system) == "TOPS20")
        return true;
    if (lines.Empty())
        return false;
    const std::string& first = lines[0];
    TStringList pieces;
    BreakIntoRawFields(first, pieces, ",");
    if (pieces.Empty())
        return false;

    bool result = false;
    // Both dates of a long-form line must read, since FillItem reads both.
    if (CountDelimiters(";", pieces[0]) == 2 && pieces.Count() >= 4)
        result = IsDateTimeField(pieces[2]) && IsDateTimeField(pieces[3]);

    if (IsHeaderForm(first)) {
        result = true;
        for (std::size_t i = 1; i < lines.Count() && result; ++i)
            result = IsShortFormLine(lines[i]);
    }
    return result;
}

bool TIdFTPLPTOPS20::LoadListing(const TStringList& lines, TIdFTPListItems& items) const
{
    for (const auto& line : lines)
        if (!line.Text.empty() && !IsDirectoryHeader(line.Text))
            AddEntry(line.Text, items, {});
    return true;
}

bool TIdFTPLPTOPS20::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdTOPS20FTPListItem&>(item);
    const std::string line(item.RawLine.view());

    // The directory header names the listed folder itself, which is no entry of it: a walk of
    // the tree would descend into it again.
    if (IsDirectoryHeader(line)) {
        entry.SetFileName("");
        return false;
    }

    if (line.empty() || line[0] != '<') {
        // Short form: NAME.EXT.GEN.
        entry.SetFileName(line);
        entry.LocalName = LowerCaseAscii(TextBeforeLastDot(line));
        entry.HasSize = false;
        entry.HasLastModified = false;
        if (TextPos(".DIRECTORY.", line) > 0)
            entry.ItemKind = ikDirectory;
        return true;
    }

    // Long form: <DIR>NAME.EXT.GEN;protection;account,?,created,modified
    std::string rest = line;
    entry.SetFileName(CutToken(rest, ";"));
    CutToken(rest, ";");
    CutToken(rest, ",");
    CutToken(rest, ",");
    const std::string created = CutToken(rest, ",");
    TryReadDate(entry.Created, [&] { return ParseDateAndTime(created); });
    // The listing gives the modification date, so the entry says so; it gives no size.
    ReadModifiedOrNone(entry, [&] { return ParseDateAndTime(rest); });

    std::string name(entry.FileName().view());
    if (TextPos(">", name) > 0)
        CutToken(name, ">");
    if (TextPos(".DIRECTORY.", name) > 0) {
        entry.ItemKind = ikDirectory;
        entry.LocalName = LowerCaseAscii(CutToken(name, "."));
    } else {
        entry.LocalName = LowerCaseAscii(TextBeforeLastDot(name));
    }
    return true;
}

} // namespace vekftp
