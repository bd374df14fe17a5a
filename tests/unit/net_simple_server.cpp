// The single-connection listener: binding rules, bounded accept, wake-up by a drop, and refusing
// a peer that is not the expected one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/net/IdException.h"
#include "platform/net/IdSimpleServer.h"
#include "platform/net/IdTCPConnection.h"

namespace vekftp {
namespace {

// A port that was free a moment ago.
int FreePort()
{
    TIdSocketHandle probe;
    // Port 0 asks the kernel for a free port. The number is read before the handle is destroyed,
    // and its destruction on return releases the port for the caller.
    probe.Listen("127.0.0.1", 0, 0, 0, Id_IPv4);
    return probe.Port();
}

// Connects from a given local loopback address; returns the socket.
int ConnectFrom(const std::string& source, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return fd;
}

TEST(SimpleServer, BindsPortOrRange)
{
    // Stays in scope through the whole loop, which keeps its port occupied for the rows that
    // expect a refusal.
    TIdSocketHandle taken;
    taken.Listen("127.0.0.1", 0, 0, 0, Id_IPv4);
    const int free = FreePort();
    struct Case {
        // A port of 0 hands the choice to the range, and equal ends narrow the range to one port,
        // so the result is known exactly. In the last row 0 means any port, so there just a
        // positive number is checked.
        int port, min, max;
        int bound; // -1: refused
    } cases[] = {
        {free, 0, 0, free}, {0, free, free, free}, {taken.Port(), 0, 0, -1}, {0, taken.Port(), taken.Port(), -1},
        {0, 0, 0, 0}, // any port
    };
    for (const auto& c : cases) {
        TIdSimpleServer listener;
        listener.BoundIP = "127.0.0.1";
        listener.BoundPort = c.port;
        listener.BoundPortMin = c.min;
        listener.BoundPortMax = c.max;
        if (c.bound < 0) {
            EXPECT_THROW(listener.StartListening(), EIdException) << c.port << " " << c.min;
            continue;
        }
        listener.StartListening();
        EXPECT_EQ(listener.Binding().IP(), "127.0.0.1");
        if (c.bound > 0) {
            EXPECT_EQ(listener.Binding().Port(), c.bound);
        }
        EXPECT_GT(listener.Binding().Port(), 0);
    }
}

TEST(SimpleServer, AcceptIsBoundedAndWokenByADrop)
{
    TIdSimpleServer listener;
    listener.BoundIP = "127.0.0.1";
    listener.AcceptWait = 200;
    listener.StartListening();
    EXPECT_THROW(listener.AcceptPeer(), EIdAcceptTimeout);

    TIdSimpleServer waiting;
    waiting.BoundIP = "127.0.0.1";
    waiting.AcceptWait = 0; // no limit of its own
    waiting.StartListening();
    // With AcceptWait at 0 and no peer coming, this drop is the one thing in the test that can end
    // the wait.
    std::thread dropper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        waiting.Disconnect();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(waiting.AcceptPeer(), EIdClosedSocket);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    dropper.join();
    // A repeated start has to fail, so a drop that comes from another thread cannot be undone by
    // code that goes on to listen.
    EXPECT_THROW(waiting.StartListening(), EIdClosedSocket); // a dropped listener stays dropped
}

TEST(SimpleServer, RefusedPeerIsClosedAndTheWaitGoesOn)
{
    TIdSimpleServer listener;
    listener.BoundIP = "127.0.0.1";
    listener.AcceptWait = 3000;
    std::vector<std::string> asked;
    listener.OnCheckPeer = [&](const std::string& ip, int) {
        asked.push_back(ip);
        return ip == "127.0.0.1";
    };
    listener.StartListening();
    // Both peers are in the listen queue before AcceptPeer runs, the stranger first. A single call
    // must therefore refuse one and go on to the next, as the order in asked confirms.
    const int stranger = ConnectFrom("127.0.0.2", listener.Binding().Port());
    const int expected = ConnectFrom("127.0.0.1", listener.Binding().Port());
    listener.AcceptPeer();
    EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.2", "127.0.0.1"}));
    EXPECT_EQ(listener.Socket()->Binding().PeerIP(), "127.0.0.1");
    char c;
    // recv returns 0 for an orderly close. It would block if the refused connection had been left
    // open.
    EXPECT_EQ(recv(stranger, &c, 1, 0), 0); // the stranger was closed
    const std::string hello = "hi";
    send(expected, hello.data(), hello.size(), 0);
    // The close ends the ReceiveStream below, which is given no count; the two bytes sent before
    // it are still delivered.
    close(expected);
    TMemoryStream data;
    listener.IOHandler()->ReadTimeout = 2000;
    listener.IOHandler()->ReceiveStream(data);
    EXPECT_EQ(data.DataString(), "hi");
    close(stranger);
}

} // namespace
} // namespace vekftp
