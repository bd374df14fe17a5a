// The listing date and time routines: the first byte chooses the separator the parsers would pass
// (and the year-completion flag), the rest is the field text. Every date made is split again, as
// the engine does when it reports it.
#include <cstring>

#include "listing/IdFTPCommon.h"
#include "tests/fuzz/FuzzInput.h"

using namespace vekftp;

namespace {

void SplitAgain(TDateTime date)
{
    int y, mo, d, h, mi, s, ms;
    SplitDate(date, y, mo, d);
    SplitTime(date, h, mi, s, ms);
    DayOfWeek(date);
    DateTimeToUnixSeconds(date);
}

template<class Conversion> void Convert(Conversion&& conversion)
{
    fuzz::Refusable([&] { SplitAgain(conversion()); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char* const Separators[] = {"-", "/", ".", ":", " ", ","};
    const std::string_view separator = Separators[(data[0] >> 1) % std::size(Separators)];
    const bool completeYear = data[0] & 1;
    const std::string_view text = fuzz::AsText(data + 1, size - 1);

    LooksLikeYearFirstDate(text);
    LooksLikeDayMonthNameYear(text, separator);
    LooksLikeMonthDayYear(text, separator);
    LooksLikeClockTime(text, separator);
    LacksDateTimeAtColumn36(text);
    MonthFromName(text);

    Convert([&] { return ParseYearMonthDay(text); });
    Convert([&] { return ParseYearMonthNameDay(text, separator); });
    Convert([&] { return ParseMonthOrNameDayYear(text, separator, completeYear); });
    Convert([&] { return ParseDayMonthNameYear(text, separator); });
    Convert([&] { return ParseMonthDayYear(text); });
    Convert([&] { return ParseSlashDate(text); });
    Convert([&] { return ParseNumericDateGuessingOrder(text); });
    Convert([&] { return ParseClockTime(text); });
    Convert([&] { return UnixTimeToUtc(text); });
    Convert([&] { return UnixTimeToLocal(text); });
    Convert([&] { return MlsTimeToUtc(text); });
    Convert([&] { return MlsTimeToLocal(text); });

    // The same bytes as numbers: Unix seconds and the parts a parser reads from columns.
    if (text.size() >= sizeof(std::int64_t)) {
        std::int64_t seconds;
        std::memcpy(&seconds, text.data(), sizeof seconds);
        Convert([&] { return UnixSecondsToDateTime(seconds); });
        std::int32_t parts[2];
        std::memcpy(parts, text.data(), sizeof parts);
        ExpandTwoDigitYear(parts[0]);
        fuzz::Refusable([&] { YearForUndatedEntry(parts[0] % 64, parts[1] % 64, 2026, 6, 15); });
    }
    return 0;
}
