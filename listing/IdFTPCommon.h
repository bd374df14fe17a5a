// Field, line, table, date and permission routines shared by the listing parsers. Texts are bytes,
// positions are 1-based, trimming removes codes <= 32, case changes touch ASCII letters only.
//
// A parser reaches for these for what a piece of a line means (a date or clock time, permissions
// or rights, a code from a table several families share), to tell heading, total and dash lines,
// and for the field routines several layouts read alike (TakeField, TakePrefix, ColumnToIntDef).
// Words at blanks, fixed columns and the fields of BreakIntoFields are cut with
// listing/parsers/IdFTPListParseWords.h; plain text work is platform/rtl/TextRoutines.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

// ---- constant tables ----

// In TAuthCmd order from tAuthTLS.
inline const std::vector<std::string_view> AuthMechanismNames = {"TLS", "SSL", "TLS-C", "TLS-P"};
inline const std::vector<std::string_view> VseRootEntryTypes = {"<Directory>",    "<VSE VTOC>",     "<Library>",
                                                                "<Power Queues>", "<VSAM Catalog>", "Entry Seq VSAM"};
inline const std::vector<std::string_view> JobQueueStatusWords = {"INPUT", "HELD", "ACTIVE", "OUTPUT"};
inline const std::vector<std::string_view> UnitreeResidenceCodes = {"AR", "DK"};
inline const std::vector<std::string_view> SterCommProtocols = {"TCP", "BSC", "FTP", "ASY", "AS2", "FTS"};
inline const std::vector<std::string_view> SterCommProtocolLetters = {"A", "B", "F", "G", "H", "Q", "W"};
inline const std::vector<std::string_view> SterCommModes = {"BIN", "ASC", "EBC"};
inline const std::vector<std::string_view> SterCommModeLetters = {"Y", "Z", "K"};

// Disposition letter of a POWER queue entry, in the order of PowerDispositionLetters.
enum TIdPowerQueueDisposition : std::uint8_t {
    pqdA = 0,
    pqdD,
    pqdH,
    pqdK,
    pqdL,
    pqdX,
    pqdY,
    pqdStar,
    pqdI,
    pqdN,
    pqdT
};
inline constexpr std::array<char, 11> PowerDispositionLetters = {'A', 'D', 'H', 'K', 'L', 'X', 'Y', '*', 'I', 'N', 'T'};

// ---- field routines ----

