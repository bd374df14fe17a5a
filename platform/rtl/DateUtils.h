// The runtime's date routines on TDateTime (days since 1899-12-30, time of day as the fraction).
// Decoding uses floor semantics: -1.75 is 1899-12-28 06:00, so date + time arithmetic holds for
// dates before the epoch as well.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/SysUtils.h"

namespace vekftp {

inline constexpr TDateTime UnixDateDelta = 25569.0; // 1970-01-01
inline constexpr std::int64_t SecsPerDay = 86400;
inline constexpr std::int64_t MSecsPerDay = 86400000;

bool IsLeapYear(int year);
// 28 to 31; 0 for a month outside 1 to 12.
int DaysInMonth(int year, int month);

// Year 1 to 9999, month 1 to 12, day within the month.
bool TryMakeDate(int year, int month, int day, TDateTime& date);
// Raises EConvertError "Invalid argument to date encode".
TDateTime MakeDate(int year, int month, int day);
// Hour 0 to 23, minute and second 0 to 59, millisecond 0 to 999.
bool TryMakeTime(int hour, int minute, int second, int millisecond, TDateTime& time);
// Raises EConvertError "Invalid argument to time encode".
TDateTime MakeTime(int hour, int minute, int second, int millisecond);

// Parts of a date-time, to the nearest millisecond. A value outside years 1 to 9999 (or not
// finite) gives zeros.
void SplitDate(TDateTime dateTime, int& year, int& month, int& day);
void SplitTime(TDateTime dateTime, int& hour, int& minute, int& second, int& millisecond);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dateTime);

// Unix seconds (64-bit) and back; the way back rounds to the nearest second.
TDateTime UnixSecondsToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnixSeconds(TDateTime dateTime);

// 1 to 12 for "JAN" ... "DEC" in any letter case, exactly three letters; else 0.
int MonthFromName(std::string_view name);
// Two-digit years above the window belong to the previous century.
std::uint16_t TwoDigitYearWindow();

// The local date and time now, from the process clock (Clock.h).
TDateTime CurrentDateTime();
// UTC minus local time now, in days (positive west of Greenwich); raises Exception with the
// system's error text when the time-zone information cannot be read.
TDateTime TimeZoneBiasDays();
// Local time minus UTC now, made with MakeTime (negative west of Greenwich); raises Exception
// "Failed attempting to retrieve time zone information." when it cannot be read.
TDateTime LocalUtcOffset();

// An MLSD time value YYYYMMDDHHMMSS[.fraction] as UTC, to the millisecond; empty text gives 0.
// A leap second (second 60) counts as the first second of the next minute.
TDateTime MlsTimeToUtc(std::string_view text);
// MlsTimeToUtc without raising: False, and utc untouched, when the value is no possible time.
bool TryMlsTimeToUtc(std::string_view text, TDateTime& utc);
// MlsTimeToUtc plus LocalUtcOffset; empty text gives 0.
TDateTime MlsTimeToLocal(std::string_view text);

} // namespace vekftp
