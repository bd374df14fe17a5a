/*
 * Converts between TDateTime values, calendar fields, Unix seconds and MLSD time texts. Decoding
 * passes through SplitDayAndMs, which checks the range and splits a value into day and
 * millisecond; encoding passes through TryMakeDate and TryMakeTime, which the raising forms wrap.
 * The calendar arithmetic counts days from 1970-01-01, and UnixDateDelta shifts them to
 * TDateTime's own day zero. The current time and zone come from CurrentClock(), so a clock
 * override reaches these functions as well. The MLSD functions share ReadMlsTime and LeapAdjusted.
 */
#include "platform/rtl/DateUtils.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/Clock.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// Days from 1970-01-01 to the civil date, proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. The division is floored so that yoe stays within 0 to
    // 399 for negative years too.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March counts as month 0 and February as 11; (153 * month + 2) / 5 gives the days before that
    // month, such as 31 for April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era 4 gives 584388 and doe is 135080, together 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters only on the era's
    // final day, 146096, which would otherwise come out as year 400 instead of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Months 0 to 9 are March to December; 10 and 11 are January and February, which belong to the
    // next calendar year, hence the 1 added below.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// 0001-01-01 and the day after 9999-12-31, as TDateTime day numbers.
constexpr std::int64_t MinDay = -693593;
constexpr std::int64_t EndDay = 2958466;

// The value as whole days (floor) and milliseconds into that day; false when out of range.
bool SplitDayAndMs(TDateTime dt, std::int64_t& day, std::int64_t& ms)
{
    // NaN would pass both comparisons, so it needs its own test before llround, which has no
    // defined result for it.
    if (!std::isfinite(dt) || dt < double(MinDay) || dt >= double(EndDay))
        return false;
    const std::int64_t total = std::llround(dt * double(MSecsPerDay));
    // Floors negative totals: -1.75 is -151200000 ms, which gives day -2 and 21600000 ms, or
    // 06:00.
    day = total >= 0 ? total / MSecsPerDay : -((-total + MSecsPerDay - 1) / MSecsPerDay);
    ms = total - day * MSecsPerDay;
    // Checked again because rounding can carry a value just below EndDay up to EndDay itself.
    return day >= MinDay && day < EndDay;
}

} // namespace

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryMakeDate(int year, int month, int day, TDateTime& date)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    date = double(DaysFromCivil(year, unsigned(month), unsigned(day))) + UnixDateDelta;
    return true;
}

TDateTime MakeDate(int year, int month, int day)
{
    TDateTime d;
    if (!TryMakeDate(year, month, day, d))
        throw EConvertError("Invalid argument to date encode");
    return d;
}

