// The regional text forms of dates and numbers that the engine writes into cache entries and
// queue items and reads back.
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "support/TextFixtures.h"

using namespace vekftp;

namespace {

// Writes and reads dates and numbers under three hand-built regional settings, so the results do
// not depend on the locale of the machine. The dates are checked in both directions, since a text
// stored under some settings must give the same value when read under them. Further tables cover
// the picture language, texts that must be refused, and settings taken from a named system locale.
TFormatSettings English()
{
    TFormatSettings fs;
    fs.ShortDateFormat = "M/d/yyyy";
    fs.LongTimeFormat = "h:nn:ss AMPM";
    return fs;
}

// Here mm in the time pattern follows the hour and so means minutes, while MM in the date pattern
// is the month.
TFormatSettings German()
{
    TFormatSettings fs;
    fs.ShortDateFormat = "dd.MM.yyyy";
    fs.LongTimeFormat = "HH:mm:ss";
    fs.DateSeparator = ".";
    fs.DecimalSeparator = ",";
    fs.ThousandSeparator = ".";
    return fs;
}

// The slash in the date pattern is a placeholder for DateSeparator, so this pattern prints
// 2024-11-02 with hyphens.
TFormatSettings Iso()
{
    TFormatSettings fs;
    fs.ShortDateFormat = "yyyy/mm/dd";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.DateSeparator = "-";
    return fs;
}

TEST(Regional, DateTimeTexts)
{
    // A value without a time part is written as the date alone. In 12-hour form hour 14 becomes 2
    // PM and hour 0 becomes 12 AM. The last row lies before day zero of the date type, 30 December
    // 1899, so its value is negative, yet its time must still read 06:00.
    const struct {
        const char* name;
        TFormatSettings fs;
        TDateTime value;
        const char* text;
    } cases[] = {
        {"en midnight is the date alone", English(), At(2024, 3, 5), "3/5/2024"},
        {"en afternoon", English(), At(2024, 3, 5, 14, 7, 9), "3/5/2024 2:07:09 PM"},
        {"en just after midnight", English(), At(2024, 3, 5, 0, 0, 1), "3/5/2024 12:00:01 AM"},
        {"de", German(), At(1999, 12, 31, 23, 59, 58), "31.12.1999 23:59:58"},
        {"de midnight", German(), At(2000, 1, 1), "01.01.2000"},
        {"iso separator from the settings", Iso(), At(2024, 11, 2, 8, 0, 0), "2024-11-02 08:00:00"},
        {"before the epoch", Iso(), At(1899, 12, 29, 6, 0, 0), "1899-12-29 06:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DateTimeToStr(c.value, c.fs), c.text);
        // What the engine writes it reads back.
        EXPECT_DOUBLE_EQ(StrToDateTime(c.text, c.fs), c.value);
    }
}

TEST(Regional, PicturesWithNamesAndLiterals)
{
    TFormatSettings fs = English();
    // The value counts in days, so 45 milliseconds are added as 45 divided by the milliseconds of
    // a day.
    const TDateTime v = At(2024, 7, 4, 9, 5, 3) + 45.0 / MSecsPerDay;
    EXPECT_EQ(FormatDateTime("dddd, mmmm d, yyyy", v, fs), "Thursday, July 4, 2024");
    EXPECT_EQ(FormatDateTime("ddd mmm yy", v, fs), "Thu Jul 24");
    EXPECT_EQ(FormatDateTime("hh:mm:ss.zzz", v, fs), "09:05:03.045"); // m after h is minutes
    // Text in either kind of quotes is copied as it stands. The doubled quote is no escape here:
    // 'o' and 'clock' are two literals in a row, which gives oclock.
    EXPECT_EQ(FormatDateTime("\"at\" h 'o''clock'", v, fs), "at 9 oclock");
    EXPECT_EQ(FormatDateTime("am/pm a/p", v, fs), "am a");
}

TEST(Regional, ReadingTextsBack)
{
    const TFormatSettings en = English();
    const TFormatSettings de = German();
    // Reading is more lenient than writing: outer blanks, missing seconds, a 24-hour time under a
    // 12-hour pattern and small am are accepted. Two-digit years are completed, 24 to 2024 and 99
    // to 1999.
    const struct {
        const char* text;
        const TFormatSettings* fs;
        TDateTime value;
    } good[] = {
        {"3/5/2024", &en, At(2024, 3, 5)},
        {"  3/5/2024  ", &en, At(2024, 3, 5)},
        {"3/5/24", &en, At(2024, 3, 5)},
        {"3/5/99", &en, At(1999, 3, 5)},
        {"3/5/2024 14:07", &en, At(2024, 3, 5, 14, 7)},
        {"3/5/2024 12:30:00 am", &en, At(2024, 3, 5, 0, 30)},
        {"3/5/2024 12:30:00 PM", &en, At(2024, 3, 5, 12, 30)},
        {"05.03.2024 07:08:09", &de, At(2024, 3, 5, 7, 8, 9)},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(StrToDateTime(c.text, *c.fs), c.value);
    }
    // The whole text must be used up and the date must exist: February 30, month 13, a missing
    // year, a fifth year digit, hour 25, hour 13 with PM and trailing characters are all refused.
    const struct {
        const char* text;
        const TFormatSettings* fs;
    } bad[] = {
        {"", &en},
        {"garbage", &en},
        {"2/30/2024", &en},
        {"13/1/2024", &en},
        {"3/5", &en},
        {"3.5.2024", &en}, // the locale's separator only
        {"05/03/2024", &de},
        {"3/5/2024 25:00", &en},
        {"3/5/2024 13:00 PM", &en},
        {"3/5/2024x", &en},
        {"3/5/2024 10:00 junk", &en},
        {"3/5/20245", &en},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW(StrToDateTime(c.text, *c.fs), EConvertError);
    }
}

TEST(Regional, NumberPictures)
{
    const TFormatSettings en;
    const TFormatSettings de = German();
    // Halves round away from zero, so 2.5 gives 3, and by decimal digits: 1.005 gives 1.01
    // although the stored binary value lies slightly below it. A value that rounds to zero loses
    // its minus sign. A # prints nothing for a missing digit, so zero under #,### is empty, while
    // 0 pads: 7 under 000 is 007.
    const struct {
        const char* picture;
        double value;
        const char* en;
        const char* de;
    } cases[] = {
        {"0.00", 1.5, "1.50", "1,50"},
        {"0.00", 0, "0.00", "0,00"},
        {"0.00", 1.125, "1.13", "1,13"},
        {"0.00", 1.005, "1.01", "1,01"},
        {"0.00", -1.125, "-1.13", "-1,13"},
        {"0.00", -0.001, "0.00", "0,00"},
        {"0.00", 999.999, "1000.00", "1000,00"},
        {"#,###", 0, "", ""},
        {"#,###", 1234567, "1,234,567", "1.234.567"},
        {"#,##0.00", 1234567.891, "1,234,567.89", "1.234.567,89"},
        {"#,##0.00", 0.5, "0.50", "0,50"},
        {"0.##", 2.5, "2.5", "2,5"},
        {"0.##", 2, "2", "2"},
        {"000", 7, "007", "007"},
        {"0", 2.5, "3", "3"},
        {"0.00 KB", 3, "3.00 KB", "3,00 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " " + std::to_string(c.value));
        EXPECT_EQ(FormatFloat(c.picture, c.value, en), c.en);
        // The picture is the same for both settings: its point and comma mark positions, and the
        // characters printed there come from the settings.
        EXPECT_EQ(FormatFloat(c.picture, c.value, de), c.de);
    }
}

TEST(Regional, SettingsFromALocale)
{
    // The "C" locale: month/day/two-digit year, 24-hour time, no thousands separator.
    const TFormatSettings c = TFormatSettings::FromLocale("C");
    EXPECT_EQ(c.ShortDateFormat, "mm/dd/yy");
    EXPECT_EQ(c.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(c.DateSeparator, "/");
    EXPECT_EQ(c.TimeSeparator, ":");
    EXPECT_EQ(c.DecimalSeparator, ".");
    EXPECT_EQ(c.ThousandSeparator, "");
    // The name arrays count from zero, and the week begins with Sunday.
    EXPECT_EQ(c.LongMonthNames[0], "January");
    EXPECT_EQ(c.ShortDayNames[0], "Sun");
    EXPECT_EQ(DateTimeToStr(At(2024, 3, 5, 14, 7, 9), c), "03/05/24 14:07:09");

    // A locale that cannot be loaded falls back to "C" instead of failing.
    const TFormatSettings missing = TFormatSettings::FromLocale("xx_NOWHERE.UTF-8");
    // An unknown locale name must still give usable settings, so callers do not have to handle a
    // failure.
    EXPECT_EQ(missing.ShortDateFormat, c.ShortDateFormat);
    EXPECT_EQ(missing.DecimalSeparator, ".");
}

} // namespace
