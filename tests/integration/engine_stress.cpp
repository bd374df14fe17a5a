// Ten engine objects in one host against vsftpd (when it can run) and pyftpdlib, with a host thread
// cancelling or aborting a random engine's transfer every 50 ms: no operation a cancel was not aimed
// at goes wrong, no engine is left out of step, and once every engine is released the library
// unloads and leaves no thread or descriptor behind. The large sizes run in bench/stress.
#include <gtest/gtest.h>

#include "support/EngineStress.h"

using namespace vekftp::test;

TEST(EngineStress, CancelsHitOnlyTheirOwnTransferAndTheLibraryUnloads)
{
    TStressOptions options;
    options.LibraryPath = VEKFTP_ENGINE_LIBRARY;
    options.Engines = 10;
    options.Cycles = 3;
    options.CancelEveryMs = 50;
    options.TimeoutMs = 5000;
    options.ReportWaitMs = 30000;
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
