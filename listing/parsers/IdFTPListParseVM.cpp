#include "listing/parsers/IdFTPListParseVM.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

bool HasPunctuationAt(std::string_view line, std::size_t a, std::size_t b, char mark)
{
    return LineColumnAt(line, a) == mark && LineColumnAt(line, b) == mark;
}

// A CMS date that begins at character 44 (year first) rather than at 54.
bool HasEarlyDate(std::string_view line)
{
    // 2004-03-17 written from character 44 has its dashes at 48 and 51.
    return HasPunctuationAt(line, 48, 51, '-');
}

} // namespace

// ---- CMS ----

bool TIdFTPLPVMCMS::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const std::string_view line = lines[0];
    if (IndexOfText(TrimText(LineColumns(line, 19, 21)), CmsRecordFormats, true) < 0)
        return false;
    // A date that begins at 54 has its marks at 56 and 59 when written 03/17/04, and at 58 and 61
    // when written 2004-03-17.
    return HasPunctuationAt(line, 56, 59, '/') || HasPunctuationAt(line, 58, 61, '-') || HasEarlyDate(line);
}

bool TIdFTPLPVMCMS::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdVMCMSFTPListItem&>(item);
    const std::string_view line = item.RawLine.view();

    entry.RecordFormat = TrimText(LineColumns(line, 19, 21));
    if (entry.RecordFormat == "DIR") {
        // A folder has no file type: its name is the whole first word, longer than eight
        // characters too, and the record columns give no size.
        std::string head(LineColumns(line, 1, 18));
        entry.SetFileName(NextWord(head));
        entry.ItemKind = ikDirectory;
        entry.RecordLength = 0;
        entry.HasSize = false;
    } else {
        entry.SetFileName(TrimText(LineColumns(line, 1, 8)));
        const std::string type =
            TrimText(LineColumnAt(line, 9) == ' ' ? LineColumns(line, 10, 18) : LineColumns(line, 9, 17));
        if (!type.empty())
            entry.SetFileName(entry.FileName().str() + "." + type);

        entry.ItemKind = ikFile;
        entry.RecordLength = TextToIntDef(TrimText(LineColumns(line, 22, 30)), 0);
        std::string records = TrimText(LineColumns(line, 31, 41));
        entry.RecordCount = TextToIntDef(CutWord(records), 0);
        entry.BlockCount = TextToIntDef(TrimText(LineColumns(line, 42, 52)), 0);
        entry.Size = std::int64_t(entry.RecordLength) * entry.RecordCount;
        // Variable records are listed with their largest length: the blocks bound the size.
        const std::int64_t blockBytes = std::int64_t(4096) * entry.BlockCount;
        if (entry.RecordFormat == "V" && entry.Size > blockBytes)
            entry.Size = blockBytes;
    }

    const TStringList fields = FieldsOf(TrimText(LineColumnsFrom(line, HasEarlyDate(line) ? 44 : 54)));
    // A date or time that does not exist costs the line only its date.
    entry.HasLastModified = false;
    if (HasField(fields, 1))
        ReadModifiedOrNone(entry, [&] {
            const std::string_view date = FieldAt(fields, 1);
            TDateTime modified = ParsesAsInteger(date.substr(0, 3)) ? ParseYearMonthDay(date) : ParseMonthDayYear(date);
            if (HasField(fields, 2))
                modified += ParseClockTime(FieldAt(fields, 2));
            return modified;
        });
    if (HasField(fields, 3) && FieldAt(fields, 3) != "-")
        entry.FileOwner = FieldAt(fields, 3);
    return true;
}

// ---- BFS ----

bool TIdFTPLPVMBFS::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const std::string_view line = lines[0];
    // Tested on the untrimmed line, so a blank after the closing quote rejects it. An empty line
    // passes here and fails the field count below.
    if (!line.empty() && line.back() != '\'')
        return false;
    const TStringList fields = FieldsOf(TrimTextRight(line));
    if (fields.Count() < 5 || !LooksLikeMonthDayYear(FieldAt(fields, 1), "/"))
        return false;
    const std::string_view kind = FieldAt(fields, 3);
    return (kind == "F" || kind == "D") && FieldAt(fields, 5) != "-";
}

bool TIdFTPLPVMBFS::FillItem(TIdFTPListItem& item, std::string_view) const
{
    std::string work(item.RawLine.view());
    // Cut at the first quote, so a quote inside the name stays part of it, and blanks in the name
    // cannot disturb the numbering of the fields in front.
    const std::string head = CutToken(work, "'");
    // The name may hold blanks; only the closing quote goes.
    if (!work.empty() && work.back() == '\'')
        work.pop_back();
    item.SetFileName(work);

    const TStringList fields = FieldsOf(head);
    item.HasLastModified = false;
    if (HasField(fields, 1))
        ReadModifiedOrNone(item, [&] {
            const TDateTime date = ParseMonthDayYear(FieldAt(fields, 1));
            return HasField(fields, 2) ? date + ParseClockTime(FieldAt(fields, 2)) : date;
        });
    item.ItemKind = FieldAt(fields, 3) == "D" ? ikDirectory : ikFile;
    if (HasField(fields, 5))
        item.Size = TextToInt64Def(FieldAt(fields, 5), 0);
    return true;
}

// ---- virtual reader ----

bool TIdFTPLVirtualReader::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const TStringList fields = FieldsOf(lines[0]);
    if (fields.Count() < 3)
        return false;
    const std::string_view spool = FieldAt(fields, 1);
    const std::string_view records = FieldAt(fields, 3);
    // Width counts as well as value: 0013 with 00000250 passes, 13 with 250 does not.
    return spool.size() == 4 && ParsesAsInteger(spool) && records.size() == 8 && ParsesAsInteger(records);
}

bool TIdFTPLVirtualReader::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdVMVirtualReaderFTPListItem&>(item);
    const TStringList fields = FieldsOf(item.RawLine.view());
    // The type is joined on only when field 7 exists, so a name without one gets no trailing dot.
    if (HasField(fields, 7))
        entry.SetFileName(std::string(FieldAt(fields, 6)) + "." + std::string(FieldAt(fields, 7)));
    else if (HasField(fields, 6))
        entry.SetFileName(FieldAt(fields, 6));
    if (HasField(fields, 3))
        entry.RecordCount = TextToIntDef(FieldAt(fields, 3), 0);
    entry.HasLastModified = false;
    if (HasField(fields, 4))
        ReadModifiedOrNone(entry, [&] {
            TDateTime modified = 0;
            ReadYearFirstDateAndTime(fields, 4, 5, modified);
            return modified;
        });
    return true;
}

} // namespace vekftp
