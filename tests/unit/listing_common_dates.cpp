/*
 * Checks the routines that turn the dates and times of listing lines into TDateTime values:
 * completing short or missing years, judging whether text has the shape of a date or time, and
 * converting it or raising EConvertError. Much of this depends on the current date, so the tests
 * concerned put a TClockOverride in place before they call anything. Most tests are tables of text
 * and expected result, run in one loop. The last test has no expected values of its own: it
 * compares two ways of reading the same text with each other.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "listing/IdFTPCommon.h"
#include "platform/rtl/Clock.h"
#include "support/TextFixtures.h"

using namespace vekftp;

namespace {

// Saturday 15 June 2024, 10:00 local, two hours east of Greenwich.
const TDateTime Today = MakeDate(2024, 6, 15) + MakeTime(10, 0, 0, 0);

// The offset is negative east of Greenwich, so -120 makes UnixTimeToLocal("0") 02:00 on 1 January
// 1970. A test may set a second override in its body; it holds until its scope ends, and then this
// one applies again.
class ListingDates : public ::testing::Test {
protected:
    TClockOverride clock{Today, -120};
};

} // namespace

TEST_F(ListingDates, ExpandTwoDigitYear)
{
    struct Case {
        int year, expected;
    };
    // The figures fit one rule: up to 50 the clock's century is added, from 51 to 999 the century
    // before it, and from 1000 the year stands. So 50 gives 2000 + 50 = 2050, 51 gives 1900 + 51 =
    // 1951, and 104, a count of years since 1900, gives 2004.
    const Case cases[] = {{4, 2004},   {50, 2050},  {51, 1951},   {99, 1999},  {0, 2000},
                          {104, 2004}, {999, 2899}, {1000, 1000}, {2004, 2004}};
    for (const auto& c : cases)
        EXPECT_EQ(ExpandTwoDigitYear(c.year), c.expected) << c.year;
    EXPECT_EQ(ThisYear(), 2024);

    TClockOverride later(MakeDate(2150, 1, 1), 0); // the century comes from the clock
    // In 2150 the clock's century is 2100, so 99 falls into the one before, 2000 + 99, while 4
    // becomes 2104.
    EXPECT_EQ(ExpandTwoDigitYear(99), 2099);
    EXPECT_EQ(ExpandTwoDigitYear(4), 2104);
}

TEST_F(ListingDates, YearForUndatedEntry)
{
    struct Case {
        int day, month, year;
    };
    // Up to one day ahead is this year (a server clock a little fast); two days ahead is last year's.
    const Case cases[] = {{15, 6, 2024}, {14, 6, 2024}, {16, 6, 2024}, {17, 6, 2023},
                          {1, 7, 2023},  {31, 5, 2024}, {1, 1, 2024},  {31, 12, 2023}};
    for (const auto& c : cases) {
        EXPECT_EQ(YearForUndatedEntry(c.day, c.month), c.year) << c.day << '/' << c.month;
        // Against a date the caller read: the clock is not asked.
        TClockOverride elsewhere(MakeDate(1990, 1, 1), 0);
        // If this form asked the clock, the year would come out near 1990. The override ends with
        // each round, so the two-argument call of the next round sees June 2024 again.
        EXPECT_EQ(YearForUndatedEntry(c.day, c.month, 2024, 6, 15), c.year) << c.day << '/' << c.month;
    }
    int a = 1, b = 2;
    SwapIntegers(a, b);
    EXPECT_EQ(a * 10 + b, 21);
}

TEST(ListingToday, ReadsTheClockOnceAndAgreesWithYearForUndatedEntry)
{
    // Days around the turn of the year and the leap day, and dates no calendar has.
    const int todays[][3] = {{2024, 6, 15}, {2023, 12, 31}, {2024, 12, 30}, {2024, 1, 1},
                             {2024, 2, 28}, {2024, 2, 29},  {2023, 2, 28},  {2100, 2, 28}};
    for (const auto& t : todays) {
        // One minute before midnight, so a date rounded up from the time of day would show as the
        // wrong day.
        TClockOverride clock(MakeDate(t[0], t[1], t[2]) + MakeTime(23, 59, 0, 0), 0);
        TListingToday today;
        EXPECT_EQ(today.Year() * 10000 + today.Month() * 100 + today.Day(), t[0] * 10000 + t[1] * 100 + t[2]);
        TClockOverride later(MakeDate(1990, 1, 1), 0); // kept: the clock is not asked again
        // Runs past both ends of the calendar, 14 months by 33 days. Pairs such as day 0 or month
        // 13 must give a year without raising, and the same one from both routines.
        for (int month = 0; month <= 13; ++month)
            for (int day = 0; day <= 32; ++day)
                ASSERT_EQ(today.YearFor(day, month), YearForUndatedEntry(day, month, t[0], t[1], t[2]))
                    << day << '/' << month << " on " << t[2] << '/' << t[1] << '/' << t[0];
    }
}

TEST(DateShapes, Table)
{
    // The got values are computed while the table is built, so an exception from one of the calls
    // ends the test before the first comparison.
    struct Case {
        bool got, expected;
        const char* what;
    };
    // The year-first check looks at positions, not ranges: "12-25-2004" passes as year 12, month
    // 25, day 20, so a yes does not mean that the date can be encoded. The other checks do refuse
    // month 13, day 32 or hour 24. A time with PM has no clock shape here, although ParseClockTime
    // reads it.
    const Case cases[] = {
        {LooksLikeYearFirstDate("2004-12-25"), true, "YYYY-MM-DD"},
        {LooksLikeYearFirstDate("04/12/25"), true, "YY/MM/DD"},
        {LooksLikeYearFirstDate("2004/12-25"), true, "mixed separators"},
        {LooksLikeYearFirstDate("12-25-2004"), true, "fits YY?MM?DD positions"},
        {LooksLikeYearFirstDate("2004-1-25"), false, "one-digit month"},
        {LooksLikeYearFirstDate("2004.12.25"), false, "dots"},
        {LooksLikeYearFirstDate("2004-12-2"), false, "too short for day"},
        {LooksLikeYearFirstDate("04/12"), false, "too short"},
        {LooksLikeYearFirstDate(""), false, "empty"},
        {LooksLikeMonthDayYear("12-25-04", "-"), true, "MM-DD-YY"},
        {LooksLikeMonthDayYear("1-5-2004", "-"), true, "short fields"},
        {LooksLikeMonthDayYear("13-01-04", "-"), false, "month 13"},
        {LooksLikeMonthDayYear("12-32-04", "-"), false, "day 32"},
        {LooksLikeMonthDayYear("12-25-04 10:00", "-"), false, "time follows"},
        {LooksLikeMonthDayYear("12-25-04-1", "-"), false, "three separators"},
        {LooksLikeMonthDayYear("12-25-", "-"), false, "no year"},
        {LooksLikeDayMonthNameYear("25-DEC-2004", "-"), true, "DD-MON-YYYY"},
        {LooksLikeDayMonthNameYear("5-dec-04", "-"), true, "lower-case month"},
        {LooksLikeDayMonthNameYear("25-December-2004", "-"), false, "long month name"},
        {LooksLikeDayMonthNameYear("32-DEC-04", "-"), false, "day 32"},
        {LooksLikeDayMonthNameYear("25-DEC-", "-"), false, "no year"},
        {LooksLikeDayMonthNameYear("25-XYZ-04", "-"), false, "no month"},
        {LooksLikeClockTime("10:05", ":"), true, "hh:mm"},
        {LooksLikeClockTime("23:59:59", ":"), true, "hh:mm:ss"},
        {LooksLikeClockTime("7:5", ":"), true, "short"},
        {LooksLikeClockTime("0:00:", ":"), true, "empty seconds"},
        {LooksLikeClockTime("10:05:59:xx", ":"), true, "after third separator unexamined"},
        {LooksLikeClockTime("24:00", ":"), false, "hour 24"},
        {LooksLikeClockTime("10", ":"), false, "no separator"},
        {LooksLikeClockTime("10:", ":"), false, "trailing separator only"},
        {LooksLikeClockTime("10:05PM", ":"), false, "suffix"},
        {LooksLikeClockTime("10:60", ":"), false, "minute 60"},
        {LooksLikeClockTime("10:05:60", ":"), false, "second 60"},
        {LooksLikeClockTime("xx:05", ":"), false, "hour no number"},
        {LooksLikeClockTime("10.05", "."), true, "other separator"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(DateShapes, LacksDateTimeAtColumn36)
{
    // The 35 filler characters put the date at columns 36 to 45, the blank at 46 and the time at
    // 47. True means that the columns do not fit, so a short or empty line gives true.
    const std::string pad(35, 'x');
    EXPECT_FALSE(LacksDateTimeAtColumn36(pad + "12-25-2004 10:30 file"));
    EXPECT_FALSE(LacksDateTimeAtColumn36(pad + "12-25-2004 10:30"));
    EXPECT_TRUE(LacksDateTimeAtColumn36(pad + "x12-25-2004 10:30")); // shifted one column
    EXPECT_TRUE(LacksDateTimeAtColumn36(pad + "12-25-2004_10:30")); // no blank at 46
    EXPECT_TRUE(LacksDateTimeAtColumn36(pad + "12-25-2004 25:30"));
    EXPECT_TRUE(LacksDateTimeAtColumn36(pad + "12-25-2004"));
    EXPECT_TRUE(LacksDateTimeAtColumn36("short"));
    EXPECT_TRUE(LacksDateTimeAtColumn36(""));
}

TEST_F(ListingDates, Conversions)
{
    struct Case {
        const char* what;
        std::function<TDateTime()> parse;
        TDateTime expected;
    };
    const TDateTime xmas04 = MakeDate(2004, 12, 25);
    // With today at 15 June, Dec-25 lies ahead and belongs to 2023; without completion it gets the
    // year 2000. In ParseSlashDate a first field of 04 is a month, while 99 and 00 are years, and
    // missing parts come from today: "12/25" takes 2024, "2004/12" takes day 15. Text without a
    // separator makes ParseNumericDateGuessingOrder return 0, where ParseYearMonthDay raises.
    // 4102444800 is above 2147483647, so the seconds do not fit a signed 32-bit integer.
    const Case cases[] = {
        {"YMD dashes", [] { return ParseYearMonthDay("2004-02-03"); }, MakeDate(2004, 2, 3)},
        {"YMD two-digit", [] { return ParseYearMonthDay("04/02/03"); }, MakeDate(2004, 2, 3)},
        {"Y-MON-D", [] { return ParseYearMonthNameDay("2004-dec-25", "-"); }, xmas04},
        {"D-MON-Y", [] { return ParseDayMonthNameYear("25-DEC-04", "-"); }, xmas04},
        {"D MON Y", [] { return ParseDayMonthNameYear("25 Dec 1999", " "); }, MakeDate(1999, 12, 25)},
        {"MDY", [] { return ParseMonthDayYear("12-25-04"); }, xmas04},
        {"MDY dots", [] { return ParseMonthDayYear("12.25.2004"); }, xmas04},
        {"month number", [] { return ParseMonthOrNameDayYear("12 25 2004", " ", false); }, xmas04},
        {"month name", [] { return ParseMonthOrNameDayYear("Dec 25 04", " ", true); }, xmas04},
        {"undated, after today", [] { return ParseMonthOrNameDayYear("Dec-25", "-", true); }, MakeDate(2023, 12, 25)},
        {"undated, before today", [] { return ParseMonthOrNameDayYear("Jan-2", "-", true); }, MakeDate(2024, 1, 2)},
        {"undated, no completion", [] { return ParseMonthOrNameDayYear("Dec-25", "-", false); },
         MakeDate(2000, 12, 25)},
        {"slash MM/DD/YY", [] { return ParseSlashDate("12/25/04"); }, xmas04},
        {"slash small first field is a month", [] { return ParseSlashDate("04/12/25"); }, MakeDate(2025, 4, 12)},
        {"slash YY/MM/DD", [] { return ParseSlashDate("99/12/25"); }, MakeDate(1999, 12, 25)},
        {"slash zero first field is a year", [] { return ParseSlashDate("00/12/25"); }, MakeDate(2000, 12, 25)},
        {"slash YYYY/MM/DD", [] { return ParseSlashDate("2004/12/25"); }, xmas04},
        {"slash defaults year", [] { return ParseSlashDate("12/25"); }, MakeDate(2024, 12, 25)},
        {"slash defaults day", [] { return ParseSlashDate("2004/12"); }, MakeDate(2004, 12, 15)},
        {"guess DD/MM/YY", [] { return ParseNumericDateGuessingOrder("25/12/04"); }, xmas04},
        {"guess MM/DD/YY", [] { return ParseNumericDateGuessingOrder("12/25/04"); }, xmas04},
        {"guess YYYY/MM/DD", [] { return ParseNumericDateGuessingOrder("2004/12/25"); }, xmas04},
        {"guess no separator", [] { return ParseNumericDateGuessingOrder("20041225"); }, 0},
        {"unix 0", [] { return UnixTimeToUtc("0"); }, MakeDate(1970, 1, 1)},
        {"unix one day", [] { return UnixTimeToUtc("86400"); }, MakeDate(1970, 1, 2)},
        {"unix past 2038", [] { return UnixTimeToUtc("4102444800"); }, MakeDate(2100, 1, 1)},
        {"unix local", [] { return UnixTimeToLocal("0"); }, MakeDate(1970, 1, 1) + MakeTime(2, 0, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.parse(), c.expected, 1e-9) << c.what;
}

TEST_F(ListingDates, ConversionsRaise)
{
    struct Case {
        const char* what;
        std::function<void()> parse;
        const char* message;
    };
    // ParseYearMonthDay takes the first character that is no digit as its separator, so a leading
    // blank leaves the year field empty. Comparing the whole message tells a date that cannot be
    // encoded from a time that cannot, and from text that is not a number.
    const Case cases[] = {
        {"February 30", [] { ParseYearMonthDay("2004-02-30"); }, "Invalid argument to date encode"},
        {"leading blank is the separator", [] { ParseYearMonthDay(" 2004-02-03"); }, "Invalid argument to date encode"},
        {"no separator", [] { ParseYearMonthDay("20040203"); }, "Invalid argument to date encode"},
        {"month not a name", [] { ParseDayMonthNameYear("25-XYZ-04", "-"); }, "Invalid argument to date encode"},
        {"April 31", [] { ParseMonthDayYear("04-31-04"); }, "Invalid argument to date encode"},
        {"guessed Feb 30", [] { ParseNumericDateGuessingOrder("2004-02-30"); }, "Invalid argument to date encode"},
        {"hour 25", [] { ParseClockTime("25:00"); }, "Invalid argument to time encode"},
        {"unix not a number", [] { UnixTimeToUtc("abc"); }, "'abc' is not a valid integer value"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertErrorOf(c.parse), c.message) << c.what;
}

TEST(ParseClockTime, SuffixesAndSeparators)
{
    struct Case {
        const char* text;
        int h, m, s, ms;
    };
    // Hour 12 is special: with AM it becomes 0 and with PM it stays 12, while other PM hours gain
    // 12, so 1:05PM is 13:05. The A or P alone is enough, and letters behind the suffix, as in
    // PMX, change nothing. Empty text reads as midnight and does not raise.
    const Case cases[] = {
        {"1:05PM", 13, 5, 0, 0},  {"12:00 AM", 0, 0, 0, 0},        {"12:30P", 12, 30, 0, 0},
        {"12:00pm", 12, 0, 0, 0}, {"10:30:15", 10, 30, 15, 0},     {"7.45", 7, 45, 0, 0},
        {"11:59a", 11, 59, 0, 0}, {"9:15:30:250", 9, 15, 30, 250}, {"3:07 PMX", 15, 7, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ParseClockTime(c.text), MakeTime(c.h, c.m, c.s, c.ms), 1e-12) << c.text;
}

// The shapes nearly every line has are read in one look; a blank after the text sends it the
// general way, which must read the same value or raise the same error.
TEST(ParsePlainShapes, ReadAsTheGeneralReadingDoes)
{
    TClockOverride clock(MakeDate(2024, 6, 15), 0);
    // The value read or the error raised, for the text and for the text with a blank after it.
    const auto outcomes = [](TDateTime (*parse)(std::string_view), const std::string& text) {
        // Turns a value or an error into text so that one comparison covers both. std::to_string
        // keeps six decimals, about 0.09 seconds when the unit is a day, which still tells one
        // minute from the next. Only EConvertError is caught; another exception fails the test.
        const auto outcome = [&](const std::string& t) {
            try {
                return std::to_string(parse(t));
            } catch (const EConvertError& e) {
                return std::string(e.what());
            }
        };
        return std::make_pair(outcome(text), outcome(text + " "));
    };
    std::vector<std::string> clocks;
    // 8 hours by 4 minutes by 7 suffixes make 224 texts, with hours and minutes that can be
    // encoded and some that cannot.
    for (const char* hour : {"0", "7", "09", "12", "23", "24", "99", "123"})
        for (const char* minute : {"00", "5", "59", "60"})
            for (const char* suffix : {"", "AM", "pm", "Pm", "aM", "M", "A"})
                clocks.push_back(std::string(hour) + ":" + minute + suffix);
    for (const auto& text : clocks) {
        const auto [plain, general] = outcomes(ParseClockTime, text);
        EXPECT_EQ(plain, general) << text;
    }

    std::vector<std::string> dates;
    // 6 by 4 by 5 by 5 makes 600 texts. Each separators entry holds the first and the second
    // separator, so "-/" builds texts such as 1-25/04.
    for (const char* first : {"1", "02", "12", "13", "2004", "20041"})
        for (const char* second : {"1", "25", "31", "00"})
            for (const char* third : {"0", "04", "99", "2004", "10000"})
                for (const char* separators : {"--", "//", "..", "-/", "- "})
                    dates.push_back(std::string(first) + separators[0] + second + separators[1] + third);
    // Shapes the loops cannot build: a missing year, a fourth field, an empty field and a letter.
    dates.insert(dates.end(), {"12-25", "12-25-04-01", "-12-25", "12--25", "a-1-2"});
    for (const auto& text : dates) {
        // Both field orders are tried on each text, so values and errors are both compared:
        // 2004-1-04 is a date to ParseYearMonthDay, but to ParseMonthDayYear it has no valid
        // month.
        for (TDateTime (*parse)(std::string_view) : {ParseMonthDayYear, ParseYearMonthDay}) {
            const auto [plain, general] = outcomes(parse, text);
            EXPECT_EQ(plain, general) << text;
        }
    }
}
