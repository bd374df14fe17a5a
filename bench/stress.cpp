// Many engine objects in one host, each cycling through connect, list, download, upload, delete and
// disconnect against vsftpd (as root) and pyftpdlib, while a host thread cancels or aborts a random
// engine's running transfer; prints the operations, the unexpected outcomes and the time.
//
//   stress [--quick] [--engines N] [--cycles N] [--cancel-ms N] [--kib N] [--seed N]
//          [--servers both|vsftpd|pyftpdlib] [--library PATH]
//
// The default is the large size: 100 engines, 20 cycles, a cancel every 50 ms, 1 MiB files. The
// exit status is 1 when any outcome was unexpected, a thread or descriptor was left, or the
// library stayed mapped.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/EngineStress.h"

using namespace vekftp::test;

namespace {

// The build puts the library in the build root, one folder above this program.
std::string DefaultLibrary()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "libvekftpengine.so";
    return (std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path().parent_path() /
            "libvekftpengine.so")
        .string();
}

} // namespace

int main(int argc, char** argv)
{
    TStressOptions options;
    options.LibraryPath = DefaultLibrary();
    options.Engines = 100;
    options.Cycles = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (a == "--quick") {
            options.Engines = 2;
            options.Cycles = 1;
            options.FileSize = 64 * 1024;
        } else if (a == "--engines" && value) {
            options.Engines = std::atoi(argv[++i]);
        } else if (a == "--cycles" && value) {
            options.Cycles = std::atoi(argv[++i]);
        } else if (a == "--cancel-ms" && value) {
            options.CancelEveryMs = std::atoi(argv[++i]);
        } else if (a == "--kib" && value) {
            options.FileSize = std::atoll(argv[++i]) * 1024;
        } else if (a == "--seed" && value) {
            options.Seed = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (a == "--servers" && value) {
            const std::string servers = argv[++i];
            options.Vsftpd = servers != "pyftpdlib";
            options.Pyftpdlib = servers != "vsftpd";
        } else if (a == "--library" && value) {
            options.LibraryPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: stress [--quick] [--engines N] [--cycles N] [--cancel-ms N] [--kib N] "
                                 "[--seed N] [--servers both|vsftpd|pyftpdlib] [--library PATH]\n");
            return 2;
        }
    }
    const TStressResult result = RunEngineStress(options);
    for (const auto& line : result.Unexpected)
        std::printf("unexpected: %s\n", line.c_str());
    std::printf("%s\n", DescribeStress(options, result).c_str());
    const bool clean = result.Unexpected.empty() && result.CanUnload && result.Unmapped &&
                       result.ThreadsAfter == result.ThreadsBefore && result.FdsAfter == result.FdsBefore;
    return clean ? 0 : 1;
}
