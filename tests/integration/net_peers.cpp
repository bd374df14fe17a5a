// The network layer against real peers started on loopback: pyftpdlib and vsftpd greetings,
// SOCKS 5 with user/password through microsocks, SOCKS 4 and 5 (CONNECT and BIND) through dante.
#include <gtest/gtest.h>

#include <thread>

#include "platform/net/IdException.h"
#include "platform/net/IdSimpleServer.h"
#include "platform/net/IdSocks.h"
#include "platform/net/IdTCPConnection.h"
#include "support/ServerLaunchers.h"

namespace vekftp {
namespace {

using namespace test;

// Connects (through socks when given), reads the greeting, sends NOOP; returns the greeting code.
int Greet(const std::string& host, int port, TIdSocksInfo* socks = nullptr, TIdIPVersion version = Id_IPv4)
{
    // The handler comes before the client, so it is destroyed after the client that was given its
    // address, also when an exception leaves this function.
    TIdIOHandlerStack handler;
    handler.TransparentProxy = socks;
    TIdTCPClient client;
    client.SetIOHandler(&handler);
    client.SetHost(host);
    client.SetPort(port);
    client.SetIPVersion(version);
    client.SetConnectTimeout(5000);
    client.SetReadTimeout(5000);
    client.Connect();
    const int code = client.AwaitReply({220});
    client.SendCommand("NOOP", {}); // some servers want a login first
    client.SendCommand("QUIT", {221});
    client.Disconnect();
    return code;
}

TEST(Peers, PyftpdlibGreets)
{
    PyFtpdServer server;
    EXPECT_EQ(Greet(server.Host(), server.Port()), 220);
    // The second server listens on IPv6. Greet needs the explicit nullptr for the proxy to reach
    // its version parameter.
    PyFtpdServer::Options six;
    six.ipv6 = true;
    PyFtpdServer v6(six);
    EXPECT_EQ(Greet(v6.Host(), v6.Port(), nullptr, Id_IPv6), 220);
}

TEST(Peers, VsftpdGreets)
{
    if (const std::string why = VsftpdServer::SkipReason(); !why.empty())
        GTEST_SKIP() << why;
    VsftpdServer server;
    EXPECT_EQ(Greet(server.Host(), server.Port()), 220) << server.Log();
}

TEST(Peers, Socks5WithPasswordThroughMicrosocks)
{
    PyFtpdServer server;
    MicrosocksServer proxy("alice", "s3cret");
    TIdSocksInfo socks;
    socks.Host = proxy.Host();
    socks.Port = proxy.Port();
    socks.Version = svSocks5;
    socks.Authentication = saUsernamePassword;
    socks.Username = "alice";
    socks.Password = "s3cret";
    EXPECT_EQ(Greet(server.Host(), server.Port(), &socks), 220);
    // Greet takes the settings by pointer, so changing this one field is enough for the second
    // call. The check passes only for EIdSocksError or a type derived from it; a refused login
    // that surfaced as some other exception would fail the test.
    socks.Password = "wrong";
    EXPECT_THROW(Greet(server.Host(), server.Port(), &socks), EIdSocksError);
}

TEST(Peers, Socks4And5ThroughDante)
{
    if (const std::string why = DanteServer::SkipReason(); !why.empty())
        GTEST_SKIP() << why;
    PyFtpdServer server;
    DanteServer proxy;
    // SOCKS 4 resolves the name here; dante has no SOCKS 4A (the fake's tests cover it).
    for (const auto& [version, host] : {std::pair{svSocks4, "localhost"}, std::pair{svSocks5, "127.0.0.1"}}) {
        TIdSocksInfo socks;
        socks.Host = proxy.Host();
        socks.Port = proxy.Port();
        socks.Version = version;
        socks.Username = "tester";
        // Without this catch an exception in the SOCKS 4 round would end the test before SOCKS 5
        // was tried. Here it becomes one recorded failure, with the proxy's log, and the loop goes
        // on.
        try {
            EXPECT_EQ(Greet(host, server.Port(), &socks), 220);
        } catch (const EIdException& e) {
            ADD_FAILURE() << int(version) << " " << e.what() << "\n" << proxy.Log();
        }
    }
}

TEST(Peers, BindThroughDante)
{
    if (const std::string why = DanteServer::SkipReason(); !why.empty())
        GTEST_SKIP() << why;
    DanteServer proxy;
    for (TSocksVersion version : {svSocks4, svSocks5}) {
        TIdSocksInfo socks;
        socks.Host = proxy.Host();
        socks.Port = proxy.Port();
        socks.Version = version;
        TIdIOHandlerStack handler;
        handler.TransparentProxy = &socks;
        handler.ReadTimeout = 5000;
        TIdSimpleServer listener;
        listener.SetIOHandler(&handler);
        listener.PeerHost = "127.0.0.1";
        listener.AcceptWait = 5000;
        listener.StartListening();
        // A fatal assertion returns from the test, so it stands before the thread is made. The
        // port is the one the peer below must connect to, so it has to be known once
        // StartListening returns.
        ASSERT_GT(listener.Binding().Port(), 0);
        // Address and port are copied here, on the test's thread, so the peer does not touch the
        // listener while AcceptPeer is using it. The peer needs a thread of its own because
        // AcceptPeer waits for its connection.
        std::thread peer([ip = listener.Binding().IP(), port = listener.Binding().Port()] {
            TIdTCPClient dataPeer;
            dataPeer.SetHost(ip);
            dataPeer.SetPort(port);
            dataPeer.SetConnectTimeout(5000);
            dataPeer.Connect();
            dataPeer.IOHandler()->Write("through the proxy");
            dataPeer.Disconnect();
        });
        listener.AcceptPeer();
        TMemoryStream data;
        listener.IOHandler()->ReceiveStream(data);
        // A std::thread that is still joinable when destroyed ends the program, so the join comes
        // before the check and the end of the round.
        peer.join();
        EXPECT_EQ(data.DataString(), "through the proxy") << int(version) << proxy.Log();
    }
}

} // namespace
} // namespace vekftp
