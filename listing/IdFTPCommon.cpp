#include "listing/IdFTPCommon.h"

#include <algorithm>

namespace vekftp {

namespace {

// Dates and times are read on every line of a listing, so their fields are cut as views of the
// text instead of copies.

std::string_view TrimmedView(std::string_view text)
{
    while (!text.empty() && IsTrimmable(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsTrimmable(text.back()))
        text.remove_suffix(1);
    return text;
}

// Where the separator first stands in text, as if text were upper-cased (ASCII) when upper is set.
std::size_t FindSeparator(std::string_view text, std::string_view separator, bool upper)
{
    if (separator.empty())
        return std::string_view::npos;
    // Upper-casing changes no byte that can match a separator without capital letters.
    if (!upper || std::none_of(separator.begin(), separator.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return text.find(separator);
    for (std::size_t i = 0; i + separator.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < separator.size() && UpCaseAscii(text[i + j]) == separator[j])
            ++j;
        if (j == separator.size())
            return i;
    }
    return std::string_view::npos;
}

// CutToken on a view: the text before the first separator (all of it when there is none); rest
// loses it and the separator.
std::string_view CutField(std::string_view& rest, std::string_view separator, bool upper = false)
{
    const std::size_t p = FindSeparator(rest, separator, upper);
    const std::string_view head = rest.substr(0, p);
    rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + separator.size());
    return head;
}

// CountDelimiters, stopping once it passes limit (none when negative): the shape tests ask every
// line of a listing whether a word holds exactly two separators. Cutting fields one after another
// counts the separators that something follows, so one that ends the text does not count.
long CountDelimitersUpTo(std::string_view delimiter, std::string_view text, long limit)
{
    if (delimiter.empty())
        return 0;
    long count = 0;
    if (delimiter.size() == 1) {
        // The words asked about are short: a plain loop beats a library search call.
        const char d = delimiter[0];
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == d && ++count > limit && limit >= 0)
                return count;
        return count;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t p = text.find(delimiter, from);
        if (p == std::string_view::npos)
            return count;
        from = p + delimiter.size();
        if (from == text.size())
            return count;
        if (++count > limit && limit >= 0)
            return count;
    }
}

// The next field of a date or time text: cut at the separator, trimmed, read as an integer.
// Reading does not depend on letter case, so a caller that sees rest upper-cased reads the same.
int NextNumber(std::string_view& rest, std::string_view separator, int defaultValue = 0, bool upper = false)
{
    return ColumnToIntDef(TrimmedView(CutField(rest, separator, upper)), defaultValue);
}

int NextMonthName(std::string_view& rest, std::string_view separator)
{
    return MonthFromName(TrimmedView(CutField(rest, separator)));
}

// FirstNonDigit as a view of the text.
std::string_view FirstNonDigitOf(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!IsDigitChar(text[i]))
            return text.substr(i, 1);
    return {};
}

// Where an ASCII upper-case word first stands in text, letter case ignored.
std::size_t FindIgnoringCase(std::string_view text, std::string_view upperWord)
{
    return FindSeparator(text, upperWord, true);
}

bool AllCharsIn(std::string_view text, std::string_view set)
{
    return std::all_of(text.begin(), text.end(), [&](char c) { return set.find(c) != std::string_view::npos; });
}

bool InRange(int v, int low, int high)
{
    return v >= low && v <= high;
}

TDateTime MakeListingDate(int year, int month, int day)
{
    return MakeDate(ExpandTwoDigitYear(year), month, day);
}

} // namespace

// ---- field routines ----

bool ColumnIsInteger(std::string_view text)
{
    std::int64_t v;
    // A text that begins with a letter other than the hexadecimal marker is no number either.
    if (!text.empty()) {
        const char c = UpCaseAscii(text[0]);
        if (c >= 'A' && c <= 'Z' && c != 'X')
            return false;
    }
    return PlainColumnDigits(text, 18, v) || ParsesAsInteger(text);
}

std::string DropLeadingBlanks(std::string_view text, long n)
{
    std::size_t i = 0;
    while (long(i) < n && i < text.size() && text[i] == ' ')
        ++i;
    return std::string(text.substr(i));
}

std::string LastPathComponent(std::string_view text, std::string_view delimiter)
{
    std::string rest(text), last;
    while (!rest.empty())
        last = CutToken(rest, delimiter);
    return last;
}

