/*
 * Turns six kinds of VSE listing into entries: root directory, VTOC, POWER queue, VSAM catalog,
 * library and sublibrary. Recognizers look at the first line only, and FillItem reads one raw line
 * without using the path. Most formats are split into fields counted from 1, but kind texts that
 * contain blanks are cut off first because they would shift the numbering. VTOC, VSAM catalog and
 * library entries share one helper for the modification date; a sublibrary entry has two dates and
 * reads them itself.
 */
#include "listing/parsers/IdFTPListParseVSE.h"

#include <algorithm>
#include <string>

#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

TStringList FieldsOfFirstLine(const TStringList& lines)
{
    return lines.Empty() ? TStringList() : FieldsOf(lines[0]);
}

// Exactly five fields, field 4 a number and field 5 a run of the letters of the kind text.
bool IsFiveFieldLine(const TStringList& lines, std::string_view kinds)
{
    const TStringList fields = FieldsOfFirstLine(lines);
    // The field has to be an unbroken piece of the kind text: for SDVIU, "SD" passes and "SV" does
    // not. The count is tested first, so fields 4 and 5 exist when they are read.
    return fields.Count() == 5 && TextPos(FieldAt(fields, 5), kinds) > 0 && ParsesAsInteger(FieldAt(fields, 4));
}

// The modification date of field d and the clock time of field t, when the line has them; a date
// that is missing or does not exist leaves the entry without one.
void ReadModifiedColumns(TIdFTPListItem& item, const TStringList& fields, std::size_t d, std::size_t t)
{
    // Cleared first because the reading below is skipped altogether when field d is missing.
    item.HasLastModified = false;
    if (HasField(fields, d))
        ReadModifiedOrNone(item, [&] {
            TDateTime modified = 0;
            ReadYearFirstDateAndTime(fields, d, t, modified);
            return modified;
        });
}

} // namespace

// ---- root directory ----

bool TIdFTPLPVSERootDir::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    std::string work = lines[0];
    CutWord(work);
    // The whole rest of the line is compared, since a type such as "Entry Seq VSAM" is several
    // words.
    return IndexOfText(TrimText(work), VseRootEntryTypes, true) >= 0;
}

bool TIdFTPLPVSERootDir::FillItem(TIdFTPListItem& item, std::string_view) const
{
    std::string work(item.RawLine.view());
    // Taking the name also removes it from the text, which leaves just the type for the comparison
    // below.
    item.SetFileName(CutWord(work));
    // Every container is a folder; only the entry-sequenced VSAM file is a file.
    item.ItemKind = TrimText(work) == "Entry Seq VSAM" ? ikFile : ikDirectory;
    return true;
}

// ---- VTOC ----

bool TIdFTPLPVSEVTOC::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    // No letter here occurs in the EKR of the VSAM catalog, so a five-field line cannot be taken
    // for both.
    return IsFiveFieldLine(lines, "SDVIU");
}

bool TIdFTPLPVSEVTOC::FillItem(TIdFTPListItem& item, std::string_view) const
{
    const TStringList fields = FieldsOf(item.RawLine.view());
    if (HasField(fields, 1))
        item.SetFileName(FieldAt(fields, 1));
    ReadModifiedColumns(item, fields, 2, 3);
    item.ItemKind = ikFile;
    return true;
}

// ---- POWER queue ----

bool TIdFTPLPVSEPowerQueue::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    const TStringList fields = FieldsOfFirstLine(lines);
    if (fields.Count() != 6 && fields.Count() != 7)
        return false;
    // Exactly two dots, as in JOB.12.0.
    if (CountChar('.', FieldAt(fields, 1)) != 2)
        return false;
    for (std::size_t n = 2; n <= 5; ++n)
        if (!ParsesAsInteger(FieldAt(fields, n)))
            return false;
    // The field count checked above guarantees a field 6 to take the letter from. Only its first
    // character is compared.
    const char letter = FieldAt(fields, 6).front();
    return std::find(PowerDispositionLetters.begin(), PowerDispositionLetters.end(), letter) !=
           PowerDispositionLetters.end();
}

bool TIdFTPLPVSEPowerQueue::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdVSEPowerQueueFTPListItem&>(item);
    const TStringList fields = FieldsOf(item.RawLine.view());
    if (HasField(fields, 1))
        entry.SetFileName(FieldAt(fields, 1));
    // A queue entry gives its records, not its bytes, and no date.
    if (HasField(fields, 2))
        entry.RecordCount = TextToIntDef(FieldAt(fields, 2), 0);
    if (HasField(fields, 5))
        entry.QueuePriority = TextToIntDef(FieldAt(fields, 5), 0);
    if (HasField(fields, 6))
        entry.DispositionCode = DispositionFromLetter(FieldAt(fields, 6).front());
    if (HasField(fields, 7))
        entry.FileOwner = FieldAt(fields, 7);
    entry.ItemKind = ikFile;
    return true;
}

