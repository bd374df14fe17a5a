/*
 * Turns one listing entry into a tab-separated line, with "-" for a size or date the entry lacks.
 * Dates are rounded to whole milliseconds, split into day and time of day, and the day number is
 * converted to a calendar date by integer arithmetic alone.
 */
#include "ListingLine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vekftp::host {

namespace {

const char* KindText(TIdFTPItemKind kind)
{
    switch (kind) {
    case ikDirectory: return "dir";
    case ikFile: return "file";
    case ikSymLink: return "link";
    case ikSymLinkToDirectory: return "linkdir";
    case ikBlockDevice: return "block";
    case ikCharDevice: return "char";
    case ikPipe: return "pipe";
    case ikSocket: return "socket";
    }
    return "file";
}

constexpr std::int64_t MSecsPerDay = 86400000;
// 0001-01-01 and 10000-01-01 as day numbers.
constexpr std::int64_t MinDay = -693593;
constexpr std::int64_t EndDay = 2958466;
constexpr std::int64_t UnixDateDelta = 25569;

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    // Shifts the epoch to 0000-03-01, so a leap day falls at the end of its counted year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0; 10 and 11 are January and February, which belong to the next
    // calendar year.
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

} // namespace

std::string DateTimeText(double dateTime)
{
    // Out of range reads as all zeros, as the runtime's date split gives it.
    if (!std::isfinite(dateTime) || dateTime < double(MinDay) || dateTime >= double(EndDay))
        return "0000-00-00 00:00:00";
    // Rounding before the split lets a carry reach the day, so the time never shows 24:00:00.
    const std::int64_t total = std::llround(dateTime * double(MSecsPerDay));
    // Division rounds down for negatives, keeping ms within 0 to 86399999: -0.25 gives day -1 and
    // 18:00, thus 1899-12-29 18:00:00.
    const std::int64_t day = total >= 0 ? total / MSecsPerDay : -((-total + MSecsPerDay - 1) / MSecsPerDay);
    const std::int64_t ms = total - day * MSecsPerDay;
    int y, mo, d;
    CivilFromDays(day - UnixDateDelta, y, mo, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, int(ms / 3600000),
                  int(ms / 60000 % 60), int(ms / 1000 % 60));
    return text;
}

std::string ListingLine(const TIdFTPListItem& item)
{
    std::string line = KindText(item.ItemKind);
    line += '\t';
    line += item.HasSize ? std::to_string(item.Size) : "-";
    line += '\t';
    line += item.HasLastModified ? DateTimeText(item.LastModified) : "-";
    line += '\t';
    line += item.FileName().view();
    return line;
}

} // namespace vekftp::host
