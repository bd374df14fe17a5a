// The ftplist tool: runs the built program on the listings in tests/data/listings and compares its
// output with the expected files beside them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "listing/parsers/IdAllFTPListParsers.h"
#include "support/TestFiles.h"

namespace {

using vekftp::test::ReadFile;

const std::string DataDir = std::string(VEKFTP_TEST_DATA) + "/listings/";
const std::string Tool = std::string(VEKFTP_BINARY_DIR) + "/ftplist";

struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// The names of the samples: NAME for every NAME.txt that has a NAME.expected, sorted.
std::vector<std::string> SampleNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(DataDir)) {
        const std::filesystem::path path = entry.path();
        if (path.extension() != ".txt")
            continue;
        std::filesystem::path expected = path;
        expected.replace_extension(".expected");
        if (std::filesystem::exists(expected))
            names.push_back(path.stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The text without the blanks and line breaks around it.
std::string TrimmedText(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Runs ftplist with the arguments (already quoted) and the optional stdin file, bounded in time.
TRun RunTool(const std::string& args, const std::string& input = "/dev/null")
{
    char errName[] = "/tmp/ftplist-stderr-XXXXXX";
    const int errFd = mkstemp(errName);
    close(errFd);
    // Local time is UTC, so dates the listing gives in UTC print the same everywhere.
    const std::string command = "TZ=UTC0 timeout 30 '" + Tool + "' " + args + " < '" + input + "' 2> '" + errName + "'";
    TRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.Out.append(buffer, n);
        const int status = pclose(pipe);
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.Err = ReadFile(errName);
    unlink(errName);
    return run;
}

class FtpList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access(Tool.c_str(), X_OK), 0) << Tool << " is missing: build the ftplist target";
    }
};

// Every NAME.txt with a NAME.expected beside it is a sample. An optional NAME.syst holds the
// server's system reply (passed with --syst), an optional NAME.flags further options such as
// --engine, and an optional NAME.status the exit status when it is not 0.
TEST_F(FtpList, PrintsFormatAndEntriesOfEachSampleListing)
{
    std::size_t samples = 0;
    for (const std::string& name : SampleNames()) {
        SCOPED_TRACE(name);
        const std::string base = DataDir + name;
        std::string args = TrimmedText(ReadFile(base + ".flags"));
        if (const std::string system = TrimmedText(ReadFile(base + ".syst")); !system.empty())
            args += " --syst '" + system + "'";
        const std::string status = TrimmedText(ReadFile(base + ".status"));
        const TRun run = RunTool(args + " '" + base + ".txt'");
        EXPECT_EQ(run.Status, status.empty() ? 0 : std::stoi(status)) << run.Err;
        EXPECT_EQ(run.Out, ReadFile(base + ".expected"));
        if (status.empty()) {
            EXPECT_EQ(run.Err, "");
        }
        ++samples;
    }
    EXPECT_GT(samples, 0u) << "no samples in " << DataDir;
}

// The sample run above checks each sample's format line, so a format named by one is one the tool
// finds in its sample.
TEST(FtpListSamples, EveryRegisteredFormatHasASample)
{
    const std::string formatLine = "# format: ";
    std::set<std::string> sampled;
    for (const std::string& name : SampleNames()) {
        const std::string expected = ReadFile(DataDir + name + ".expected");
        const std::string first = expected.substr(0, expected.find('\n'));
        if (first.starts_with(formatLine))
            sampled.insert(first.substr(formatLine.size()));
    }
    for (vekftp::TIdFTPListParseClass parserClass : vekftp::ListParserTable()) {
        const std::string format(parserClass->FormatName());
        EXPECT_TRUE(sampled.contains(format))
            << "no sample in " << DataDir << " has \"" << formatLine << format << "\"";
    }
}

TEST_F(FtpList, ReadsStandardInputAndTakesSystemText)
{
    const std::string expected = ReadFile(DataDir + "unix-linux.expected");
    EXPECT_EQ(RunTool("-", DataDir + "unix-linux.txt").Out, expected);
    EXPECT_EQ(RunTool("", DataDir + "unix-linux.txt").Out, expected);
    EXPECT_EQ(RunTool("--syst 'UNIX Type: L8' -", DataDir + "unix-linux.txt").Out, expected);
}

TEST_F(FtpList, EnginePathAndCount)
{
    const TRun engine = RunTool("--engine '" + DataDir + "nt-iis.txt'");
    EXPECT_EQ(engine.Status, 0);
    EXPECT_EQ(engine.Out, ReadFile(DataDir + "nt-iis.expected"));

    const TRun count = RunTool("--count '" + DataDir + "unix-linux.txt'");
    EXPECT_EQ(count.Status, 0);
    EXPECT_EQ(count.Out, "# format: Unix\nentries: 14\n");
}

TEST_F(FtpList, UnrecognisedAndEmptyListingsGiveAnEmptyFormat)
{
    const TRun unknown = RunTool("'" + DataDir + "unknown.txt'");
    EXPECT_EQ(unknown.Status, 0);
    EXPECT_EQ(unknown.Out, "# format: \n");

    const TRun empty = RunTool("--count -");
    EXPECT_EQ(empty.Status, 0);
    EXPECT_EQ(empty.Out, "# format: \nentries: 0\n");
}

TEST_F(FtpList, ExitsWith2OnlyWhenNothingOfTheListingCanBeRead)
{
    for (const std::string flags : {"", "--engine "}) {
        SCOPED_TRACE(flags);
        const TRun none = RunTool(flags + "'" + DataDir + "unix-unreadable.txt'");
        EXPECT_EQ(none.Status, 2);
        EXPECT_NE(none.Err.find("Invalid argument to date encode"), std::string::npos) << none.Err;
        EXPECT_EQ(none.Out, "# format: Unix\n");

        // Unreadable lines among readable ones cost themselves only.
        const TRun some = RunTool(flags + "'" + DataDir + "unix-odd-lines.txt'");
        EXPECT_EQ(some.Status, 0) << some.Err;
        EXPECT_EQ(some.Err, "");
        EXPECT_EQ(some.Out, ReadFile(DataDir + "unix-odd-lines.expected"));
    }
}

TEST_F(FtpList, UsageAndReadErrors)
{
    EXPECT_EQ(RunTool("--bogus").Status, 1);
    EXPECT_EQ(RunTool("'" + DataDir + "no-such-file.txt'").Status, 1);
}

} // namespace
