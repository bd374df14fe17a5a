/*
 * Joins path parts, creates and resolves local folders, reads file times and formats sizes,
 * keeping no state between calls. Names go through a check before being joined to a local folder,
 * and the joined path is built by the same delimiter helper that serves remote paths. Folder
 * creation has one shared routine that hands back an error code, which one caller drops and
 * another turns into an exception. File times travel as whole nanoseconds and become local
 * date-times in a separate step.
 */
#include "engine/allvar.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/rtl/DateUtils.h"

namespace vekftp {

namespace {

constexpr char LocalPathDelim = '/';

std::string AppendDelimiter(const std::string& path, char delim)
{
    if (!path.empty() && path.back() == delim)
        return path;
    return path + delim;
}

// Floor division, so times before 1970 split into a second and a non-negative remainder.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b, std::int64_t& remainder)
{
    // Division truncates toward zero, so a negative remainder means the quotient is one too high:
    // -1 by 1000000000 gives 0 and -1, corrected to -1 and 999999999. The divisor must be
    // positive.
    std::int64_t q = a / b;
    remainder = a % b;
    if (remainder < 0) {
        --q;
        remainder += b;
    }
    return q;
}

} // namespace

std::string AppendSlash(const std::string& Path)
{
    return AppendDelimiter(Path, '/');
}

std::string AppendBackslash(const std::string& Path)
{
    return AppendDelimiter(Path, LocalPathDelim);
}

bool IsSafeLocalName(const std::string& Name)
{
    // The explicit length 4 keeps the NUL inside the searched set; without it the view would end
    // after the slash.
    return !Name.empty() && Name != "." && Name != ".." &&
           Name.find_first_of(std::string_view("/\0\r\n", 4)) == std::string::npos;
}

std::string LocalPathOf(const std::string& Dir, const std::string& Name)
{
    if (!IsSafeLocalName(Name)) {
        // Control characters are spelled out so that the message stays on one line and a NUL
        // cannot cut it short.
        std::string shown;
        for (char c : Name) {
            switch (c) {
            case '\0': shown += "\\0"; break;
            case '\r': shown += "\\r"; break;
            case '\n': shown += "\\n"; break;
            default: shown += c;
            }
        }
        throw Exception("Unsafe local file name from server: " + shown);
    }
    return AppendBackslash(Dir) + Name;
}

bool LocalDirExists(const std::string& Path)
{
    // Any stat failure, such as a parent that may not be searched, also reads as no folder.
    struct stat st {};
    return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLocalLink(const std::string& Path)
{
    // lstat examines the link itself, so a dangling link still counts.
    struct stat st {};
    return !Path.empty() && ::lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

std::error_code CreateLocalDirs(const std::string& Path)
{
    std::error_code ec;
    std::filesystem::create_directories(AppendBackslash(Path), ec);
    return ec;
}

} // namespace

bool ForceLocalDir(const std::string& Path)
{
    if (LocalDirExists(Path))
        return false;
    CreateLocalDirs(Path);
    return true;
}

void MakeLocalDir(const std::string& Path)
{
    if (LocalDirExists(Path))
        return;
    if (const std::error_code ec = CreateLocalDirs(Path))
        throw Exception("Cannot create local folder " + Path + ": " + ec.message());
}

std::string ExpandLocalDir(const std::string& Path)
{
    std::error_code ec;
    // canonical resolves links and fails on a missing path; an empty path stands for the current
    // directory.
    const auto full = std::filesystem::canonical(Path.empty() ? std::string(".") : Path, ec);
    if (ec)
        throw Exception("Cannot open local folder " + Path + ": " + ec.message());
    if (!std::filesystem::is_directory(full, ec))
        throw Exception("Cannot open local folder " + Path + ": " + std::strerror(ENOTDIR));
    return full.string();
}

bool LocalFileTime(const std::string& Path, TFileTime& FileTime)
{
    struct stat st {};
    if (Path.empty() || ::stat(Path.c_str(), &st) != 0)
        return false;
    FileTime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

TDateTime FileTimeToLocalDateTime(TFileTime FileTime)
{
    std::int64_t nanos = 0;
    const std::int64_t seconds = FloorDiv(FileTime, 1000000000, nanos);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr)
        throw EConvertError("Invalid file time");
    TDateTime date = 0, time = 0;
    // tm_year counts from 1900 and tm_mon from 0. A leap second of 60 is held at 59, and
    // nanoseconds are cut to whole milliseconds.
    if (!TryMakeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
        !TryMakeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                     static_cast<int>(nanos / 1000000), time))
        throw EConvertError("Invalid file time");
    return date + time;
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b)
{
    // With b positive the sum can overflow only upward, so the maximum is the right bound.
    if (b <= 0)
        return a;
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

std::string SizeToText(std::int64_t Size, const TFormatSettings& fs)
{
    // 1536 gives 1.5 and "1.50 KB" where the decimal separator is a point; zero and negative sizes
    // stay below 1 and print as bytes.
    const double k = static_cast<double>(Size) / 1024.0;
    if (k >= 1)
        return FormatFloat("0.00", k, fs) + " KB";
    return std::to_string(Size) + " bytes";
}

} // namespace vekftp
