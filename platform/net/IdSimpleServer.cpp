/*
 * Waits for one incoming connection and hands its socket to the I/O handler. StartListening opens
 * listening_, either as a local listener or as a connection to the SOCKS proxy that carries the
 * BIND request, and AcceptPeer then waits on it in slices, so it has to run second. The direct
 * path attaches a newly accepted socket and closes the listener, while the proxy path attaches
 * listening_ itself. Disconnect may come from another thread and is noticed through abandoned_ and
 * the closed socket.
 */
#include "platform/net/IdSimpleServer.h"

#include <algorithm>
#include <chrono>

#include "platform/net/IdException.h"
#include "platform/net/IdSocks.h"

namespace vekftp {

namespace {
constexpr int AcceptSlice = 1000;
}

TIdSimpleServer::~TIdSimpleServer() = default;

TIdIOHandlerSocket& TIdSimpleServer::SocketHandler()
{
    if (!IOHandler()) {
        ownedIOHandler_ = TIdIOHandler::CreateDefault();
        TIdIOHandler* handler = ownedIOHandler_.get();
        SetIOHandler(handler);
    }
    TIdIOHandlerSocket* socket = Socket();
    if (!socket)
        throw EIdException("The listener needs a socket I/O handler.");
    return *socket;
}

// The answer must stay the same from StartListening to AcceptPeer, since it decides whether
// listening_ is a listener to accept on or a proxy connection to read a reply from.
bool TIdSimpleServer::UsesProxy()
{
    const TIdSocksInfo* proxy = SocketHandler().TransparentProxy;
    return proxy && proxy->Enabled();
}

void TIdSimpleServer::StartListening()
{
    if (abandoned_)
        throw EIdClosedSocket();
    TIdIOHandlerSocket& handler = SocketHandler();
    listening_.CancelSource = handler.CancelSource;
    if (UsesProxy()) {
        const TIdSocksInfo& proxy = *handler.TransparentProxy;
        listening_.Connect(proxy.Host, proxy.Port, IPVersion, handler.ConnectTimeout);
        std::string ip;
        int port = 0;
        try {
            // The reply wait falls back from ConnectTimeout to ReadTimeout and then to no limit: 0
            // and 20000 give 20000 ms.
            const int wait = handler.ConnectTimeout > 0 ? handler.ConnectTimeout
                             : handler.ReadTimeout > 0  ? handler.ReadTimeout
                                                        : -1;
            proxy.MakeBinding(listening_, PeerHost.empty() ? "0.0.0.0" : PeerHost, PeerPort, IPVersion, wait, ip, port);
        } catch (...) {
            listening_.Close();
            throw;
        }
        listening_.SetBoundAddress(ip, port);
    } else {
        listening_.Listen(BoundIP, BoundPort, BoundPortMin, BoundPortMax, IPVersion);
    }
    // A drop that raced with the set-up still wins.
    if (abandoned_) {
        listening_.Close();
        throw EIdClosedSocket();
    }
}

void TIdSimpleServer::AcceptPeer()
{
    using Clock = std::chrono::steady_clock;
    TIdIOHandlerSocket& handler = SocketHandler();
    const bool viaProxy = UsesProxy();
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(AcceptWait, 0));
    for (;;) {
        if (abandoned_)
            throw EIdClosedSocket();
        TIdIOHandler* watched = handler.WatchedConnection;
        int slice = watched ? IdWatchSliceMs : AcceptSlice;
        if (AcceptWait > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                listening_.Close();
                throw EIdAcceptTimeout();
            }
            // With AcceptWait 2500 and no watched connection the slices are 1000, 1000 and about
            // 500 ms; the next pass finds nothing left and raises the time-out.
            slice = static_cast<int>(std::min<long long>(slice, left));
        }
        if (viaProxy) {
            std::string ip;
            int port = 0;
            if (!handler.TransparentProxy->AwaitBindPeer(listening_, slice, ip, port)) {
                if (watched && (watched->WaitReadable(0) || watched->PeerHungUp()))
                    throw EIdAcceptInterrupted();
                continue;
            }
            if (OnCheckPeer && !OnCheckPeer(ip, port)) {
                // A refused peer ends the wait here, whereas the direct path goes on listening for
                // another.
                listening_.Close();
                throw EIdException("Data connection from an unexpected peer refused: " + ip);
            }
            listening_.SetPeerAddress(ip, port);
            handler.AttachSocket(listening_);
            return;
        }
        TIdSocketHandle peer;
        if (!listening_.Accept(peer, slice)) {
            // The watched connection speaking first ends the wait, unless the peer came meanwhile.
            if (watched && (watched->WaitReadable(0) || watched->PeerHungUp()) && !listening_.Accept(peer, 0))
                throw EIdAcceptInterrupted();
            // A peer taken by the second, zero-wait Accept is kept and goes through the same check
            // below.
            if (!peer.HandleAllocated())
                continue;
        }
        if (OnCheckPeer && !OnCheckPeer(peer.PeerIP(), peer.PeerPort())) {
            peer.Close();
            continue;
        }
        handler.AttachSocket(peer);
        listening_.Close();
        return;
    }
}

void TIdSimpleServer::Disconnect()
{
    // Set before the close: a StartListening that has no socket open yet gives Close nothing to
    // do, but it sees the flag afterwards.
    abandoned_ = true;
    listening_.Close();
    TIdTCPConnection::Disconnect();
}

} // namespace vekftp
