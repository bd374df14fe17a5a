#include "listing/parsers/IdFTPListParseMVS.h"

#include <array>
#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

bool IsMigratedLine(std::string_view line)
{
    return line.starts_with("Migrated") || line.starts_with("MIGRAT");
}

bool IsPseudoDirectoryLine(std::string_view line)
{
    return line.starts_with("Pseudo Directory");
}

bool IsDataSetLine(std::string_view line)
{
    return !IsMigratedLine(line) && !line.starts_with("Error") && !IsPseudoDirectoryLine(line);
}

// Where the data set name begins: after the first single quote when the line ends in one (blanks
// allowed inside), else after the last blank. The line carries no trailing blanks.
std::size_t DataSetNameStart(std::string_view line)
{
    if (!line.empty() && line.back() == '\'')
        return line.find('\'');
    return LastPosOf(" ", line);
}

// The name from its start on, its quotes dropped.
std::string_view DataSetName(std::string_view line, std::size_t start)
{
    if (!line.empty() && line.back() == '\'')
        return start + 1 < line.size() ? line.substr(start + 1, line.size() - start - 2) : std::string_view();
    return line.substr(start);
}

// The columns before the name, by their number; a line whose Ext and Used run together has one
// column fewer, so Dsorg and the three columns before it are counted back from the name.
void ReadDataSetColumns(const TStringList& fields, TIdMVSFTPListItem& entry)
{
    if (HasField(fields, 1))
        entry.VolumeName = FieldAt(fields, 1);
    if (HasField(fields, 2))
        entry.DeviceUnit = FieldAt(fields, 2);
    const std::string_view referred = FieldAt(fields, 3);
    if (!referred.empty() && IsDigitChar(referred.front()))
        ReadModifiedOrNone(entry, [&] { return ParseSlashDate(referred); });
    else
        entry.HasLastModified = false;
    const std::size_t n = fields.Count();
    if (n < 8) {
        if (HasField(fields, 4))
            entry.ExtentCount = TextToIntDef(FieldAt(fields, 4), 0);
        if (HasField(fields, 5))
            entry.TracksUsed = TextToIntDef(FieldAt(fields, 5), 0);
        if (HasField(fields, 6))
            entry.RecordFormat = FieldAt(fields, 6);
        if (HasField(fields, 7))
            entry.RecordLength = TextToIntDef(FieldAt(fields, 7), 0);
        return;
    }
    if (n >= 9) {
        entry.ExtentCount = TextToIntDef(FieldAt(fields, 4), 0);
        entry.TracksUsed = TextToIntDef(FieldAt(fields, 5), 0);
    }
    entry.RecordFormat = FieldAt(fields, n - 3);
    entry.RecordLength = TextToIntDef(FieldAt(fields, n - 2), 0);
    entry.BlockLength = TextToIntDef(FieldAt(fields, n - 1), 0);
    entry.DataSetOrganization = FieldAt(fields, n);
    // "PO" is a partitioned data set, "PO-E" its extended form: both hold members.
    entry.ItemKind = FieldAt(fields, n).starts_with("PO") ? ikDirectory : ikFile;
}

TIdJobQueueStatus StatusFromWord(std::string_view word)
{
    return static_cast<TIdJobQueueStatus>(IndexOfText(word, JobQueueStatusWords, true) + 1);
}

// The number that stands directly before " spool" in the text, 0 when it is none; False when
// the text has no " spool".
bool SpoolCountBeforeWord(std::string_view text, std::int32_t& count)
{
    const std::size_t p = TextPos(" spool", text);
    if (p == 0)
        return false;
    std::size_t start = p - 1; // 0-based end of the count text
    while (start > 0 && text[start - 1] != ' ')
        --start;
    count = TextToIntDef(text.substr(start, p - 1 - start), 0);
    return true;
}

} // namespace

// ---- TIdFTPLPMVS ----

bool TIdFTPLPMVS::IsHeadingLine(std::string_view line) const
{
    std::size_t referred = TextPos("Referred", line);
    if (referred == 0)
        referred = TextPos("Date", line);
    // The record format's title, between Used and Lrecl, varies and is not looked for.
    const std::array<std::size_t, 9> positions = {
        TextPos("Volume", line), TextPos("Unit", line),  referred,
        TextPos("Ext", line),    TextPos("Used", line),  TextPos("Lrecl", line),
        TextPos("BlkSz", line),  TextPos("Dsorg", line), TextPos("Dsname", line)};
    if (positions[0] == 0)
        return false;
    for (std::size_t i = 1; i < positions.size(); ++i)
        if (positions[i] <= positions[i - 1])
            return false;
    return true;
}