bool TryMakeTime(int hour, int minute, int second, int millisecond, TDateTime& time)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        return false;
    // Summed as whole milliseconds and divided once, so there is a single rounding: 06:00 is
    // 21600000 / 86400000 = 0.25.
    const std::int64_t ms = ((std::int64_t(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
    time = double(ms) / double(MSecsPerDay);
    return true;
}

TDateTime MakeTime(int hour, int minute, int second, int millisecond)
{
    TDateTime t;
    if (!TryMakeTime(hour, minute, second, millisecond, t))
        throw EConvertError("Invalid argument to time encode");
    return t;
}

void SplitDate(TDateTime dateTime, int& year, int& month, int& day)
{
    std::int64_t d, ms;
    if (!SplitDayAndMs(dateTime, d, ms)) {
        year = month = day = 0;
        return;
    }
    CivilFromDays(d - std::int64_t(UnixDateDelta), year, month, day);
}

void SplitTime(TDateTime dateTime, int& hour, int& minute, int& second, int& millisecond)
{
    std::int64_t d, ms;
    if (!SplitDayAndMs(dateTime, d, ms)) {
        hour = minute = second = millisecond = 0;
        return;
    }
    millisecond = int(ms % 1000);
    second = int(ms / 1000 % 60);
    minute = int(ms / 60000 % 60);
    hour = int(ms / 3600000);
}

int DayOfWeek(TDateTime dateTime)
{
    std::int64_t d, ms;
    if (!SplitDayAndMs(dateTime, d, ms))
        return 0;
    // Day 0 (1899-12-30) was a Saturday.
    const std::int64_t r = ((d - 1) % 7 + 7) % 7;
    // r is 0 for Sunday and 6 for Saturday. The extra + 7 above keeps it positive for days before
    // the epoch: day 0 gives 6 and returns 7.
    return int(r) + 1;
}

TDateTime UnixSecondsToDateTime(std::int64_t seconds)
{
    // Whole days and the rest separately, so large values keep their seconds; floored without
    // negating, which the most negative value cannot survive.
    std::int64_t days = seconds / SecsPerDay;
    std::int64_t rest = seconds % SecsPerDay;
    // One second before 1970 divides into 0 days and -1 second, which becomes day -1 and 86399
    // seconds.
    if (rest < 0) {
        --days;
        rest += SecsPerDay;
    }
    return double(days) + UnixDateDelta + double(rest) / double(SecsPerDay);
}

std::int64_t DateTimeToUnixSeconds(TDateTime dateTime)
{
    std::int64_t d, ms;
    if (!SplitDayAndMs(dateTime, d, ms))
        throw EConvertError("Invalid argument to date encode");
    // A remainder of 499 ms rounds down and 500 ms rounds up; 23:59:59.500 becomes 86400 seconds,
    // the next day's midnight.
    return (d - std::int64_t(UnixDateDelta)) * SecsPerDay + (ms + 500) / 1000;
}

namespace {

// Three bytes as one number, the letters upper-cased.
constexpr std::uint32_t MonthKey(char a, char b, char c)
{
    const auto up = [](char ch) {
        // Taken as unsigned, or a byte above 127 could sign-extend into its neighbours' bits.
        const auto byte = static_cast<unsigned char>(ch);
        return std::uint32_t(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
    };
    return up(a) << 16 | up(b) << 8 | up(c);
}

// Being constexpr, this overload can serve in case labels; the array's fourth element is the
// terminating zero and is left out.
constexpr std::uint32_t MonthKey(const char (&name)[4])
{
    return MonthKey(name[0], name[1], name[2]);
}

} // namespace

int MonthFromName(std::string_view name)
{
    // Every listing line asks, so one switch instead of twelve comparisons.
    if (name.size() != 3)
        return 0;
    switch (MonthKey(name[0], name[1], name[2])) {
    case MonthKey("JAN"): return 1;
    case MonthKey("FEB"): return 2;
    case MonthKey("MAR"): return 3;
    case MonthKey("APR"): return 4;
    case MonthKey("MAY"): return 5;
    case MonthKey("JUN"): return 6;
    case MonthKey("JUL"): return 7;
    case MonthKey("AUG"): return 8;
    case MonthKey("SEP"): return 9;
    case MonthKey("OCT"): return 10;
    case MonthKey("NOV"): return 11;
    case MonthKey("DEC"): return 12;
    default: return 0;
    }
}

std::uint16_t TwoDigitYearWindow()
{
    return 50;
}

TDateTime CurrentDateTime()
{
    return CurrentClock().LocalNow();
}

TDateTime TimeZoneBiasDays()
{
    std::int32_t bias = 0;
    std::string error;
    if (!CurrentClock().TryBiasMinutes(bias, error))
        throw Exception(error);
    return double(bias) / 1440.0;
}

TDateTime LocalUtcOffset()
{
    std::int32_t bias = 0;
    std::string error;
    if (!CurrentClock().TryBiasMinutes(bias, error))
        throw Exception("Failed attempting to retrieve time zone information.");
    // MakeTime takes no negative fields, so the size is encoded first and the sign put back,
    // reversed: a bias of -120 gives +2 hours, 300 gives -5 hours.
    const int minutes = bias < 0 ? -bias : bias;
    const TDateTime offset = MakeTime(minutes / 60, minutes % 60, 0, 0);
    return bias > 0 ? -offset : offset;
}

namespace {

// TextToIntDef(text, 0) of a fixed-width field of an MLSD time, which nearly always is plain digits.
int MlsField(std::string_view text)
{
    int v = 0;
    for (char c : text) {
        if (!IsDigitChar(c))
            return TextToIntDef(text, 0);
        v = v * 10 + (c - '0');
    }
    return text.empty() ? 0 : v;
}

// The fields of an MLSD time value; a leap second reads as second 59 with leap set.
struct TMlsTimeFields {
    int year, month, day, hour, minute, second, ms;
    bool leap;
};

TMlsTimeFields ReadMlsTime(std::string_view text)
{
    auto field = [&](std::size_t from, std::size_t count) {
        // A field beyond the text reads as 0, so "20240131" is midnight, while "202401" has day 0
        // and is refused by TryMakeDate.
        return from < text.size() ? MlsField(text.substr(from, count)) : 0;
    };
    TMlsTimeFields f{field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2), 0, false};
    const std::size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        // Three digits of the fraction, padded with zeros.
        char fraction[3] = {'0', '0', '0'};
        // ".5" becomes "500", or 500 ms; digits after the third are cut off, not rounded.
        const std::string_view given = text.substr(dot + 1, 3);
        std::copy(given.begin(), given.end(), fraction);
        f.ms = MlsField(std::string_view(fraction, 3));
    }
    // A leap second is the first second of the next minute.
    f.leap = f.second == 60;
    // TryMakeTime refuses second 60, so 59 is encoded and LeapAdjusted adds the second afterwards:
    // 20161231235960 becomes 2017-01-01 00:00:00.
    if (f.leap)
        f.second = 59;
    return f;
}

TDateTime LeapAdjusted(const TMlsTimeFields& f, TDateTime value)
{
    return f.leap ? value + 1.0 / double(SecsPerDay) : value;
}

} // namespace

bool TryMlsTimeToUtc(std::string_view text, TDateTime& utc)
{
    if (text.empty()) {
        utc = 0;
        return true;
    }
    const TMlsTimeFields f = ReadMlsTime(text);
    TDateTime date, time;
    if (!TryMakeDate(f.year, f.month, f.day, date) || !TryMakeTime(f.hour, f.minute, f.second, f.ms, time))
        return false;
    // Written only after both checks have passed, which keeps utc untouched on failure.
    utc = LeapAdjusted(f, date + time);
    return true;
}

TDateTime MlsTimeToUtc(std::string_view text)
{
    if (text.empty())
        return 0;
    const TMlsTimeFields f = ReadMlsTime(text);
    return LeapAdjusted(f, MakeDate(f.year, f.month, f.day) + MakeTime(f.hour, f.minute, f.second, f.ms));
}

TDateTime MlsTimeToLocal(std::string_view text)
{
    // Returns before the zone is consulted; otherwise empty text would give the bare offset, or
    // raise when the zone cannot be read.
    if (text.empty())
        return 0;
    return MlsTimeToUtc(text) + LocalUtcOffset();
}

} // namespace vekftp
