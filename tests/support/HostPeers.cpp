#include "support/HostPeers.h"

namespace vekftp::test {

std::string ModeName(const testing::TestParamInfo<TMode>& info)
{
    return std::string(info.param.Server == TServerKind::PyFtpd ? "pyftpdlib" : "vsftpd") +
           (info.param.Active ? "_active" : "_passive");
}

TPeer::TPeer(TServerKind kind) : Kind(kind)
{
    if (kind == TServerKind::PyFtpd) {
        PyFtpdServer::Options options;
        options.users = {{"tester", "s3cret"}};
        py_ = std::make_unique<PyFtpdServer>(options);
        Root = py_->Root();
        Url = "ftp://tester:s3cret@127.0.0.1:" + std::to_string(py_->Port());
    } else {
        vs_ = std::make_unique<VsftpdServer>();
        Root = vs_->PubDir();
        Home = VsftpdServer::PubPath();
        Url = "ftp://127.0.0.1:" + std::to_string(vs_->Port()) + Home;
    }
}

std::string TPeer::RemotePath(const std::string& sub) const
{
    const std::string path = Home + sub;
    return path.empty() ? "/" : path;
}

void THostPeerTest::SetUp()
{
    if (GetParam().Server == TServerKind::Vsftpd)
        if (const std::string why = VsftpdServer::SkipReason(); !why.empty())
            GTEST_SKIP() << why;
    peer_ = std::make_unique<TPeer>(GetParam().Server);
}

} // namespace vekftp::test