long CountChar(char ch, std::string_view text)
{
    return long(std::count(text.begin(), text.end(), ch));
}

long CountDelimiters(std::string_view delimiter, std::string_view text)
{
    return CountDelimitersUpTo(delimiter, text, -1);
}

std::string JoinContinuationLines(std::string_view text, std::size_t index, const TStringList& lines)
{
    std::size_t end = index + 1;
    while (end < lines.Count() && !lines[end].empty() && (lines[end][0] == '\t' || lines[end][0] == ' '))
        ++end;
    if (end == index + 1)
        return std::string(text);
    // Each step joins the trimmed text so far and the trimmed line with one blank; growing the
    // trimmed text in place keeps an entry of many continuation lines linear.
    std::string joined = TrimText(text);
    for (std::size_t i = index + 1; i + 1 < end; ++i) {
        const std::string piece = TrimText(lines[i]);
        if (piece.empty())
            continue;
        if (!joined.empty())
            joined += ' ';
        joined += piece;
    }
    joined += ' ';
    joined += TrimText(lines[end - 1]);
    return joined;
}

std::string TakePrefix(std::string& text, long n, bool del)
{
    const std::size_t count = n > 0 ? std::min(std::size_t(n), text.size()) : 0;
    std::string head = text.substr(0, count);
    if (del)
        text.erase(0, count);
    return head;
}

std::string TakeField(std::string& text, long n, std::string_view delimiter, bool del, bool caseSensitive)
{
    const std::size_t p = TextPos(delimiter, text);
    if (p >= 1 && long(p) <= n)
        return CutToken(text, delimiter, del, caseSensitive);
    return TakePrefix(text, n, del);
}

std::string FirstNonDigit(std::string_view text)
{
    for (char c : text)
        if (!IsDigitChar(c))
            return std::string(1, c);
    return {};
}

std::int32_t LeadingNumber(std::string_view text, bool zeroDefault)
{
    std::string digits;
    for (char c : text) {
        if (IsDigitChar(c))
            digits += c;
        else if (c != ',')
            break;
    }
    return TextToIntDef(digits, zeroDefault ? 0 : -1);
}

std::string SkipLeadingNumber(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!IsDigitChar(text[i]) && text[i] != ',')
            return std::string(text.substr(i));
    return text.empty() ? std::string() : std::string(1, text.back());
}

std::string StripDoubleQuotes(std::string_view text)
{
    if (text.empty() || text[0] != '"')
        return std::string(text);
    const std::string_view rest = text.substr(1);
    return std::string(rest.substr(0, rest.find('"')));
}

std::string TextBetweenBrackets(std::string_view text)
{
    const std::size_t open = text.find('['), close = text.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return {};
    return TrimText(text.substr(open + 1, close - open - 1));
}

std::string StripAngleBrackets(std::string_view text)
{
    if (!text.empty() && text[0] == '<')
        text.remove_prefix(1);
    if (!text.empty() && text.back() == '>')
        text = text.substr(0, text.find('>'));
    return std::string(text);
}

std::string QvtNetFileName(std::string_view line)
{
    const std::string_view head = line.substr(0, 12);
    const std::size_t dot = head.find('.');
    std::string result(head.substr(0, dot));
    if (dot != std::string_view::npos) {
        const std::string_view rest = head.substr(dot + 1);
        if (!TrimText(rest).empty()) {
            result += '.';
            result += rest.substr(0, rest.find(' '));
        }
    }
    return result.substr(0, result.find('/'));
}

void SplitFactsAndName(std::string_view text, TStringList& facts, std::string_view separator,
                       std::string_view nameDelimiter, std::string& name)
{
    facts.Clear();
    const std::size_t p = nameDelimiter.empty() ? std::string_view::npos : text.find(nameDelimiter);
    std::string rest(text.substr(0, p));
    name = p == std::string_view::npos ? std::string() : std::string(text.substr(p + nameDelimiter.size()));
    if (rest.empty()) {
        facts.Add(std::string());
        return;
    }
    while (!rest.empty())
        facts.Add(CutToken(rest, separator));
}

TIdPowerQueueDisposition DispositionFromLetter(char ch)
{
    for (std::size_t i = 0; i < PowerDispositionLetters.size(); ++i)
        if (PowerDispositionLetters[i] == ch)
            return TIdPowerQueueDisposition(i);
    return pqdD;
}

