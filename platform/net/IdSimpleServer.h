// A listener for exactly one incoming connection (an active data connection). Through an enabled
// SOCKS proxy of its I/O handler it has the proxy listen instead (SOCKS BIND).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/net/IdTCPConnection.h"

namespace vekftp {

class TIdSimpleServer : public TIdTCPConnection {
public:
    using TIdTCPConnection::TIdTCPConnection;
    ~TIdSimpleServer() override;

    std::string BoundIP; // local address to bind (empty: any)
    int BoundPort = 0; // 0: BoundPortMin..BoundPortMax when set, else any
    int BoundPortMin = 0;
    int BoundPortMax = 0;
    TIdIPVersion IPVersion = Id_IPv4;
    // The peer expected to connect: the destination named in a SOCKS BIND request.
    std::string PeerHost;
    int PeerPort = 0;
    // Overall limit of AcceptPeer, ms (<= 0: no limit); the wait runs in slices of 1000 ms.
    int AcceptWait = 60000;
    // Asked for each incoming connection; False refuses it (closed at once) and the wait goes on.
    std::function<bool(const std::string& peerIP, int peerPort)> OnCheckPeer;

    // Binds and listens, or has the SOCKS proxy listen. Creates a default handler when none is set.
    void StartListening();
    // Waits for the peer; EIdAcceptTimeout "Accept timed out." after AcceptWait; EIdClosedSocket
    // when the listener was dropped (Disconnect from another thread wakes the wait);
    // EIdAcceptInterrupted when its handler's WatchedConnection has input or has closed first.
    void AcceptPeer();
    // The listening socket: address and port to announce, IP version.
    const TIdSocketHandle& Binding() const { return listening_; }

    // Closes the listener and the connection; once called, StartListening and AcceptPeer refuse.
    void Disconnect() override;

private:
    TIdIOHandlerSocket& SocketHandler();
    bool UsesProxy();
    TIdSocketHandle listening_;
    std::atomic<bool> abandoned_{false};
};

} // namespace vekftp
