// SOCKS 4, 4A and 5 through the scripted proxy: what goes in the requests, each refusal's error,
// BIND for a listener, and that the negotiation never reaches the protocol log.
#include <gtest/gtest.h>

#include <typeinfo>

#include "platform/net/IdException.h"
#include "platform/net/IdLogEvent.h"
#include "platform/net/IdSimpleServer.h"
#include "platform/net/IdSocks.h"
#include "platform/net/IdTCPConnection.h"
#include "support/ScriptedFtpServer.h"
#include "support/SocksFake.h"

namespace vekftp {
namespace {

using test::ScriptedFtpServer;
using test::SocksFake;

// A client wired to reach its server through a SOCKS proxy. The handler is given the address of
// socks, and the client that of the handler, so the members are declared in that order and
// destroyed in reverse. Tests may still change socks after construction, as long as they do so
// before Connect.
struct Through {
    TIdSocksInfo socks;
    TIdIOHandlerStack handler;
    TIdTCPClient client;

    Through(const SocksFake& proxy, TSocksVersion version)
    {
        socks.Host = proxy.Host();
        socks.Port = proxy.Port();
        socks.Version = version;
        handler.TransparentProxy = &socks;
        client.SetIOHandler(&handler);
        client.SetReadTimeout(2000);
        client.SetConnectTimeout(2000);
    }
    void Connect(const std::string& host, int port)
    {
        client.SetHost(host);
        client.SetPort(port);
        client.Connect();
    }
};

TEST(Socks, ConnectRequestsReachTheServer)
{
    struct Case {
        TSocksVersion version;
        bool password;
        std::string host; // asked of the client
        std::string requested; // as the proxy sees it
        // The version byte in the request. SOCKS 4A has none of its own and goes out as 4; it
        // differs in passing the host name along for the proxy to resolve.
        int wireVersion;
    } cases[] = {
        {svSocks4, false, "127.0.0.1", "127.0.0.1", 4},
        {svSocks4, false, "localhost", "127.0.0.1", 4}, // SOCKS 4 resolves locally
        {svSocks4A, false, "localhost", "localhost", 4}, // 4A passes the name
        {svSocks4A, false, "127.0.0.1", "127.0.0.1", 4},
        {svSocks5, false, "localhost", "localhost", 5},
        {svSocks5, true, "127.0.0.1", "127.0.0.1", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " v" + std::to_string(int(c.version)) + (c.password ? " with password" : ""));
        ScriptedFtpServer server;
        server.OnConnect().Reply("220 through the proxy");
        SocksFake::Options options;
        options.requirePassword = c.password;
        options.username = "alice";
        options.password = "s3cret";
        SocksFake proxy(options);
        Through t(proxy, c.version);
        t.socks.Username = "alice";
        t.socks.Password = "s3cret";
        // The credentials are set in each row, but without this choice they must not lead to the
        // password method being offered in SOCKS 5.
        t.socks.Authentication = c.password ? saUsernamePassword : saNoAuthentication;
        t.Connect(c.host, server.Port());
        EXPECT_EQ(t.client.AwaitReply({220}), 220);
        const auto requests = proxy.Requests();
        // Stops the test here when the count is wrong, because the element is accessed next.
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ(r.version, c.wireVersion);
        // Command 1 is CONNECT in both protocol versions.
        EXPECT_EQ(r.command, 1);
        EXPECT_EQ(r.host, c.requested);
        EXPECT_EQ(r.port, server.Port());
        // The SOCKS 4 request has a user id field but no password, so the name is sent there
        // although no authentication was chosen.
        if (c.wireVersion == 4) {
            EXPECT_EQ(r.userId, "alice");
        }
        if (c.password) {
            // Method 0 is no authentication and 2 is user name with password. A client with
            // credentials offers both and leaves the choice to the proxy; one without them offers
            // 0 alone.
            EXPECT_EQ(r.methods, (std::vector<int>{0, 2}));
            EXPECT_EQ(r.username, "alice");
            EXPECT_EQ(r.password, "s3cret");
        } else if (c.wireVersion == 5) {
            EXPECT_EQ(r.methods, std::vector<int>{0});
        }
    }
}

TEST(Socks, EveryRefusalHasItsError)
{
    struct Case {
        TSocksVersion version;
        SocksFake::Options options;
        // A type_info cannot be copied, so the row refers to it; the object lives as long as the
        // program.
        const std::type_info& error;
    };
    auto refuse = [](int code) {
        SocksFake::Options o;
        o.replyCode = code;
        return o;
    };
    SocksFake::Options noMethod;
    // In SOCKS 5 this value is the proxy's answer that none of the offered methods is acceptable.
    noMethod.methodChoice = 0xFF;
    SocksFake::Options wrongPassword;
    wrongPassword.requirePassword = true;
    wrongPassword.username = "alice";
    wrongPassword.password = "other";
    SocksFake::Options passwordUnasked; // picks user/password although we offered none
    passwordUnasked.methodChoice = 2;
    SocksFake::Options silent;
    silent.silent = true;
    // The SOCKS 4 refusals are 91 to 93 and the SOCKS 5 ones 1 to 8, each with its own exception.
    // Codes outside them, 77 and 9 here, must still raise the unknown error and not pass for
    // success. The silent rows cover a proxy that never answers.
    const Case cases[] = {
        {svSocks4, refuse(91), typeid(EIdSocksRequestFailed)},
        {svSocks4, refuse(92), typeid(EIdSocksRequestServerFailed)},
        {svSocks4A, refuse(93), typeid(EIdSocksRequestIdentFailed)},
        {svSocks4, refuse(77), typeid(EIdSocksUnknownError)},
        {svSocks5, refuse(1), typeid(EIdSocksServerGeneralError)},
        {svSocks5, refuse(2), typeid(EIdSocksServerPermissionError)},
        {svSocks5, refuse(3), typeid(EIdSocksServerNetUnreachableError)},
        {svSocks5, refuse(4), typeid(EIdSocksServerHostUnreachableError)},
        {svSocks5, refuse(5), typeid(EIdSocksServerConnectionRefusedError)},
        {svSocks5, refuse(6), typeid(EIdSocksServerTTLExpiredError)},
        {svSocks5, refuse(7), typeid(EIdSocksServerCommandError)},
        {svSocks5, refuse(8), typeid(EIdSocksServerAddressError)},
        {svSocks5, refuse(9), typeid(EIdSocksUnknownError)},
        {svSocks5, noMethod, typeid(EIdSocksAuthMethodError)},
        {svSocks5, passwordUnasked, typeid(EIdSocksAuthMethodError)},
        {svSocks5, wrongPassword, typeid(EIdSocksAuthError)},
        {svSocks5, silent, typeid(EIdSocksServerRespondError)},
        {svSocks4, silent, typeid(EIdSocksServerRespondError)},
    };
    for (const auto& c : cases) {
        SocksFake proxy(c.options);
        Through t(proxy, c.version);
        // Replaces the 2000 ms from Through, as in the silent rows no answer will come.
        t.client.SetConnectTimeout(300);
        t.socks.Username = "alice";
        t.socks.Password = "s3cret";
        // The passwordUnasked row leaves requirePassword false, so the client offers no password
        // method and the proxy's choice of it must be rejected.
        t.socks.Authentication = c.options.requirePassword ? saUsernamePassword : saNoAuthentication;
        try {
            t.Connect("127.0.0.1", 21);
            ADD_FAILURE() << "no error, expected " << c.error.name();
        } catch (const EIdSocksError& e) {
            // Caught by reference to the base, so typeid gives the actual class. The comparison is
            // exact: a base or a sibling of the expected error fails, which a plain catch of the
            // expected type would not show for a derived class.
            EXPECT_EQ(typeid(e), c.error) << e.what();
        }
        // A refused negotiation must not leave the client counted as connected, although the TCP
        // connection to the proxy had been made.
        EXPECT_FALSE(t.client.Connected());
    }
}

TEST(Socks, NegotiationIsNotLogged)
{
    ScriptedFtpServer server;
    server.OnConnect().Reply("220 hi");
    server.On("NOOP").Reply("200 ok");
    SocksFake::Options options;
    options.requirePassword = true;
    options.username = "alice";
    options.password = "s3cret";
    SocksFake proxy(options);
    Through t(proxy, svSocks5);
    t.socks.Username = "alice";
    t.socks.Password = "s3cret";
    t.socks.Authentication = saUsernamePassword;
    TIdLogEvent log;
    log.Active = true;
    log.ReplaceCRLF = false;
    std::string sent, received;
    // The pieces are joined without their times, so the comparison does not depend on how the data
    // was split into blocks.
    log.OnSent = [&](TIdComponent*, const std::string&, const std::string& data) { sent += data; };
    log.OnReceived = [&](TIdComponent*, const std::string&, const std::string& data) { received += data; };
    // Attached and active before Connect, so the log is in place during the whole negotiation. Any
    // byte of it that got through, the password included, would show up in the exact comparisons
    // at the end.
    t.handler.Intercept = &log;
    t.Connect("127.0.0.1", server.Port());
    t.client.AwaitReply({220});
    t.client.SendCommand("NOOP", {200});
    EXPECT_EQ(sent, "NOOP\r\n");
    EXPECT_EQ(received, "220 hi\r\n200 ok\r\n");
}

TEST(Socks, BindListensThroughTheProxy)
{
    struct Case {
        TSocksVersion version;
        bool anyAddress;
    } cases[] = {{svSocks5, false}, {svSocks4, false}, {svSocks5, true}, {svSocks4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.version)) + (c.anyAddress ? " any" : ""));
        SocksFake::Options options;
        options.announceAnyAddress = c.anyAddress;
        SocksFake proxy(options);
        TIdSocksInfo socks;
        socks.Host = proxy.Host();
        socks.Port = proxy.Port();
        socks.Version = c.version;
        TIdIOHandlerStack handler;
        handler.TransparentProxy = &socks;
        handler.ReadTimeout = 2000;
        TIdSimpleServer listener;
        listener.SetIOHandler(&handler);
        // The expected peer, which goes into the BIND request and is checked at the end. The data
        // peer itself does not have to come from port 2121.
        listener.PeerHost = "127.0.0.1";
        listener.PeerPort = 2121;
        listener.AcceptWait = 3000;
        // The listening happens at the proxy: this sends the request, and the binding then holds
        // the address that the proxy announced, not one of a local socket.
        listener.StartListening();
        EXPECT_EQ(listener.Binding().IP(), "127.0.0.1");
        ASSERT_GT(listener.Binding().Port(), 0);
        // The "server" connects to the announced address and sends data.
        std::thread peer([&] {
            // The peer needs its own thread because AcceptPeer blocks the main one until the proxy
            // reports a connection. Its disconnect is what ends ReceiveStream, which has no count.
            TIdTCPClient dataPeer;
            dataPeer.SetHost(listener.Binding().IP());
            dataPeer.SetPort(listener.Binding().Port());
            dataPeer.Connect();
            dataPeer.IOHandler()->Write("payload");
            dataPeer.Disconnect();
        });
        listener.AcceptPeer();
        TMemoryStream data;
        listener.IOHandler()->ReceiveStream(data);
        // Joined before the assertion on the request count, since that one returns from the test
        // on failure, and destroying a thread that is still joinable terminates the program.
        peer.join();
        EXPECT_EQ(data.DataString(), "payload");
        const auto requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // Command 2 is BIND in both protocol versions.
        EXPECT_EQ(requests[0].command, 2);
        EXPECT_EQ(requests[0].host, "127.0.0.1");
        EXPECT_EQ(requests[0].port, 2121);
    }
}

} // namespace
} // namespace vekftp
