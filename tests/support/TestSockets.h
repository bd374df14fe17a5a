// Raw socket steps the fake servers in tests/support share.
#pragma once

#include <string>

namespace vekftp::test {

// Sends all the bytes on the connected socket fd, through interruptions; false when the peer is gone.
bool SendAll(int fd, const std::string& bytes);

} // namespace vekftp::test
