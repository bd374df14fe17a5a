// The command exchange over a real loopback connection with the FTP reply class: reply framing
// on the wire, accepted codes, bounded reads and refused command text.
#include <gtest/gtest.h>

#include <chrono>

#include "client/IdReplyFTP.h"
#include "platform/net/IdException.h"
#include "platform/net/IdTCPConnection.h"
#include "support/ScriptedFtpServer.h"
#include "support/TextFixtures.h"

namespace vekftp {
namespace {

using test::ScriptedFtpServer;

// Both ends of one exchange live in the fixture. Tests queue the server's replies first and then
// call Connect, so an answer is ready when its command arrives.
struct Exchange : ::testing::Test {
    ScriptedFtpServer server;
    TIdTCPClient client{&TIdReplyFTP::CreateWithTextTable};

    // Host and port are taken from the running server, and the time-out, in milliseconds, is set
    // before the connection opens. No greeting is awaited, so a test that scripts one must read it
    // itself with AwaitReply.
    void Connect(int readTimeout = 2000)
    {
        client.SetHost(server.Host());
        client.SetPort(server.Port());
        client.SetReadTimeout(readTimeout);
        client.Connect();
    }
};

// The first line's code governs the whole reply. In the 211 cases a line starting with 150 is kept
// whole as text, while a continuation starting with 211- loses that prefix and becomes "more".
// Blank lines before a reply are skipped, but inside one they count as empty text lines. A bare
// 226 yields one empty line, not an empty list.
TEST_F(Exchange, ReplyFramingOnTheWire)
{
    struct Case {
        std::string raw; // what the server sends for NOOP
        int code;
        std::vector<std::string> text;
    } cases[] = {
        {"200 ok\r\n", 200, {"ok"}},
        {"\r\n  \r\n 200 after blanks\r\n", 200, {"after blanks"}},
        {"200 lf only\n", 200, {"lf only"}},
        // A text line that looks like another code's end does not end the reply.
        {"211-Status\r\n150 files\r\n211 End\r\n", 211, {"Status", "150 files", "End"}},
        {"211-Status\r\n\r\n211-more\r\n211 End\r\n", 211, {"Status", "", "more", "End"}},
        {"226\r\n", 226, {""}},
    };
    // Replies queued for the same command are used up in order, one per NOOP, so the second loop
    // must walk the cases in this same order.
    for (const auto& c : cases)
        server.On("NOOP").Raw(c.raw);
    server.On("NOOP").Reply("200 next");
    Connect();
    for (const auto& c : cases) {
        // An empty list of codes accepts whatever code arrives; here 200, 211 and 226 all pass.
        EXPECT_EQ(client.SendCommand("NOOP", {}), c.code) << c.raw;
        EXPECT_EQ(Texts(client.LastReply().Text()), c.text) << c.raw;
    }
    // Still in step: the next reply belongs to the next command.
    EXPECT_EQ(client.SendCommandExpecting("NOOP", 200), 200);
    EXPECT_EQ(Texts(client.LastReply().Text()), std::vector<std::string>{"next"});
}

TEST_F(Exchange, AcceptedCodes)
{
    server.OnConnect().Reply("220 hi");
    server.On("USER a").Reply("331 pass");
    server.On("PASS b").Reply("530 no");
    server.On("SYST").Reply("215 UNIX");
    Connect();
    EXPECT_EQ(client.AwaitReply({220}), 220);
    EXPECT_EQ(client.SendCommand("USER a", {230, 331}), 331);
    try {
        // 530 is not in the list, so the call raises after the reply has been read and stored. The
        // exception carries the number apart from the text, which is why what() is just "no".
        client.SendCommand("PASS b", {230, 332});
        ADD_FAILURE() << "530 accepted";
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode(), 530);
        EXPECT_STREQ(e.what(), "no");
    }
    EXPECT_EQ(client.LastReply().CodeValue(), 530); // the refused reply stays readable
    // Here -1 accepts any code, as the empty list does for SendCommand.
    EXPECT_EQ(client.SendCommandExpecting("SYST", -1), 215);
}

TEST_F(Exchange, CommandTextWithLineBreakOrNulIsRefusedBeforeSending)
{
    server.On("NOOP").Reply("200 ok");
    Connect();
    // A line break would let one call put two commands on the wire. The NUL case passes its
    // length, 7, because a string built from the bare literal would end at "CWD a".
    for (const std::string& bad : {std::string("CWD a\r\nDELE b"), std::string("CWD a\nb"), std::string("CWD a\rb"),
                                   std::string("CWD a\0b", 7)}) {
        EXPECT_THROW(client.SendCommand(bad, {}), EIdInvalidCommandText);
        // The line writer refuses the text as well, so going round SendCommand does not get it
        // out.
        EXPECT_THROW(client.IOHandler()->WriteLine(bad), EIdInvalidCommandText);
    }
    EXPECT_EQ(client.SendCommand("NOOP", {200}), 200);
    // Four texts tried in two ways must leave no byte behind, not even the part before the break.
    EXPECT_EQ(server.ReceivedBytes(), "NOOP\r\n");
}

TEST_F(Exchange, ReplyReadsAreBounded)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedFtpServer::Step&)> script;
    } cases[] = {
        {"no reply at all", [](auto& s) { s.Stall(3000); }},
        {"stops mid-reply", [](auto& s) { s.Raw("211-Status\r\n more\r\n").Stall(3000); }},
        {"stops mid-line", [](auto& s) { s.Raw("200 partial").Stall(3000); }},
        // Each piece comes well within one wait, yet the whole reply would take seconds.
        {"trickled a line at a time",
         [](auto& s) {
             s.Raw("211-Status\r\n");
             for (int i = 0; i < 20; ++i)
                 s.Stall(100).Raw(" line\r\n");
             s.Raw("211 End\r\n");
         }},
        {"trickled a byte at a time",
         [](auto& s) {
             for (const char c : std::string("200 slow but complete\r\n"))
                 s.Stall(100).Raw(std::string(1, c));
         }},
    };
    for (const auto& c : cases) {
        ScriptedFtpServer local;
        c.script(local.On("STAT"));
        TIdTCPClient peer{&TIdReplyFTP::CreateWithTextTable};
        peer.SetHost(local.Host());
        peer.SetPort(local.Port());
        // The 300 ms must cover the whole reply, not each wait. Twenty lines at 100 ms apiece take
        // about 2 s and the 23 single bytes about 2.3 s, so a timer restarted by arriving data
        // would let both replies finish and break the 1000 ms bound below.
        peer.SetReadTimeout(300);
        peer.Connect();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(peer.SendCommand("STAT", {}), EIdReadTimeout) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << c.name;
        peer.Disconnect();
    }
}