// ---- line classifiers ----

bool IsDashLine(std::string_view line)
{
    return AllCharsIn(line, " -+\x96");
}

bool IsTotalCountLine(std::string_view line)
{
    // Every line of a listing is asked: most are turned away by their first character.
    return !line.empty() && (line[0] == 't' || line[0] == 'T') && StartsWithUpperPrefix(line, "TOTAL") &&
           line.back() != ':';
}

bool IsLsErrorLine(std::string_view line)
{
    // Servers that run ls through the shell's path report its errors as "ls:".
    return line.starts_with("/bin/ls:") || line.starts_with("ls:");
}

bool LooksLikeTypedFiveColumnLine(std::string_view line)
{
    TStringList fields;
    BreakIntoFields(TrimTextRight(line), fields, " ");
    return fields.Count() > 4 && (fields[2] == "F" || fields[2] == "D") && fields[4] != "-";
}

bool IsInCodeTables(std::string_view text, const std::vector<std::string_view>& shortCodes,
                    const std::vector<std::string_view>& longCodes)
{
    if (text.size() == 3)
        return text == "---" || IndexOfText(text, longCodes, true) >= 0;
    if (text.size() == 1)
        return IndexOfText(text, shortCodes, true) >= 0;
    return false;
}

bool IsSterCommFlagsField(std::string_view text)
{
    return !text.empty() && AllCharsIn(text, "ACDEGIMNPRTUXS -");
}

bool IsSterCommProtocolField(std::string_view text)
{
    return IsInCodeTables(text, SterCommProtocolLetters, SterCommProtocols);
}

bool IsSterCommModeField(std::string_view text)
{
    return IsInCodeTables(text, SterCommModeLetters, SterCommModes);
}

// ---- date and time routines ----

TDateTime UnixTimeToUtc(std::string_view text)
{
    return UnixSecondsToDateTime(TextToInt64(text));
}

TDateTime UnixTimeToLocal(std::string_view text)
{
    return UnixTimeToUtc(text) - TimeZoneBiasDays();
}

int ThisYear()
{
    int y, m, d;
    SplitDate(CurrentDateTime(), y, m, d);
    return y;
}

int ExpandTwoDigitYear(int year)
{
    if (year >= 1000)
        return year;
    const int century = ThisYear() / 100 * 100;
    const int window = TwoDigitYearWindow();
    return window != 0 && year > window ? year + century - 100 : year + century;
}

int YearForUndatedEntry(int day, int month)
{
    int y, m, d;
    SplitDate(CurrentDateTime(), y, m, d);
    return YearForUndatedEntry(day, month, y, m, d);
}

int YearForUndatedEntry(int day, int month, int thisYear, int thisMonth, int today)
{
    // A server clock slightly ahead of ours lists today's files as tomorrow's: up to one day
    // ahead is still this year.
    TDateTime listed, now;
    if (TryMakeDate(thisYear, month, day, listed) && TryMakeDate(thisYear, thisMonth, today, now))
        return listed > now + 1 ? thisYear - 1 : thisYear;
    return month > thisMonth || (month == thisMonth && day > today) ? thisYear - 1 : thisYear;
}

namespace {

// The day of the year (1-based) of a possible date.
int DayOfYear(int year, int month, int day)
{
    static constexpr int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return before[month - 1] + (month > 2 && IsLeapYear(year) ? 1 : 0) + day;
}

bool IsPossibleDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

} // namespace

void TListingToday::ReadClock()
{
    SplitDate(CurrentDateTime(), year_, month_, day_);
    dayOfYear_ = IsPossibleDate(year_, month_, day_) ? DayOfYear(year_, month_, day_) : 0;
    read_ = true;
}

int TListingToday::YearFor(int day, int month)
{
    Read();
    // Both dates lie in this year, so comparing days of the year compares the dates.
    if (dayOfYear_ != 0 && IsPossibleDate(year_, month, day))
        return DayOfYear(year_, month, day) > dayOfYear_ + 1 ? year_ - 1 : year_;
    return YearForUndatedEntry(day, month, year_, month_, day_);
}

void SwapIntegers(int& a, int& b)
{
    std::swap(a, b);
}

