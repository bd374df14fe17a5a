// The example host through a real application-level FTP proxy (ftp-proxy) to pyftpdlib: the
// user@site login scheme, and the proxy's own fixed destination with a plain login; listing,
// download and upload, passive and active, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"

using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

const fs::path Program = fs::path(VEKFTP_BINARY_DIR) / "vekftp";

TEST(HostFtpProxy, LoginsListAndTransferThroughTheProxy)
{
    if (const std::string why = FtpProxyServer::SkipReason(); !why.empty())
        GTEST_SKIP() << why;
    PyFtpdServer::Options options;
    options.users = {{"tester", "s3cret"}};
    PyFtpdServer server(options);
    // The proxy's fixed destination is the server too: a plain login reaches it unchanged.
    FtpProxyServer proxy(server.Host(), server.Port());
    const std::string down = Pattern(120000, 3), up = Pattern(80000, 5);
    WriteFile(fs::path(server.Root()) / "down.bin", down);
    TempFolder local;
    WriteFile(local / "up.bin", up);

    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
    const std::string site = "127.0.0.1:" + std::to_string(server.Port());
    struct TCase {
        const char* What;
        std::vector<std::string> Options;
        std::string Url;
        std::string UserSent;
    };
    const std::vector<TCase> cases = {
        {"user@site, passive",
         {"--proxy-type", "2", "--proxy", proxyAddress},
         "ftp://tester:s3cret@" + site,
         "> USER tester@" + site},
        {"user@site, active",
         {"--active", "--proxy-type", "2", "--proxy", proxyAddress},
         "ftp://tester:s3cret@" + site,
         "> USER tester@" + site},
        {"the proxy's destination", {}, "ftp://tester:s3cret@" + proxyAddress, "> USER tester\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove(local / "down.bin");
        fs::remove(fs::path(server.Root()) / "up.bin");
        std::vector<std::string> args = c.Options;
        args.insert(args.end(), {"--log", c.Url, "batch"});
        TRunOptions run;
        run.Input = "ls\nget down.bin\nput up.bin\n";
        const TRun r = RunProgram(Program, args, local.Path(), run);
        ASSERT_EQ(r.Status, 0) << r << proxy.Log();
        EXPECT_NE(r.Err.find(c.UserSent), std::string::npos) << r;
        EXPECT_NE(r.Out.find("file\t120000\t"), std::string::npos) << r;
        EXPECT_NE(r.Out.find("\tdown.bin\n"), std::string::npos) << r;
        EXPECT_EQ(ReadFile(local / "down.bin"), down);
        EXPECT_EQ(ReadFile(fs::path(server.Root()) / "up.bin"), up);
    }
}

} // namespace
