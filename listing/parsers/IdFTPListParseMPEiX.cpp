#include "listing/parsers/IdFTPListParseMPEiX.h"

#include <initializer_list>
#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// The words of a title line: dashes count as blanks, so "----SPACE----" is the word SPACE.
TStringList HeadingColumns(std::string_view line)
{
    TStringList columns;
    BreakIntoFields(TrimText(ReplaceAll(line, "-", " ")), columns);
    return columns;
}

// The columns from the first on are exactly these words.
bool BeginsWith(const TStringList& columns, std::initializer_list<std::string_view> words, std::size_t from = 1)
{
    std::size_t n = from;
    for (const std::string_view word : words)
        if (FieldAt(columns, n++) != word)
            return false;
    return true;
}

// A number column read as 64 bits and kept in 32.
std::int32_t RecordNumber(std::string_view column)
{
    return static_cast<std::int32_t>(TextToInt64Def(column, 0));
}

// A record size as listed: digits and the unit letter, B for bytes or W for words ("128W").
bool IsRecordSizeText(std::string_view text)
{
    if (text.size() < 2 || (text.back() != 'B' && text.back() != 'W'))
        return false;
    for (const char c : text.substr(0, text.size() - 1))
        if (!IsDigitChar(c))
            return false;
    return true;
}

// The column where the record columns begin: after the file code, which plain files leave blank.
// Without this test a line without a code would shift every column onto the wrong field.
std::size_t FirstRecordColumn(const TStringList& columns, bool codeExpected)
{
    if (codeExpected)
        return IsRecordSizeText(FieldAt(columns, 1)) ? 1 : 2;
    return !IsRecordSizeText(FieldAt(columns, 1)) && IsRecordSizeText(FieldAt(columns, 2)) ? 2 : 1;
}

// Record size, type, end of file and limit from four consecutive columns, each when present. The
// record size is no file size: the file holds end-of-file records of that many bytes (a word is
// two), so the size is known only when both columns are there. Variable records (a type that
// begins with V) are listed with their largest size, which bounds the file but is not its size.
void ReadRecordColumns(const TStringList& columns, std::size_t first, TIdMPiXFTPListItem& entry)
{
    const std::string_view recordSize = FieldAt(columns, first);
    if (IsRecordSizeText(recordSize))
        entry.RecordLength = LeadingNumber(recordSize, true) * (recordSize.back() == 'W' ? 2 : 1);
    if (HasField(columns, first + 1))
        entry.RecordFormat = FieldAt(columns, first + 1);
    if (HasField(columns, first + 2))
        entry.RecordCount = RecordNumber(FieldAt(columns, first + 2));
    if (HasField(columns, first + 3))
        entry.FileLimit = RecordNumber(FieldAt(columns, first + 3));
    const bool variable = entry.RecordFormat.view().starts_with('V');
    std::int64_t records = 0, size = 0;
    entry.HasSize = !variable && IsRecordSizeText(recordSize) && TryTextToInt64(FieldAt(columns, first + 2), records) &&
                    !__builtin_mul_overflow(records, std::int64_t(entry.RecordLength), &size);
    entry.Size = entry.HasSize ? size : 0;
}

} // namespace

// ---- common base ----

bool TIdFTPLPMPiXBase::IsSecondHeadingColumns(const TStringList& columns) const
{
    if (columns.Count() >= 4 && BeginsWith(columns, {"SIZE", "TYP", "EOF", "LIMIT"}))
        return columns.Count() != 8 || BeginsWith(columns, {"R/B", "SECTORS", "#X", "MX"}, 5);
    return columns.Count() == 3 && TextPos("@", FieldAt(columns, 1)) > 0 && FieldAt(columns, 2) == "not" &&
           FieldAt(columns, 3) == "found";
}

// A listing of several groups repeats the headings before each group's entries.
bool TIdFTPLPMPiXBase::IsSummaryLine(std::string_view line) const
{
    return IsHeadingLine(line);
}

// ---- LISTF ----

bool TIdFTPLPMPiX::IsHeadingLine(std::string_view line) const
{
    // "ACCOUNT=" before "GROUP=", a blank before either equals sign allowed.
    std::size_t account = TextPos("ACCOUNT=", line);
    if (account == 0)
        account = TextPos("ACCOUNT =", line);
    std::size_t group = TextPos("GROUP=", line);
    if (group == 0)
        group = TextPos("GROUP =", line);
    if (account > 0 && account < group)
        return true;

    const TStringList columns = HeadingColumns(line);
    if (columns.Count() >= 4 && BeginsWith(columns, {"FILENAME", "CODE", "LOGICAL", "RECORD"}) &&
        (columns.Count() != 5 || FieldAt(columns, 5) == "SPACE"))
        return true;
    return IsSecondHeadingColumns(columns);
}

bool TIdFTPLPMPiX::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdMPiXFTPListItem&>(item);
    const std::string_view line = item.RawLine.view();
    entry.SetFileName(TrimText(line.substr(0, 8)));

    // From character 8 on: an eight-character name leaves its last letter in front of the code.
    std::string rest(line.size() >= 8 ? line.substr(7) : std::string_view());
    if (!rest.empty() && rest.front() != ' ')
        CutWord(rest);
    TStringList columns;
    BreakIntoFields(TrimText(rest), columns);
    ReadRecordColumns(columns, FirstRecordColumn(columns, true), entry);

    entry.ItemKind = ikFile;
    entry.HasLastModified = false;
    return true;
}

// ---- POSIX ----

bool TIdFTPLPMPiXWithPOSIX::IsHeadingLine(std::string_view line) const
{
    if (TextPos("PATH=", line) > 0)
        return true;
    const TStringList columns = HeadingColumns(line);
    if (columns.Count() == 5 && BeginsWith(columns, {"CODE", "LOGICAL", "RECORD", "SPACE", "FILENAME"}))
        return true;
    return IsSecondHeadingColumns(columns);
}

bool TIdFTPLPMPiXWithPOSIX::FillItem(TIdFTPListItem& item, std::string_view) const
{
    auto& entry = static_cast<TIdMPiXFTPListItem&>(item);
    const std::string line = TrimText(item.RawLine.view());
    TStringList columns;
    BreakIntoFields(line, columns);
    const std::size_t first = FirstRecordColumn(columns, false);
    ReadRecordColumns(columns, first, entry);
    // The name follows the eight record and space columns and runs to the end of the line, blanks
    // inside it kept.
    const std::size_t nameColumn = first + 8;
    if (HasField(columns, nameColumn))
        entry.SetFileName(std::string_view(line).substr(std::size_t(columns.Objects(nameColumn - 1)) - 1));

    const std::string name = entry.FileName().str();
    if (!name.empty() && name.back() == '/') {
        entry.ItemKind = ikDirectory;
        entry.SetFileName(std::string_view(name).substr(0, name.size() - 1));
    } else {
        entry.ItemKind = ikFile;
    }
    return true;
}

} // namespace vekftp