// ---- VSAM catalog ----

bool TIdFTPLPVSEVSAMCatalog::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    return IsFiveFieldLine(lines, "EKR");
}

bool TIdFTPLPVSEVSAMCatalog::FillItem(TIdFTPListItem& item, std::string_view) const
{
    const TStringList fields = FieldsOf(item.RawLine.view());
    if (HasField(fields, 1))
        item.SetFileName(FieldAt(fields, 1));
    ReadModifiedColumns(item, fields, 2, 3);
    // The size is known exactly when field 4 exists; text there that is not a number counts as 0.
    item.HasSize = HasField(fields, 4);
    if (HasField(fields, 4))
        item.Size = TextToInt64Def(FieldAt(fields, 4), 0);
    item.ItemKind = ikFile;
    return true;
}

// ---- library ----

bool TIdFTPLPVSELibrary::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    std::string work = lines[0];
    CutWordAndBlanks(work);
    // CutToken drops the mark it stops at, so ">" is put back before comparing.
    return CutToken(work, ">") + ">" == "<Sub Library>";
}

bool TIdFTPLPVSELibrary::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdVSELibraryFTPListItem&>(item);
    std::string work(item.RawLine.view());
    entry.SetFileName(CutWord(work));
    // The kind "<Sub Library>" holds a blank. Left in, it would fill fields 1 and 2 and push the
    // size to field 3; after the cut, the size is field 1 and the blocks field 2.
    CutToken(work, ">");
    const TStringList fields = FieldsOf(work);
    entry.HasSize = HasField(fields, 1);
    if (HasField(fields, 1))
        entry.Size = TextToInt64Def(FieldAt(fields, 1), 0);
    if (HasField(fields, 2))
        entry.BlockCount = TextToIntDef(FieldAt(fields, 2), 0);
    ReadModifiedColumns(entry, fields, 3, 4);
    entry.ItemKind = ikDirectory;
    return true;
}

// ---- sublibrary ----

bool TIdFTPLPVSESubLibrary::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    if (lines.Empty())
        return false;
    const std::string_view line = lines[0];
    // The length test comes first because size() - 2 would wrap around on a shorter line.
    if (line.size() <= 2 || IndexOfText(line.substr(line.size() - 2), {" F", " S"}, true) < 0)
        return false;
    const TStringList fields = FieldsOf(line);
    return fields.Count() >= 5 && TextPos("/", FieldAt(fields, 4)) > 0 && TextPos(":", FieldAt(fields, 5)) > 0 &&
           CharIsInSet(FieldAt(fields, fields.Count()), 1, "FS");
}

bool TIdFTPLPVSESubLibrary::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdVSESubLibraryFTPListItem&>(item);
    const std::string_view line = item.RawLine.view();
    // The one case in which a FillItem here refuses a line: there must be something in front of
    // the type letter.
    if (line.size() < 2)
        return false;
    // The last character is the type letter.
    const TStringList fields = FieldsOf(line.substr(0, line.size() - 1));
    if (HasField(fields, 1))
        entry.SetFileName(FieldAt(fields, 1));
    entry.HasSize = HasField(fields, 2);
    if (HasField(fields, 2)) {
        entry.Size = TextToInt64Def(FieldAt(fields, 2), 0);
        // Field 2 serves as both the size and the record count.
        entry.RecordCount = static_cast<std::int32_t>(entry.Size);
    }
    if (HasField(fields, 3))
        entry.BlockCount = TextToIntDef(FieldAt(fields, 3), 0);
    // Creation and change dates are tried separately, so a change date that does not exist leaves
    // the creation date standing.
    TryReadDate(entry.Created, [&] {
        TDateTime created = entry.Created;
        ReadYearFirstDateAndTime(fields, 4, 5, created);
        return created;
    });
    // A change date of its own in field 6, a change time in field 7; each falls back to the
    // creation's.
    entry.HasLastModified = false;
    if (HasField(fields, 4))
        ReadModifiedOrNone(entry, [&] {
            // The type letter was cut off before the split; otherwise, on a line without a change
            // date, it would be field 6 and be read as one.
            TDateTime modified = ParseYearMonthDay(FieldAt(fields, HasField(fields, 6) ? 6 : 4));
            if (HasField(fields, 5))
                modified += ParseClockTime(FieldAt(fields, HasField(fields, 7) ? 7 : 5));
            return modified;
        });
    entry.ItemKind = ikFile;
    return true;
}

} // namespace vekftp
