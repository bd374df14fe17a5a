// The ftplist tool: runs the built program on the listings in tests/data/listings and compares its
// output with the expected files beside them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string DataDir = std::string(VEKFTP_TEST_DATA) + "/listings/";
const std::string Tool = std::string(VEKFTP_BINARY_DIR) + "/ftplist";

struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs ftplist with the arguments (already quoted) and the optional stdin file, bounded in time.
TRun RunTool(const std::string& args, const std::string& input = "/dev/null")
{
    char errName[] = "/tmp/ftplist-stderr-XXXXXX";
    const int errFd = mkstemp(errName);
    close(errFd);
    const std::string command = "timeout 30 '" + Tool + "' " + args + " < '" + input + "' 2> '" + errName + "'";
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

TEST_F(FtpList, PrintsFormatAndEntriesOfEachSampleListing)
{
    for (const char* name : {"unix-linux", "unix-variants", "unix-recursive", "unitree", "nt-iis"}) {
        const TRun run = RunTool("'" + DataDir + name + ".txt'");
        EXPECT_EQ(run.Status, 0) << name << ": " << run.Err;
        EXPECT_EQ(run.Out, ReadFile(DataDir + name + ".expected")) << name;
        EXPECT_EQ(run.Err, "") << name;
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

TEST_F(FtpList, ParseErrorExitsWith2KeepingTheEntriesMadeSoFar)
{
    const TRun run = RunTool("'" + DataDir + "unix-bad-date.txt'");
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("Invalid argument to date encode"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, ReadFile(DataDir + "unix-bad-date.expected"));
}

TEST_F(FtpList, UsageAndReadErrors)
{
    EXPECT_EQ(RunTool("--bogus").Status, 1);
    EXPECT_EQ(RunTool("'" + DataDir + "no-such-file.txt'").Status, 1);
}

} // namespace