bool LooksLikeYearFirstDate(std::string_view text)
{
    auto sepAt = [&](std::size_t pos) { return pos <= text.size() && (text[pos - 1] == '/' || text[pos - 1] == '-'); };
    auto numberAt = [&](std::size_t from, std::size_t count) {
        return from + count - 1 <= text.size() && ParsesAsInteger(text.substr(from - 1, count));
    };
    if (sepAt(5) && sepAt(8) && numberAt(1, 4) && numberAt(6, 2) && numberAt(9, 2))
        return true;
    return sepAt(3) && sepAt(6) && numberAt(1, 2) && numberAt(4, 2) && numberAt(7, 2);
}

bool LooksLikeDayMonthNameYear(std::string_view text, std::string_view separator)
{
    if (CountDelimitersUpTo(separator, text, 2) != 2)
        return false;
    std::string_view rest = text;
    return InRange(NextNumber(rest, separator), 1, 31) && NextMonthName(rest, separator) != 0 && ParsesAsInteger(rest);
}

bool LooksLikeMonthDayYear(std::string_view text, std::string_view separator)
{
    if (CountDelimitersUpTo(separator, text, 2) != 2)
        return false;
    std::string_view rest = text;
    return InRange(NextNumber(rest, separator), 1, 12) && InRange(NextNumber(rest, separator), 1, 31) &&
           ParsesAsInteger(rest);
}

bool LooksLikeClockTime(std::string_view text, std::string_view separator)
{
    if (CountDelimitersUpTo(separator, text, 0) < 1)
        return false;
    std::string_view rest = text;
    if (!InRange(NextNumber(rest, separator, -1), 0, 23) || !InRange(NextNumber(rest, separator, -1), 0, 59))
        return false;
    const std::string_view third = TrimmedView(CutField(rest, separator));
    return third.empty() || InRange(ColumnToIntDef(third, -1), 0, 59);
}

bool LacksDateTimeAtColumn36(std::string_view line)
{
    auto columns = [&](std::size_t from, std::size_t count) {
        return from <= line.size() ? line.substr(from - 1, count) : std::string_view();
    };
    return !(LooksLikeMonthDayYear(columns(36, 10), "-") && line.size() >= 46 && line[45] == ' ' &&
             LooksLikeClockTime(columns(47, 5), ":"));
}

namespace {

// Three numbers of at most four digits parted by the same "-", "/" or ".": the numeric date of
// nearly every line that has one, read in one look. False for any other text.
bool ReadPlainDate(std::string_view text, int (&numbers)[3])
{
    std::size_t field = 0, digits = 0;
    char separator = 0;
    int value = 0;
    for (const char c : text) {
        if (IsDigitChar(c)) {
            if (++digits > 4)
                return false;
            value = value * 10 + (c - '0');
            continue;
        }
        if (digits == 0 || field == 2 || (c != '-' && c != '/' && c != '.') || (separator && c != separator))
            return false;
        separator = c;
        numbers[field++] = value;
        digits = 0;
        value = 0;
    }
    if (field != 2 || digits == 0)
        return false;
    numbers[2] = value;
    return true;
}

} // namespace

TDateTime ParseYearMonthDay(std::string_view text)
{
    int numbers[3];
    if (ReadPlainDate(text, numbers))
        return MakeListingDate(numbers[0], numbers[1], numbers[2]);
    const std::string_view separator = FirstNonDigitOf(text);
    std::string_view rest = text;
    const int year = NextNumber(rest, separator);
    const int month = NextNumber(rest, separator);
    const int day = NextNumber(rest, separator);
    return MakeListingDate(year, month, day);
}

TDateTime ParseYearMonthNameDay(std::string_view text, std::string_view separator)
{
    std::string_view rest = text;
    const int year = NextNumber(rest, separator);
    const int month = NextMonthName(rest, separator);
    const int day = NextNumber(rest, separator);
    return MakeListingDate(year, month, day);
}

TDateTime ParseMonthOrNameDayYear(std::string_view text, std::string_view separator, bool completeYear)
{
    std::string_view rest = text;
    const std::string_view monthField = TrimmedView(CutField(rest, separator));
    int month = ColumnToIntDef(monthField, 0);
    if (month == 0)
        month = MonthFromName(monthField);
    const int day = NextNumber(rest, separator);
    int year = NextNumber(rest, separator);
    if (completeYear && year == 0)
        year = YearForUndatedEntry(day, month);
    return MakeListingDate(year, month, day);
}

