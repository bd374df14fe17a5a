// SOCKS proxy settings and the SOCKS 4, 4A and 5 negotiations (CONNECT for outgoing
// connections, BIND for a listener the proxy runs on our behalf). The negotiation goes straight to
// the socket and never through a log hook.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/IdComponent.h"

namespace vekftp {

class TIdSocketHandle;

enum TSocksVersion : std::uint8_t { svNoSocks, svSocks4, svSocks4A, svSocks5 };
enum TSocksAuthentication : std::uint8_t { saNoAuthentication, saUsernamePassword };

class TIdSocksInfo : public TIdComponent {
public:
    std::string Host;
    int Port = 1080;
    std::string Username;
    std::string Password;
    TSocksVersion Version = svNoSocks;
    TSocksAuthentication Authentication = saNoAuthentication;

    bool Enabled() const { return Version != svNoSocks; }

    // Over a socket connected to the proxy: asks it to connect to host:port. Refusals raise their
    // EIdSocksError subclass. timeoutMs bounds each reply wait (<= 0: no limit).
    void MakeConnection(TIdSocketHandle& socket, const std::string& host, int port, TIdIPVersion ipVersion,
                        int timeoutMs) const;
    // Over a socket connected to the proxy: asks it to listen for a connection from host:port (the
    // peer expected). Returns the address the proxy listens on (the proxy's own address when it
    // answers 0.0.0.0).
    void MakeBinding(TIdSocketHandle& socket, const std::string& host, int port, TIdIPVersion ipVersion, int timeoutMs,
                     std::string& boundIP, int& boundPort) const;
    // The BIND's second reply: the peer has connected through the proxy; returns its address.
    // False on time-out.
    bool AwaitBindPeer(TIdSocketHandle& socket, int timeoutMs, std::string& peerIP, int& peerPort) const;
};

} // namespace vekftp
