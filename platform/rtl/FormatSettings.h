// Regional settings for the date, time and number texts the engine writes and reads, and the
// runtime's formatting routines over them. A value type: taken from the locale once, then passed
// along; a host or a test may replace any field.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/rtl/SysUtils.h"

namespace vekftp {

struct TFormatSettings {
    // Date pictures use d, dd, ddd, dddd, m, mm, mmm, mmmm, yy, yyyy, "/" for DateSeparator and
    // quoted literals; time pictures h, hh, n, nn, s, ss, z, zzz, AM/PM, ":" for TimeSeparator.
    std::string ShortDateFormat = "mm/dd/yyyy";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string DateSeparator = "/";
    std::string TimeSeparator = ":";
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    // Sunday first.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};

    // The settings of a named locale ("" = the user's, from the environment). Read without
    // touching the process's locale; a locale that cannot be loaded gives the "C" settings.
    static TFormatSettings FromLocale(const char* name = "");
};

// Date and time as the picture says. "c" is the short date, then a blank and the long time
// unless the time of day is midnight; "t"/"tt" the long time, "ddddd" the short date.
std::string FormatDateTime(std::string_view picture, TDateTime value, const TFormatSettings& fs);

// The regional date-time text: the short date, and the long time when it is not midnight.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);

// Reads a date in the order of the short date format with the date separator, optionally
// followed by a time (hours, minutes, optional seconds, optional AM/PM designator). Two-digit
// years follow the runtime's century window. Raises EConvertError
// "'<text>' is not a valid date and time" otherwise.
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& fs);
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs);

// A number through a picture: "0" always gives a digit, "#" only where the value has one, ","
// anywhere in the integer part groups thousands, "." places the decimal separator; the value is
// rounded half away from zero to the picture's decimals. Other characters are copied.
std::string FormatFloat(std::string_view picture, double value, const TFormatSettings& fs);

} // namespace vekftp
