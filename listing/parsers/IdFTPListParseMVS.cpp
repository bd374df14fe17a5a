#include "listing/parsers/IdFTPListParseMVS.h"

#include <array>
#include <string>

#include "listing/IdFTPCommon.h"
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

// Field n (1-based) of the list, or nothing.
const std::string* Field(const TStringList& fields, std::size_t n)
{
    return n <= fields.Count() ? &fields[n - 1] : nullptr;
}

// The data set name stands last: in single quotes when the line ends in one (blanks allowed
// inside), else after the last blank.
std::string_view DataSetName(std::string_view line)
{
    if (!line.empty() && line.back() == '\'') {
        const std::size_t first = line.find('\'');
        return first + 1 < line.size() ? line.substr(first + 1, line.size() - first - 2) : std::string_view();
    }
    return line.substr(LastPosOf(" ", line));
}

} // namespace

// ---- TIdFTPLPMVS ----

TIdFTPListItem* TIdFTPLPMVS::CreateItem(TIdFTPListItems& items) const
{
    return items.Add<TIdMVSFTPListItem>();
}

std::string_view TIdFTPLPMVS::FormatName() const
{
    return "MVS";
}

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
    const std::string_view line = item.RawLine.view();
    if (entry && IsMigratedLine(line))
        entry->IsMigrated = true;
    if (IsPseudoDirectoryLine(line))
        item.ItemKind = ikDirectory;

    if (entry && IsDataSetLine(line)) {
        TStringList fields;
        BreakIntoFields(line, fields, " ");
        if (const std::string* f = Field(fields, 1))
            entry->VolumeName = *f;
        if (const std::string* f = Field(fields, 2))
            entry->DeviceUnit = *f;
        if (const std::string* f = Field(fields, 3); f && !f->empty() && IsDigitChar(f->front()))
            entry->LastModified = ParseSlashDate(*f);
        if (const std::string* f = Field(fields, 4))
            entry->ExtentCount = TextToIntDef(*f, 0);
        if (const std::string* f = Field(fields, 5))
            entry->TracksUsed = TextToIntDef(*f, 0);
        if (const std::string* f = Field(fields, 6))
            entry->RecordFormat = *f;
        if (const std::string* f = Field(fields, 7))
            entry->RecordLength = TextToIntDef(*f, 0);
        if (const std::string* f = Field(fields, 8))
            entry->BlockLength = TextToIntDef(*f, 0);
        if (const std::string* f = Field(fields, 9)) {
            entry->DataSetOrganization = *f;
            entry->ItemKind = *f == "PO" ? ikDirectory : ikFile;
        }
    }
    item.SetFileName(DataSetName(line));
    return true;
}

// ---- TIdFTPLPMVSPartitionedDataSet ----

std::string_view TIdFTPLPMVSPartitionedDataSet::FormatName() const
{
    return "MVS:  Partitioned Data Set";
}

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
    if (fields.Count() >= 8) {
        const std::string& changed = fields[3];
        if (!changed.empty() && IsDigitChar(changed[0]) && changed.find('/') != std::string::npos)
            item.LastModified = ParseSlashDate(changed) + ParseClockTime(fields[4]);
    }
    return true;
}

} // namespace vekftp
