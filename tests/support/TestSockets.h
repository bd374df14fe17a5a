// Raw socket steps the fake servers in tests/support share.
#pragma once

#include <string>
#include <vector>

namespace vekftp::test {

// Sends all the bytes on the connected socket fd, through interruptions; false when the peer is gone.
bool SendAll(int fd, const std::string& bytes);

// A loopback listener whose queue is full and which never accepts: a connect to it neither
// succeeds nor fails, as with an address that does not answer.
class TUnansweringListener {
public:
    TUnansweringListener();
    ~TUnansweringListener();
    TUnansweringListener(const TUnansweringListener&) = delete;
    TUnansweringListener& operator=(const TUnansweringListener&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

} // namespace vekftp::test
