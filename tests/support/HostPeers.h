// The servers the example host's tests run it against, and the modes they run it in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"

namespace vekftp::test {

enum class TServerKind { PyFtpd, Vsftpd };

struct TMode {
    TServerKind Server;
    bool Active;
};

// Both servers, each in passive and in active mode.
inline const TMode HostModes[] = {{TServerKind::PyFtpd, false},
                                  {TServerKind::PyFtpd, true},
                                  {TServerKind::Vsftpd, false},
                                  {TServerKind::Vsftpd, true}};

// The mode as a test name: "pyftpdlib_passive" and the like.
std::string ModeName(const testing::TestParamInfo<TMode>& info);

// One server on loopback with an empty folder Root that the URL names. pyftpdlib logs in the user
// "tester"; vsftpd serves anonymous users only, refuses them SITE CHMOD, and keeps Root in its
// writable folder "pub".
class TPeer {
public:
    explicit TPeer(TServerKind kind);

    bool CanChmod() const { return Kind == TServerKind::PyFtpd; }
    // What the server's PWD reads for a folder below Root ("" for Root itself).
    std::string RemotePath(const std::string& sub = "") const;
    // The server's path of a name below Root.
    std::string Path(const std::string& name) const { return Home + "/" + name; }

    TServerKind Kind;
    std::filesystem::path Root;
    std::string Home; // Root on the server; "" for the login folder "/"
    std::string Url; // names Root

private:
    std::unique_ptr<PyFtpdServer> py_;
    std::unique_ptr<VsftpdServer> vs_;
};

// A test in one mode against its server, with a local folder of its own; skipped where vsftpd
// cannot run.
class THostPeerTest : public testing::TestWithParam<TMode> {
protected:
    void SetUp() override;

    std::filesystem::path Local(const std::string& name) const { return local_ / name; }
    std::filesystem::path Remote(const std::string& name) const { return peer_->Root / name; }

    std::unique_ptr<TPeer> peer_;
    TempFolder local_;
};

} // namespace vekftp::test