bool TIdFTPLPMVS::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto* entry = dynamic_cast<TIdMVSFTPListItem*>(&item);
    // Trailing blanks are no part of the name.
    const std::string line = TrimTextRight(item.RawLine.view());
    const std::size_t nameStart = DataSetNameStart(line);
    item.HasLastModified = false;
    item.SetFileName(DataSetName(line, nameStart));
    // A line that ends in the only quote it holds names nothing.
    if (item.FileName().empty())
        return false;
    if (entry && IsMigratedLine(line))
        entry->IsMigrated = true;
    if (IsPseudoDirectoryLine(line))
        item.ItemKind = ikDirectory;
    // Migrated, pseudo-directory and error lines give no date; a data set line only in its
    // Referred column.
    if (entry && IsDataSetLine(line))
        ReadDataSetColumns(FieldsOf(std::string_view(line).substr(0, nameStart)), *entry);
    return true;
}

// ---- TIdFTPLPMVSPartitionedDataSet ----

bool TIdFTPLPMVSPartitionedDataSet::IsHeadingLine(std::string_view line) const
{
    const std::size_t name = TextPos("Name", line);
    return name != 0 && name < TextPos("Size", line);
}

bool TIdFTPLPMVSPartitionedDataSet::FillItem(TIdFTPListItem& item, std::string_view) const
{
    TStringList fields;
    BreakIntoFields(item.RawLine.view(), fields, " ");
    if (fields.Empty())
        return true;
    item.SetFileName(fields[0]);
    // The Size column counts records, not bytes; a member without statistics gives no date.
    item.HasSize = false;
    item.HasLastModified = false;
    if (fields.Count() >= 8) {
        const std::string& changed = fields[3];
        if (!changed.empty() && IsDigitChar(changed[0]) && changed.find('/') != std::string::npos)
            ReadModifiedOrNone(item, [&] { return ParseSlashDate(changed) + ParseClockTime(fields[4]); });
        else
            item.HasLastModified = false;
    }
    return true;
}

// ---- TIdFTPLPMVSJESInterface1 ----

bool TIdFTPLPMVSJESInterface1::IsNoJobsLine(std::string_view line) const
{
    return line == "No jobs found on JES queue";
}

bool TIdFTPLPMVSJESInterface1::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    TStringList fields;
    BreakIntoFields(lines[0], fields, " ");
    bool shape = fields.Count() >= 3 && StatusFromWord(TrimText(fields[2])) != jqsNone;
    if (shape && fields.Count() >= 4)
        shape = ParsesAsInteger(fields[3]) || fields[3].starts_with('-');
    return shape || IsNoJobsLine(lines[0]);
}

bool TIdFTPLPMVSJESInterface1::FillItem(TIdFTPListItem& item, std::string_view) const
{
    std::string text(item.RawLine.view());
    const std::string owner = CutWord(text);
    item.SetFileName(NextWord(text));
    const TIdJobQueueStatus status = StatusFromWord(NextWord(text));
    const std::int32_t spoolFiles = TextToIntDef(NextWord(text), 0);
    if (auto* job = dynamic_cast<TIdMVSJESFTPListItem*>(&item)) {
        job->FileOwner = owner;
        job->QueueStatus = status;
        job->SpoolFileCount = spoolFiles;
    }
    return true;
}

bool TIdFTPLPMVSJESInterface1::LoadListing(const TStringList& lines, TIdFTPListItems& items) const
{
    if (lines.Empty())
        return false;
    if (IsNoJobsLine(lines[0]))
        return true;
    return TIdFTPListBase::LoadListing(lines, items);
}

// ---- TIdFTPLPMVSJESInterface2 ----

bool TIdFTPLPMVSJESInterface2::IsTitleLine(std::string_view line)
{
    return line == "JOBNAME  JOBID    OWNER    STATUS CLASS";
}

bool TIdFTPLPMVSJESInterface2::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    return !lines.Empty() && IsTitleLine(lines[0]);
}

bool TIdFTPLPMVSJESInterface2::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto* job = dynamic_cast<TIdMVSJESIntF2FTPListItem*>(&item);
    const std::string_view line = item.RawLine.view();
    item.SetFileName(TrimText(LineColumns(line, 10, 17)));
    // The OWNER column runs from its title to the blank before STATUS: eight characters.
    std::string owner = TrimText(LineColumns(line, 19, 26));
    if (IsDashLine(owner))
        owner.clear();
    if (job) {
        job->FileOwner = owner;
        job->QueueStatus = StatusFromWord(TrimText(LineColumns(line, 28, 34)));
    }
    std::int32_t spoolFiles = 0;
    if (!SpoolCountBeforeWord(TrimText(LineColumnsFrom(line, 35)), spoolFiles))
        return false;
    if (job)
        job->SpoolFileCount = spoolFiles;
    return true;
}

bool TIdFTPLPMVSJESInterface2::LoadListing(const TStringList& lines, TIdFTPListItems& items) const
{
    if (lines.Empty())
        return false;
    bool detail = false; // after the dash line every line belongs to the last job
    for (std::size_t i = IsTitleLine(lines[0]) ? 1 : 0; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        if (detail) {
            if (items.Count() > 0)
                if (auto* last = dynamic_cast<TIdMVSJESIntF2FTPListItem*>(items[items.Count() - 1]))
                    last->DetailLines.Add(line);
        } else if (line == "--------") {
            detail = true;
        } else if (!line.empty()) {
            AddEntry(line, items, {});
        }
    }
    return true;
}

} // namespace vekftp