TDateTime ParseDayMonthNameYear(std::string_view text, std::string_view separator)
{
    std::string_view rest = text;
    const int day = NextNumber(rest, separator);
    const int month = NextMonthName(rest, separator);
    const int year = NextNumber(rest, separator);
    return MakeListingDate(year, month, day);
}

TDateTime ParseMonthDayYear(std::string_view text)
{
    int numbers[3];
    if (ReadPlainDate(text, numbers))
        return MakeListingDate(numbers[2], numbers[0], numbers[1]);
    const std::string_view separator = FirstNonDigitOf(text);
    std::string_view rest = text;
    const int month = NextNumber(rest, separator);
    const int day = NextNumber(rest, separator);
    const int year = NextNumber(rest, separator);
    return MakeListingDate(year, month, day);
}

TDateTime ParseSlashDate(std::string_view text)
{
    int year, month, day;
    SplitDate(CurrentDateTime(), year, month, day);
    std::string_view rest = text;
    if (TextPos("/", text) == 3) {
        const int a = NextNumber(rest, "/", year);
        if (a >= 13 || a <= 0) {
            year = a;
            month = NextNumber(rest, "/", month);
            day = NextNumber(rest, "/", day);
        } else {
            month = a;
            day = NextNumber(rest, "/", day);
            year = NextNumber(rest, "/", year);
        }
    } else {
        year = NextNumber(rest, "/", year);
        month = NextNumber(rest, "/", month);
        day = NextNumber(rest, "/", day);
    }
    return MakeListingDate(year, month, day);
}

TDateTime ParseNumericDateGuessingOrder(std::string_view text)
{
    const std::string_view separator = FirstNonDigitOf(text);
    if (separator.empty())
        return 0;
    std::string_view rest = text;
    int a = NextNumber(rest, separator);
    int b = NextNumber(rest, separator);
    int c = NextNumber(rest, separator);
    if (b > 12)
        SwapIntegers(a, b);
    if (a > 31)
        SwapIntegers(a, c);
    return MakeListingDate(c, b, a);
}

namespace {

// The value of two or fewer digits, -1 for anything else.
int SmallNumber(std::string_view digits)
{
    std::int64_t v;
    return PlainColumnDigits(digits, 2, v) ? int(v) : -1;
}

// H:MM or HH:MM with AM, PM (any case) or nothing after it: the clock of nearly every listing line,
// read in one look. False for any other text, which the general reading takes.
bool ReadPlainClock(std::string_view text, int& hour, int& minute, bool& am, bool& pm)
{
    am = pm = false;
    if (text.size() >= 2 && UpCaseAscii(text.back()) == 'M') {
        const char c = UpCaseAscii(text[text.size() - 2]);
        am = c == 'A';
        pm = c == 'P';
        if (am || pm)
            text.remove_suffix(2);
    }
    if ((text.size() != 4 && text.size() != 5) || text[text.size() - 3] != ':')
        return false;
    hour = SmallNumber(text.substr(0, text.size() - 3));
    minute = SmallNumber(text.substr(text.size() - 2));
    return hour >= 0 && minute >= 0;
}

} // namespace

TDateTime ParseClockTime(std::string_view text)
{
    int clockHour, clockMinute;
    bool clockAm, clockPm;
    if (ReadPlainClock(text, clockHour, clockMinute, clockAm, clockPm)) {
        if (clockPm && clockHour < 12)
            clockHour += 12;
        if (clockAm && clockHour == 12)
            clockHour = 0;
        return MakeTime(clockHour, clockMinute, 0, 0);
    }
    // Read as the upper-cased text: the suffixes in any case, the separator as it stands.
    std::string_view rest = text;
    bool pm = false, am = false;
    for (std::string_view suffix : {"PM", "AM", "P", "A"}) {
        const std::size_t p = FindIgnoringCase(rest, suffix);
        if (p == std::string_view::npos)
            continue;
        rest = rest.substr(0, p);
        (suffix[0] == 'P' ? pm : am) = true;
    }
    rest = TrimmedView(rest);
    const std::string_view separator = FirstNonDigitOf(text);
    int hour = NextNumber(rest, separator, 0, true);
    const int minute = NextNumber(rest, separator, 0, true);
    if (pm && hour < 12)
        hour += 12;
    if (am && hour == 12)
        hour = 0;
    const int second = NextNumber(rest, separator, 0, true);
    const int millisecond = NextNumber(rest, separator, 0, true);
    return MakeTime(hour, minute, second, millisecond);
}