// The value of text when it is nothing but at most maxDigits decimal digits.
inline bool PlainColumnDigits(std::string_view text, std::size_t maxDigits, std::int64_t& value)
{
    if (text.empty() || text.size() > maxDigits)
        return false;
    std::int64_t v = 0;
    for (char c : text) {
        if (!IsDigitChar(c))
            return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

// TextToIntDef, TextToInt64Def and ParsesAsInteger with a short way for the plain digits that
// listing columns nearly always hold; any other text goes to the general routine.
inline std::int32_t ColumnToIntDef(std::string_view text, std::int32_t defaultValue)
{
    std::int64_t v;
    return PlainColumnDigits(text, 9, v) ? std::int32_t(v) : TextToIntDef(text, defaultValue);
}

inline std::int64_t ColumnToInt64Def(std::string_view text, std::int64_t defaultValue)
{
    std::int64_t v;
    return PlainColumnDigits(text, 18, v) ? v : TextToInt64Def(text, defaultValue);
}

bool ColumnIsInteger(std::string_view text);

// Up to n leading blanks removed (not TABs).
std::string DropLeadingBlanks(std::string_view text, long n);
// The part after the last delimiter; a delimiter at the very end is ignored.
std::string LastPathComponent(std::string_view text, std::string_view delimiter);
long CountChar(char ch, std::string_view text);
// One less than the number of pieces; a delimiter at the very end is not counted.
long CountDelimiters(std::string_view delimiter, std::string_view text);
// Joins to text every following line of lines (from index + 1) that begins with TAB or blank.
std::string JoinContinuationLines(std::string_view text, std::size_t index, const TStringList& lines);
// The first n characters; with del they leave text.
std::string TakePrefix(std::string& text, long n, bool del = true);
// CutToken when the delimiter stands at a position from 1 to n, else the first n characters.
std::string TakeField(std::string& text, long n, std::string_view delimiter, bool del = true,
                      bool caseSensitive = true);
// The first character that is not a digit, or empty text.
std::string FirstNonDigit(std::string_view text);
// The digits at the start, commas skipped; default 0 (zeroDefault) or -1.
std::int32_t LeadingNumber(std::string_view text, bool zeroDefault);
// The text from the first character that is neither digit nor comma.
std::string SkipLeadingNumber(std::string_view text);
std::string StripDoubleQuotes(std::string_view text);
std::string TextBetweenBrackets(std::string_view text);
std::string StripAngleBrackets(std::string_view text);
std::string QvtNetFileName(std::string_view line);
// Facts (the text before the first nameDelimiter, cut at separator) and the name after it.
void SplitFactsAndName(std::string_view text, TStringList& facts, std::string_view separator,
                       std::string_view nameDelimiter, std::string& name);
TIdPowerQueueDisposition DispositionFromLetter(char ch);

// ---- line classifiers ----

bool IsDashLine(std::string_view line);
bool IsTotalCountLine(std::string_view line);
bool IsLsErrorLine(std::string_view line);
bool LooksLikeTypedFiveColumnLine(std::string_view line);
bool IsInCodeTables(std::string_view text, const std::vector<std::string_view>& shortCodes,
                    const std::vector<std::string_view>& longCodes);
bool IsSterCommFlagsField(std::string_view text);
bool IsSterCommProtocolField(std::string_view text);
bool IsSterCommModeField(std::string_view text);

// ---- date and time routines ----

// Seconds since 1970-01-01 (read as 64-bit; raises EConvertError when no integer) as UTC.
TDateTime UnixTimeToUtc(std::string_view text);
// UnixTimeToUtc minus TimeZoneBiasDays.
TDateTime UnixTimeToLocal(std::string_view text);
int ThisYear();
int ExpandTwoDigitYear(int year);
// This year, or last year when day/month lies more than one day after today.
int YearForUndatedEntry(int day, int month);
// The same against today's date as the caller read it, for passes that read the clock once.
int YearForUndatedEntry(int day, int month, int thisYear, int thisMonth, int today);

// Today's date for one listing pass: read from the clock when first asked, then kept, so that a
// pass over a million lines reads the clock once.
class TListingToday {
public:
    int Year()
    {
        Read();
        return year_;
    }
    int Month()
    {
        Read();
        return month_;
    }
    int Day()
    {
        Read();
        return day_;
    }
    // YearForUndatedEntry against the date kept.
    int YearFor(int day, int month);

private:
    void Read()
    {
        if (!read_)
            ReadClock();
    }
    void ReadClock();

    bool read_ = false;
    int year_ = 0, month_ = 0, day_ = 0;
    // Today as the day of its year (1-based), 0 when today is no possible date.
    int dayOfYear_ = 0;
};
void SwapIntegers(int& a, int& b);

// Shape tests; they never raise.
bool LooksLikeYearFirstDate(std::string_view text);
bool LooksLikeDayMonthNameYear(std::string_view text, std::string_view separator);
bool LooksLikeMonthDayYear(std::string_view text, std::string_view separator);
bool LooksLikeClockTime(std::string_view text, std::string_view separator);
bool LacksDateTimeAtColumn36(std::string_view line);

// Conversions; an impossible date or time raises EConvertError.
TDateTime ParseYearMonthDay(std::string_view text);
TDateTime ParseYearMonthNameDay(std::string_view text, std::string_view separator);
TDateTime ParseMonthOrNameDayYear(std::string_view text, std::string_view separator, bool completeYear);
TDateTime ParseDayMonthNameYear(std::string_view text, std::string_view separator);
TDateTime ParseMonthDayYear(std::string_view text);
TDateTime ParseSlashDate(std::string_view text);
TDateTime ParseNumericDateGuessingOrder(std::string_view text);
TDateTime ParseClockTime(std::string_view text);

// ---- permission and attribute text routines ----

bool LooksLikeUnixPermissions(std::string_view text, bool strict);
// Nine characters "rwxrwxrwx" with "-" for a clear bit, "s"/"t" for the special bits.
std::string PermissionBitsToText(std::uint16_t mode);
// The decimal digits of n read as octal digits (8 counts as 0, 9 as 1).
std::uint16_t OctalDigitsToPermissionBits(std::uint32_t n);
std::string ModeNumberToPermissionText(std::uint32_t n);
bool IsNovellRightsText(std::string_view text);
bool IsDirectoryBanner(std::string_view line);
bool LooksLikePrintServicesLine(std::string_view line);

} // namespace vekftp
