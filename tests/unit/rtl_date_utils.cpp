/*
 * Checks conversions on a time value that counts days from 1899-12-30, the time of day being the
 * fraction. Expected values are fixed calendar facts, and most conversions are run both ways so
 * that an error in one direction can't hide. Calls that depend on the current time or zone run
 * under a clock override that lasts for one scope. The last two tests use the real system clock
 * and compare it with the operating system's own time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/TextFixtures.h"

using namespace vekftp;

namespace {

struct Ymd {
    int y, m, d;
};

Ymd DateOf(TDateTime t)
{
    // Starts from zeros, so the fields are defined whatever SplitDate writes.
    Ymd r{};
    SplitDate(t, r.y, r.m, r.d);
    return r;
}

} // namespace

TEST(MakeDate, KnownDayNumbersAndRoundTrip)
{
    struct Case {
        int y, m, d;
        double serial;
    };
    // Day 61 for 1900-03-01 pins the century rule: 1900-01-01 is day 2, January's 31 days lead to
    // 33, and a February of 28 days to 61. The rows for years 1 and 9999 are the two ends of the
    // supported range.
    const Case cases[] = {
        {1899, 12, 30, 0},  {1970, 1, 1, 25569}, {2000, 2, 29, 36585},    {1900, 3, 1, 61},
        {1899, 12, 29, -1}, {1, 1, 1, -693593},  {9999, 12, 31, 2958465}, {1600, 2, 29, -109512},
    };
    for (const auto& c : cases) {
        // Exact comparison is right here, since whole day numbers of this size have no rounding
        // error in a double.
        EXPECT_EQ(MakeDate(c.y, c.m, c.d), c.serial) << c.y << '-' << c.m << '-' << c.d;
        const Ymd back = DateOf(c.serial);
        EXPECT_EQ(back.y, c.y);
        EXPECT_EQ(back.m, c.m);
        EXPECT_EQ(back.d, c.d);
    }
}

TEST(MakeDate, ImpossibleDatesRaiseTheConversionError)
{
    struct Case {
        int y, m, d;
    };
    // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 and 1600 above
    // do. Years outside 1 to 9999 are refused like a wrong day or month.
    const Case bad[] = {{2004, 2, 30}, {2003, 2, 29}, {1900, 2, 29}, {2004, 4, 31}, {2004, 0, 1},
                        {2004, 13, 1}, {2004, 1, 0},  {0, 1, 1},     {10000, 1, 1}, {-5, 1, 1}};
    for (const auto& c : bad) {
        TDateTime t;
        EXPECT_FALSE(TryMakeDate(c.y, c.m, c.d, t)) << c.y << '-' << c.m << '-' << c.d;
        EXPECT_THROW(MakeDate(c.y, c.m, c.d), EConvertError);
    }
    EXPECT_EQ(ConvertErrorOf([] { MakeDate(2004, 2, 30); }), "Invalid argument to date encode");
}

TEST(MakeTime, RangesAndMessage)
{
    EXPECT_DOUBLE_EQ(MakeTime(12, 0, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(MakeTime(23, 59, 59, 999), (86400000.0 - 1) / 86400000.0);
    struct Case {
        int h, m, s, ms;
    };
    // Each row goes one past a field's limit, or below zero. Second 60 is refused here, although
    // MlsTimeToUtc accepts it as a leap second.
    const Case bad[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& c : bad)
        EXPECT_THROW(MakeTime(c.h, c.m, c.s, c.ms), EConvertError) << c.h << ':' << c.m << ':' << c.s;
    EXPECT_EQ(ConvertErrorOf([] { MakeTime(25, 0, 0, 0); }), "Invalid argument to time encode");
}

TEST(SplitDateTime, FloorSemanticsBeforeTheEpoch)
{
    // -1.75 is two days back plus six hours: date and time add up for negative values too.
    const TDateTime t = MakeDate(1899, 12, 28) + MakeTime(6, 0, 0, 0);
    EXPECT_DOUBLE_EQ(t, -1.75);
    // The day is the floor of the value: -1.75 gives day -2, the 28th, and leaves 0.25, which is
    // 06:00. Cutting toward zero would give day -1, the 29th.
    const Ymd d = DateOf(t);
    EXPECT_EQ(d.y, 1899);
    EXPECT_EQ(d.m, 12);
    EXPECT_EQ(d.d, 28);
    int h, m, s, ms;
    SplitTime(t, h, m, s, ms);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(m, 0);
}

TEST(SplitDateTime, RoundsToTheMillisecondAndCarriesIntoTheNextDay)
{
    int h, m, s, ms;
    const TDateTime t = MakeDate(2004, 1, 1) + MakeTime(12, 34, 56, 789);
    SplitTime(t, h, m, s, ms);
    // Packs the fields into one number, 123456789, so that a single comparison covers all four.
    EXPECT_EQ(h * 10000000 + m * 100000 + s * 1000 + ms, 12 * 10000000 + 34 * 100000 + 56789);

    // A hair before midnight rounds to 00:00:00.000 of the next day, never 24:00.
    const TDateTime almost = MakeDate(2004, 12, 31) + 1.0 - 1e-10;
    // 1e-10 of a day is about 8.6 microseconds, far less than half a millisecond, so the time
    // rounds up to a full day. SplitDate must round the same way, or the result would be midnight
    // of the old day.
    SplitTime(almost, h, m, s, ms);
    EXPECT_EQ(h + m + s + ms, 0);
    const Ymd d = DateOf(almost);
    EXPECT_EQ(d.y, 2005);
    EXPECT_EQ(d.m, 1);
    EXPECT_EQ(d.d, 1);
}

TEST(SplitDateTime, OutOfRangeGivesZeros)
{
    // The last two lie just outside the calendar: day 2958465 is 9999-12-31 and day -693593 is
    // 0001-01-01.
    for (double bad : {double(NAN), double(INFINITY), -1e300, 3e6, -693594.5}) {
        const Ymd d = DateOf(bad);
        EXPECT_EQ(d.y + d.m + d.d, 0) << bad;
        // Starts at 1 so that the zeros below can only come from SplitTime.
        int h = 1, m = 1, s = 1, ms = 1;
        SplitTime(bad, h, m, s, ms);
        EXPECT_EQ(h + m + s + ms, 0) << bad;
    }
}

TEST(DayOfWeek, SundayIsOne)
{
    EXPECT_EQ(DayOfWeek(0), 7); // 1899-12-30, a Saturday
    EXPECT_EQ(DayOfWeek(MakeDate(1970, 1, 1)), 5); // Thursday
    // The time of day must not count: 2024-06-16 is a Sunday, and rounding 0.9 up would give
    // Monday, 2.
    EXPECT_EQ(DayOfWeek(MakeDate(2024, 6, 16) + 0.9), 1);
    EXPECT_EQ(DayOfWeek(-1.75), 5); // 1899-12-28, a Thursday
}

TEST(UnixSeconds, SixtyFourBitBothWays)
{
    struct Case {
        std::int64_t seconds;
        int y, m, d;
    };
    // -1 is the last second before 1970 and must fall on the previous day. 2147483648 is one more
    // than a signed 32-bit integer holds, and the last row is the final second of year 9999.
    const Case cases[] = {
        {0, 1970, 1, 1},
        {86400, 1970, 1, 2},
        {-1, 1969, 12, 31},
        {2147483648LL, 2038, 1, 19},
        {4102444800LL, 2100, 1, 1},
        {253402300799LL, 9999, 12, 31},
    };
    for (const auto& c : cases) {
        const TDateTime t = UnixSecondsToDateTime(c.seconds);
        const Ymd d = DateOf(t);
        EXPECT_EQ(d.y, c.y) << c.seconds;
        EXPECT_EQ(d.m, c.m) << c.seconds;
        EXPECT_EQ(d.d, c.d) << c.seconds;
        // Near year 9999 neighbouring doubles are about 40 microseconds apart, so the nearest
        // whole second is still the original one.
        EXPECT_EQ(DateTimeToUnixSeconds(t), c.seconds);
    }
    EXPECT_THROW(DateTimeToUnixSeconds(NAN), EConvertError);
    // The ends of the 64-bit range are no date, and reading them overflows nothing.
    for (const std::int64_t extreme : std::initializer_list<std::int64_t>{INT64_MIN, INT64_MIN + 1, INT64_MAX}) {
        EXPECT_EQ(DateOf(UnixSecondsToDateTime(extreme)).y, 0) << extreme;
        EXPECT_THROW(DateTimeToUnixSeconds(UnixSecondsToDateTime(extreme)), EConvertError) << extreme;
    }
}

TEST(MonthFromName, ExactThreeLetterNames)
{
    struct Case {
        const char* text;
        int month;
    };
    // The bytes C1 and EA are 'A' and 'j' with the top bit set, so they catch a comparison that
    // masks bits, as '@', just below 'A', catches loose case folding. The EA literal is split
    // because the 'a' after it would otherwise be read as another hex digit.
    const Case cases[] = {{"JAN", 1},
                          {"jan", 1},
                          {"Dec", 12},
                          {"sEp", 9},
                          {"JANUARY", 0},
                          {"Jan.", 0},
                          {"JA", 0},
                          {"", 0},
                          {" JAN", 0},
                          {"J\xC1N", 0},
                          {"\xEA"
                           "an",
                           0},
                          {"JAM", 0},
                          {"DEB", 0},
                          {"j@n", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MonthFromName(c.text), c.month) << '"' << c.text << '"';
    const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) {
        std::string name = names[m - 1];
        EXPECT_EQ(MonthFromName(name), m) << name;
        // Swaps the case of each letter, so "Jan" is tried again as "jAN".
        for (char& c : name)
            c = char(c >= 'a' ? c - 32 : c + 32);
        EXPECT_EQ(MonthFromName(name), m) << name;
    }
    EXPECT_EQ(TwoDigitYearWindow(), 50);
}

TEST(MlsTime, FieldsAndFraction)
{
    const TDateTime noon = MakeDate(2004, 1, 1) + MakeTime(12, 0, 0, 0);
    struct Case {
        const char* text;
        TDateTime expected;
    };
    // The fraction is read by decimal place: .05 is 50 ms, not 5. Digits after the third are
    // dropped, which the 1e-9 day tolerance, about 0.09 ms, is tight enough to show. Empty text
    // gives 0 instead of an error.
    const Case cases[] = {
        {"", 0},
        {"20040101120000", noon},
        {"20040101120000.5", noon + MakeTime(0, 0, 0, 500)},
        {"20040101120000.123456", noon + MakeTime(0, 0, 0, 123)},
        {"20040101120000.05", noon + MakeTime(0, 0, 0, 50)},
        {"20041231235960", MakeDate(2005, 1, 1)}, // a leap second moves into the next minute
    };
    for (const auto& c : cases)
        EXPECT_NEAR(MlsTimeToUtc(c.text), c.expected, 1e-9) << c.text;
    EXPECT_THROW(MlsTimeToUtc("20040230120000"), EConvertError);
    EXPECT_THROW(MlsTimeToUtc("20040101250000"), EConvertError);
    EXPECT_THROW(MlsTimeToUtc("garbage"), EConvertError);
}

TEST(ClockOverride, PinsNowAndZoneAndNests)
{
    const TDateTime pinned = MakeDate(2024, 6, 15) + MakeTime(10, 0, 0, 0);
    {
        // The bias is the minutes to add to local time to get UTC, so east is negative;
        // LocalUtcOffset has the opposite sign.
        TClockOverride clock(pinned, -120); // two hours east of Greenwich
        EXPECT_EQ(CurrentDateTime(), pinned);
        EXPECT_DOUBLE_EQ(TimeZoneBiasDays(), -120.0 / 1440);
        EXPECT_NEAR(LocalUtcOffset(), 2.0 / 24, 1e-12);
        EXPECT_NEAR(MlsTimeToLocal("20040101120000"), MakeDate(2004, 1, 1) + MakeTime(14, 0, 0, 0), 1e-9);
        // Empty text stays 0; the two-hour offset must not be added to it.
        EXPECT_EQ(MlsTimeToLocal(""), 0);
        {
            // The inner override hides the outer one until its scope ends, when the outer time has
            // to return.
            TClockOverride west(pinned + 1, 330);
            EXPECT_EQ(CurrentDateTime(), pinned + 1);
            EXPECT_NEAR(LocalUtcOffset(), -MakeTime(5, 30, 0, 0), 1e-12);
        }
        EXPECT_EQ(CurrentDateTime(), pinned);
    }
    // Compares addresses: with both overrides gone, the current clock is the system clock object
    // itself.
    EXPECT_EQ(&CurrentClock(), &SystemClock());
}

TEST(ClockOverride, UnreadableZoneRaisesEachRoutinesError)
{
    TClockOverride clock(MakeDate(2024, 6, 15), std::nullopt);
    EXPECT_THROW(TimeZoneBiasDays(), Exception);
    // Catches by hand to check the message; FAIL() ends the test if nothing was raised.
    try {
        LocalUtcOffset();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Failed attempting to retrieve time zone information.");
    }
    EXPECT_THROW(MlsTimeToLocal("20040101120000"), Exception);
}

TEST(SystemClock, AgreesWithTheOperatingSystem)
{
    const std::time_t before = std::time(nullptr);
    const TDateTime now = SystemClock().LocalNow();
    const std::time_t after = std::time(nullptr);
    std::int32_t bias = 0;
    std::string error;
    ASSERT_TRUE(SystemClock().TryBiasMinutes(bias, error)) << error;
    // Local now minus the local offset is UTC now, within the second the calls took.
    const std::int64_t utc = DateTimeToUnixSeconds(now + bias / 1440.0);
    // The second of slack on both sides covers rounding to whole seconds.
    EXPECT_GE(utc, std::int64_t(before) - 1);
    EXPECT_LE(utc, std::int64_t(after) + 1);
}

TEST(SystemClock, RepeatedReadsMatchTheZoneRulesToTheSecond)
{
    // The clock remembers the zone offset of the second it last read; every read within and
    // across seconds must still give the local time the zone rules give.
    // time() may read a coarser clock that lags the one the clock reads, so seconds are taken
    // from that same clock.
    const auto realSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    int compared = 0;
    for (int i = 0; i < 3000 && compared < 1000; ++i) {
        const std::time_t before = realSeconds();
        const TDateTime now = SystemClock().LocalNow();
        // If the second changed during the read, the value could belong to either one, so the
        // sample is dropped. The loop's limit of 3000 tries bounds the retries.
        if (realSeconds() != before)
            continue;
        tm local{};
        ASSERT_NE(localtime_r(&before, &local), nullptr);
        int y, mo, d, h, mi, s, ms;
        SplitDate(now, y, mo, d);
        SplitTime(now, h, mi, s, ms);
        ASSERT_EQ(y, local.tm_year + 1900);
        ASSERT_EQ(mo, local.tm_mon + 1);
        ASSERT_EQ(d, local.tm_mday);
        ASSERT_EQ(h, local.tm_hour);
        ASSERT_EQ(mi, local.tm_min);
        // The system may report second 60 for a leap second, but a split time ends at 59.
        ASSERT_EQ(s, std::min(local.tm_sec, 59));
        ++compared;
    }
    // Without this the test would pass even if every sample had been dropped.
    EXPECT_GT(compared, 0);
}
