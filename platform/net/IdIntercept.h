// A hook on an I/O handler that sees every block sent and received (the protocol log).
#pragma once

#include <string>

#include "platform/net/IdComponent.h"

namespace vekftp {

class TIdConnectionIntercept : public TIdComponent {
public:
    virtual void Connect() {}
    virtual void Disconnect() {}
    // The raw blocks, as they travel; what goes on the wire is not changed by the hook.
    virtual void Receive(const std::string& data) { (void)data; }
    virtual void Send(const std::string& data) { (void)data; }
};

} // namespace vekftp
