// The engine's local routines: path joining, server names as local components, local folders,
// file times and size texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>

#include "engine/allvar.h"
#include "platform/rtl/DateUtils.h"
#include "support/TestFiles.h"

using namespace vekftp;
namespace fs = std::filesystem;

namespace {

// Checks the local side of a transfer with tables of inputs and expected results: turning names
// into paths, testing and creating folders, converting file times and writing sizes as text. Tests
// that touch the disk share the LocalFolders fixture, which gives them a temporary folder.
// ZoneOverride switches the zone of the whole process for the length of a scope, so expected local
// times do not depend on the machine.
TEST(Allvar, PathJoining)
{
    const struct {
        std::string in, slash, local;
    } cases[] = {
        {"", "/", "/"},
        {"/pub", "/pub/", "/pub/"},
        {"/pub/", "/pub/", "/pub/"},
        {"dir\\", "dir\\/", "dir\\/"}, // a backslash is an ordinary character here
        {"/", "/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(AppendSlash(c.in), c.slash);
        EXPECT_EQ(AppendBackslash(c.in), c.local);
    }
}

TEST(Allvar, ServerNamesAsLocalComponents)
{
    // A name may contain dots or a backslash, but it is refused when it is empty, is exactly "."
    // or "..", or contains a slash, a line feed or a NUL. The NUL case passes its length, because
    // a plain literal would end at the NUL and test the harmless name "a".
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"file.txt", true},     {"..hidden", true}, {"a..b", true},  {"back\\slash", true},
        {"\xE4\xB8\xAD", true}, {"", false},        {".", false},    {"..", false},
        {"../etc", false},      {"a/b", false},     {"/abs", false}, {std::string("a\0b", 3), false},
        {"a\r\nDELE x", false}, {"a\nb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSafeLocalName(c.name), c.safe);
        // The join must agree with the check: an accepted name is appended unchanged after one
        // slash, and a refused name raises an exception, so no path is returned for it.
        if (c.safe)
            EXPECT_EQ(LocalPathOf("/tmp/x", c.name), "/tmp/x/" + c.name);
        else
            EXPECT_THROW(LocalPathOf("/tmp/x", c.name), Exception);
    }
}

class LocalFolders : public ::testing::Test {
protected:
    // Must stay declared before root_, whose initializer reads it; members are initialized in the
    // order of their declaration.
    test::TempFolder folder_;
    const std::string root_ = folder_.Path().string();
};

TEST_F(LocalFolders, ExistenceAndCreation)
{
    const std::string file = root_ + "/plain";
    test::WriteFile(file, "x");
    EXPECT_TRUE(LocalDirExists(root_));
    EXPECT_FALSE(LocalDirExists(file));
    EXPECT_FALSE(LocalDirExists(root_ + "/missing"));
    EXPECT_FALSE(LocalDirExists(""));

    // Existing: False and untouched.
    const auto before = fs::last_write_time(root_);
    EXPECT_FALSE(ForceLocalDir(root_));
    // Creating or removing an entry would change the folder's write time, so an equal time shows
    // that nothing was tried inside it.
    EXPECT_EQ(fs::last_write_time(root_), before);

    const std::string deep = root_ + "/a/b/c";
    // All three levels are missing, so the parents a and a/b must be created along with the last
    // one.
    EXPECT_TRUE(ForceLocalDir(deep));
    EXPECT_TRUE(LocalDirExists(deep));
    EXPECT_FALSE(ForceLocalDir(deep + "/"));

    // True means "was missing", not "now exists".
    EXPECT_TRUE(ForceLocalDir(file + "/sub"));
    // A folder cannot be made below a regular file, yet the call above returned true. A caller
    // that needs the folder has to check with LocalDirExists afterwards.
    EXPECT_FALSE(LocalDirExists(file + "/sub"));
}

TEST_F(LocalFolders, ExpandingLeavesTheCurrentDirectoryAlone)
{
    const auto cwd = fs::current_path();
    fs::create_directories(root_ + "/x/y");
    // The expected side is made canonical as well, because the temporary folder may itself be
    // reached through a link.
    EXPECT_EQ(ExpandLocalDir(root_ + "/x/../x/y"), fs::canonical(root_ + "/x/y").string());
    // The current directory belongs to the whole process, so a change made while resolving a path
    // would affect other threads too.
    EXPECT_EQ(fs::current_path(), cwd);
    EXPECT_THROW(ExpandLocalDir(root_ + "/missing"), Exception);
    test::WriteFile(root_ + "/f", "x");
    EXPECT_THROW(ExpandLocalDir(root_ + "/f"), Exception);
}

// Pins the process's zone for one test; POSIX zone texts need no zone database.
class ZoneOverride {
public:
    // The C library takes over a changed TZ reliably through tzset, so that call has to follow
    // each change of the variable.
    explicit ZoneOverride(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZoneOverride()
    {
        if (old_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", old_.c_str(), 1);
        ::tzset();
    }

private:
    std::string old_;
};

TEST(Allvar, FileTimesInTheZoneRulesOfTheirInstant)
{
    constexpr std::int64_t ns = 1000000000;
    // The row with -1 seconds and 500000000 ns lies half a second before 1970 and must give
    // 23:59:59.500 of the day before; cutting toward zero would land on 1970. In POSIX zone texts
    // the sign is reversed, so CET-1 is one hour ahead of UTC: midnight UTC becomes 1:00 in
    // January and 2:00 in July.
    const struct {
        const char* zone;
        std::int64_t unixSeconds;
        std::int64_t extraNanos;
        int y, mo, d, h, mi, s, ms;
    } cases[] = {
        {"UTC0", 0, 0, 1970, 1, 1, 0, 0, 0, 0},
        {"UTC0", 1700000000, 250000000, 2023, 11, 14, 22, 13, 20, 250},
        {"UTC0", -1, 500000000, 1969, 12, 31, 23, 59, 59, 500},
        {"UTC0", 5000000000, 0, 2128, 6, 11, 8, 53, 20, 0}, // beyond 32-bit seconds
        // Central Europe: winter +1, summer +2, each by its own date, not by today's.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1704067200, 0, 2024, 1, 1, 1, 0, 0, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1719792000, 0, 2024, 7, 1, 2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.unixSeconds));
        ZoneOverride zone(c.zone);
        // The time is a signed 64-bit count of nanoseconds since 1970. The largest row gives
        // 5000000000 * 1000000000 = 5e18, which still fits below about 9.2e18.
        const TDateTime got = FileTimeToLocalDateTime(c.unixSeconds * ns + c.extraNanos);
        int y, mo, d, h, mi, s, ms;
        SplitDate(got, y, mo, d);
        SplitTime(got, h, mi, s, ms);
        EXPECT_EQ(std::make_tuple(y, mo, d, h, mi, s, ms), std::make_tuple(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms));
    }
}

TEST_F(LocalFolders, LastWriteTimeOfAFile)
{
    const std::string file = root_ + "/t";
    test::WriteFile(file, "x");
    // utimensat takes the access time first and the modification time second. They differ by 123
    // ms, so reading the wrong one would be noticed.
    const timespec times[2] = {{1700000000, 0}, {1700000000, 123000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    TFileTime ft = 0;
    ASSERT_TRUE(LocalFileTime(file, ft));
    EXPECT_EQ(ft, 1700000000LL * 1000000000 + 123000000);
    EXPECT_FALSE(LocalFileTime(root_ + "/missing", ft));
}

TEST(Allvar, SizeTexts)
{
    TFormatSettings en;
    TFormatSettings de;
    de.DecimalSeparator = ",";
    de.ThousandSeparator = ".";
    // Below 1024, negatives included, the number is written as bytes; from there on it is divided
    // by 1024 and stays in KB without grouping, even though the second settings have a thousands
    // separator. 1152 / 1024 = 1.125 becomes 1.13. The largest value divides to about
    // 9007199254740992, and the expected text keeps fifteen digits of it and ends in 0.
    const struct {
        std::int64_t size;
        const char* en;
        const char* de;
    } cases[] = {
        {0, "0 bytes", "0 bytes"},
        {-5, "-5 bytes", "-5 bytes"},
        {1023, "1023 bytes", "1023 bytes"},
        {1024, "1.00 KB", "1,00 KB"},
        {1536, "1.50 KB", "1,50 KB"},
        {1152, "1.13 KB", "1,13 KB"}, // 1.125 rounds half away from zero
        {1029, "1.00 KB", "1,00 KB"}, // 1.0048...
        {1048575, "1024.00 KB", "1024,00 KB"}, // 1023.999... rounds up, still KB
        {3LL << 30, "3145728.00 KB", "3145728,00 KB"},
        {INT64_MAX, "9007199254740990.00 KB", "9007199254740990,00 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(SizeToText(c.size, en), c.en);
        EXPECT_EQ(SizeToText(c.size, de), c.de);
    }
}

TEST(Allvar, TotalsHoldAtTheLargestValue)
{
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::array<std::int64_t, 3>> cases = {
        {1, 2, 3}, {top - 1, 1, top}, {top - 1, 2, top}, {top, top, top}, {5, -1, 5}, {0, 0, 0},
    };
    for (const auto& [a, b, sum] : cases)
        EXPECT_EQ(SaturatingAdd(a, b), sum) << a << " + " << b;
}

TEST_F(LocalFolders, LinksAreSeenAsLinks)
{
    fs::create_directory_symlink(root_, root_ + "/to-folder");
    fs::create_symlink(root_ + "/missing", root_ + "/dangling");
    test::WriteFile(root_ + "/plain", "x");
    EXPECT_TRUE(IsLocalLink(root_ + "/to-folder"));
    EXPECT_TRUE(IsLocalLink(root_ + "/dangling"));
    EXPECT_FALSE(IsLocalLink(root_ + "/plain"));
    EXPECT_FALSE(IsLocalLink(root_));
    EXPECT_FALSE(IsLocalLink(root_ + "/missing"));
}

TEST(Allvar, MessageTexts)
{
    // The literal is split because a hex escape runs on through following hex digits: without the
    // break, the D of "Download" would be read as part of the last escape.
    EXPECT_STREQ(sDownloadSourceMissing, "Source file <%s> not exists\xEF\xBC\x8C"
                                         "Download failure.");
    EXPECT_STREQ(sUploadSourceMissing, "Source file <%s> not exists. Upload failure.");
    EXPECT_STREQ(sRootPathHolder, "<%RootPath%>");
}

} // namespace
