// Many engine objects in one host, each cycling through connect, list, download, upload, delete and
// disconnect against vsftpd (when it can run) and pyftpdlib, while one more host thread cancels or
// aborts a random engine's running transfer. Every operation's outcome is judged against what
// happened to it; at the end the engines are released and the library unloaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vekftp::test {

struct TStressOptions {
    std::string LibraryPath;
    int Engines = 10;
    int Cycles = 3;
    int CancelEveryMs = 50; // 0: no canceller
    std::int64_t FileSize = 1 << 20;
    int TimeoutMs = 10000; // the engines' connect and read time-out
    int ReportWaitMs = 120000;
    // Which servers the engines are spread over, in turn; vsftpd only when it can run (as root),
    // and pyftpdlib in its place when it cannot.
    bool Vsftpd = true;
    bool Pyftpdlib = true;
    unsigned Seed = 1;
};

struct TStressResult {
    std::size_t Operations = 0;
    std::size_t Cancels = 0; // CancelTransfer and Abort calls made
    std::size_t Hit = 0; // operations a cancel was aimed at
    std::size_t HitAndFailed = 0;
    std::size_t Dropped = 0; // connections found closed after a cancel (then reconnected)
    std::vector<std::string> Unexpected;
    bool VsftpdUsed = false;
    bool PyftpdlibUsed = false;
    long ThreadsBefore = 0, ThreadsAfter = 0;
    long FdsBefore = 0, FdsAfter = 0;
    bool CanUnload = false; // the library said so once every engine was released
    bool Unmapped = false; // absent from /proc/self/maps after dlclose
    double Seconds = 0;
};

TStressResult RunEngineStress(const TStressOptions& options);

// One line of figures.
std::string DescribeStress(const TStressOptions& options, const TStressResult& result);

} // namespace vekftp::test