TEST_F(Exchange, ClosedOrOversizedReplies)
{
    {
        ScriptedFtpServer local;
        // The close comes in the middle of a reply, and the error must name the close rather than
        // a time-out.
        local.On("STAT").Raw("211-Status\r\n").Drop();
        TIdTCPClient peer{&TIdReplyFTP::CreateWithTextTable};
        peer.SetHost(local.Host());
        peer.SetPort(local.Port());
        peer.SetReadTimeout(2000);
        peer.Connect();
        EXPECT_THROW(peer.SendCommand("STAT", {}), EIdConnClosedGracefully);
    }
    // Endless talk: blank lines before a reply, or continuation lines without the closing one.
    for (const std::string& flood : {std::string(1100 * 1024, '\n'), "211-Status\r\n" + [] {
                                         std::string lines;
                                         for (int i = 0; i < 20000; ++i)
                                             lines += " feature line number " + std::to_string(i) +
                                                      " of a reply that never ends\r\n";
                                         return lines;
                                     }()}) {
        ScriptedFtpServer local;
        local.On("STAT").Raw(flood).Stall(3000);
        TIdTCPClient peer{&TIdReplyFTP::CreateWithTextTable};
        peer.SetHost(local.Host());
        peer.SetPort(local.Port());
        peer.SetReadTimeout(2000);
        peer.Connect();
        EXPECT_THROW(peer.SendCommand("STAT", {}), EIdReplyTooLong);
    }
    // This reply is complete but has one line of 16,388 characters, so the limit on line length
    // answers with its own exception.
    server.On("STAT").Raw("211 " + std::string(16384, 'x') + "\r\n");
    Connect();
    EXPECT_THROW(client.SendCommand("STAT", {}), EIdReadLnMaxLineLengthExceeded);
}

TEST_F(Exchange, NotConnected)
{
    EXPECT_THROW(client.ReadReply(), EIdNotConnected);
    server.On("QUIT").Reply("221 bye");
    Connect();
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    // After Disconnect the client does not connect again by itself; the command is refused.
    EXPECT_THROW(client.SendCommand("NOOP", {}), EIdNotConnected);
}

} // namespace
} // namespace vekftp