// ---- permission and attribute text routines ----

namespace {

// For each byte, bit i when it may stand at position i of the lenient form and bit 16 + i when it
// may stand there in the strict form: one look-up per character, since every line is tested.
constexpr std::array<std::uint32_t, 256> PermissionCharMasks = [] {
    constexpr std::string_view lenient[10] = {"LD-BCPS", "TSRWX-",  "TSRWX-A", "TSRWX-", "TSRWX-H",
                                              "TSRWX-",  "TSRWX-Y", "TSRWX-A", "TSRWX-", "TSRWX-"};
    std::array<std::uint32_t, 256> masks{};
    for (std::size_t i = 0; i < 10; ++i) {
        for (char c : lenient[i]) {
            masks[static_cast<unsigned char>(c)] |= 1u << i;
            if (c >= 'A' && c <= 'Z')
                masks[static_cast<unsigned char>(c + 32)] |= 1u << i;
        }
        const std::string_view strict = i == 0 ? "d-" : i == 9 ? "tsrwx- " : "tsrwx-";
        for (char c : strict)
            masks[static_cast<unsigned char>(c)] |= 1u << (16 + i);
    }
    return masks;
}();

} // namespace

bool LooksLikeUnixPermissions(std::string_view text, bool strict)
{
    if (text.size() < 10)
        return false;
    const unsigned shift = strict ? 16 : 0;
    for (std::size_t i = 0; i < 10; ++i)
        if (!(PermissionCharMasks[static_cast<unsigned char>(text[i])] >> shift & (1u << i)))
            return false;
    return true;
}

std::string PermissionBitsToText(std::uint16_t mode)
{
    struct Position {
        char letter;
        std::uint16_t bit;
        std::uint16_t special;
        char specialLetter;
    };
    static constexpr Position positions[9] = {
        {'r', 0x100, 0, 0},      {'w', 0x80, 0, 0}, {'x', 0x40, 0x800, 's'}, {'r', 0x20, 0, 0},       {'w', 0x10, 0, 0},
        {'x', 0x08, 0x400, 's'}, {'r', 0x04, 0, 0}, {'w', 0x02, 0, 0},       {'x', 0x01, 0x200, 't'},
    };
    std::string text(9, '-');
    for (std::size_t i = 0; i < 9; ++i) {
        const Position& p = positions[i];
        if (p.special && (mode & p.special))
            text[i] = p.specialLetter;
        else if (mode & p.bit)
            text[i] = p.letter;
    }
    return text;
}

std::uint16_t OctalDigitsToPermissionBits(std::uint32_t n)
{
    const std::uint32_t d3 = (n / 1000) & 7, d2 = ((n % 1000) / 100) & 7, d1 = ((n % 100) / 10) & 7, d0 = (n % 10) & 7;
    return std::uint16_t(d3 << 9 | d2 << 6 | d1 << 3 | d0);
}

std::string ModeNumberToPermissionText(std::uint32_t n)
{
    return PermissionBitsToText(OctalDigitsToPermissionBits(n));
}

bool IsNovellRightsText(std::string_view text)
{
    return !text.empty() && AllCharsIn(text, "-RWCEAFMS");
}

bool IsDirectoryBanner(std::string_view line)
{
    return !line.empty() && line.back() == ':' && !LooksLikeUnixPermissions(line, false);
}

bool LooksLikePrintServicesLine(std::string_view line)
{
    // A blank after the first character when a bracket follows it, built in one go.
    std::string text;
    if (line.size() >= 2 && line[1] == '[')
        text.append(line.substr(0, 1)).append(" ").append(line.substr(1));
    else
        text.assign(line);
    TStringList fields;
    BreakIntoFields(text, fields, " ");
    if (fields.Count() < 9 || !ParsesAsInteger(fields[6]) || !LooksLikeClockTime(fields[7], ":"))
        return false;
    const std::string suffix = UpperCaseAscii(fields[8]);
    return suffix == "AM" || suffix == "PM";
}

} // namespace vekftp
