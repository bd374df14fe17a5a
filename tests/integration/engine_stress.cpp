// Ten engine objects in one host, with a host thread cancelling or aborting a random engine's
// running transfer every few milliseconds: no operation a cancel was not aimed at goes wrong, no
// engine is left out of step, and once every engine is released the library unloads and leaves no
// thread or descriptor behind. The large sizes run in bench/stress.
#include <gtest/gtest.h>

#include "support/EngineStress.h"

using namespace vekftp::test;

namespace {

void ExpectClean(const TStressOptions& options)
{
    const TStressResult result = RunEngineStress(options);
    std::printf("%s\n", DescribeStress(options, result).c_str());
    for (const auto& line : result.Unexpected)
        ADD_FAILURE() << line;
    EXPECT_GT(result.Hit, 0u);
    EXPECT_TRUE(result.CanUnload);
    EXPECT_TRUE(result.Unmapped);
    EXPECT_EQ(result.ThreadsAfter, result.ThreadsBefore);
    EXPECT_EQ(result.FdsAfter, result.FdsBefore);
}

TStressOptions SmallSize(bool vsftpd)
{
    TStressOptions options;
    options.LibraryPath = VEKFTP_ENGINE_LIBRARY;
    options.Vsftpd = vsftpd;
    options.Pyftpdlib = !vsftpd;
    options.CancelEveryMs = 2;
    options.TimeoutMs = 5000;
    options.ReportWaitMs = 30000;
    return options;
}

} // namespace

// vsftpd is the judge of stale data and of the connection's step; without root pyftpdlib stands in.
TEST(EngineStress, CancelsHitOnlyTheirOwnTransferAndTheLibraryUnloads)
{
    TStressOptions options = SmallSize(true);
    options.Engines = 10;
    options.Cycles = 3;
    ExpectClean(options);
}

// pyftpdlib answers an ABOR that meets its passive listener with 225 and keeps the command: the
// client closes such a connection and the host connects again; a few engines, as it serves them
// one at a time.
TEST(EngineStress, PyftpdlibSessionsGoOnAfterACancel)
{
    TStressOptions options = SmallSize(false);
    options.Engines = 3;
    options.Cycles = 3;
    ExpectClean(options);
}
