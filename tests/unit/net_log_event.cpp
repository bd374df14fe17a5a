// The protocol-log hook: what reaches its handlers, and that secrets never do.
#include <gtest/gtest.h>

#include "platform/net/IdLogEvent.h"
#include "platform/net/IdTCPConnection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/ScriptedFtpServer.h"

namespace vekftp {
namespace {

TEST(LogMasking, PasswordAndAccountLines)
{
    // The command is matched as a whole word at the start of each line, in either case, which is
    // why PASSIVE and SITE PASS stay as they are. The whole argument becomes four stars, even when
    // it is absent or has spaces, so neither its length nor its presence shows.
    struct Case {
        const char* sent;
        const char* logged;
    } cases[] = {
        {"PASS secret\r\n", "PASS ****\r\n"},
        {"pass secret\r\n", "pass ****\r\n"},
        {"ACCT acc-123\r\n", "ACCT ****\r\n"},
        {"PASS\r\n", "PASS ****\r\n"},
        {"PASS proxy@server pass\r\n", "PASS ****\r\n"},
        {"USER alice\r\n", "USER alice\r\n"},
        {"PASSIVE x\r\n", "PASSIVE x\r\n"},
        {"SITE PASS x\r\n", "SITE PASS x\r\n"},
        {"USER a\r\nPASS b\r\n", "USER a\r\nPASS ****\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TIdLogBase::MaskSecrets(c.sent), c.logged) << c.sent;
}

TEST(LogEvent, BlocksAndStatusesThroughAConnection)
{
    test::ScriptedFtpServer server;
    server.OnConnect().Reply("220 hi");
    server.On("PASS secret").Reply("230 in");
    TIdLogEvent log;
    log.Active = true;
    log.ReplaceCRLF = false;
    std::vector<std::string> entries;
    log.OnStatus = [&](TIdComponent*, const std::string& text) { entries.push_back("status " + text); };
    log.OnSent = [&](TIdComponent*, const std::string& time, const std::string& data) {
        entries.push_back("sent " + time + " " + data);
    };
    log.OnReceived = [&](TIdComponent*, const std::string& time, const std::string& data) {
        entries.push_back("received " + time + " " + data);
    };
    // Fixes the time at 14:07:09.250 on 5 March 2024, so the stamps in the entries can be compared
    // as exact text.
    TClockOverride clock(MakeDate(2024, 3, 5) + MakeTime(14, 7, 9, 250), 0);
    TIdIOHandlerStack handler;
    // Attached before Connect, because the first expected entry is the status of the connection
    // itself. The log is declared before the handler and so outlives it.
    handler.Intercept = &log;
    TIdTCPClient client;
    client.SetIOHandler(&handler);
    client.SetHost(server.Host());
    client.SetPort(server.Port());
    client.SetReadTimeout(2000);
    client.Connect();
    client.AwaitReply({220});
    client.SendCommand("PASS secret", {230});
    client.Disconnect();
    const std::string when = "2024-03-05 14:07:09.250";
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "status Connected.",
                           "received " + when + " 220 hi\r\n",
                           "sent " + when + " PASS ****\r\n",
                           "received " + when + " 230 in\r\n",
                           "status Disconnected.",
                       }));
    EXPECT_EQ(server.ReceivedBytes(), "PASS secret\r\n"); // the wire is unchanged
}

TEST(LogEvent, Switches)
{
    TIdLogEvent log;
    std::vector<std::string> data;
    log.OnSent = [&](TIdComponent*, const std::string& time, const std::string& d) { data.push_back(time + "|" + d); };
    // Called directly, with no connection behind it: the switches act in the log object itself.
    log.Send("NOOP\r\n");
    EXPECT_TRUE(data.empty()); // inactive
    log.Active = true;
    log.LogTime = false;
    log.Send("NOOP\r\n");
    log.ReplaceCRLF = false;
    log.Send("NOOP\r\n");
    // Two entries for three sends, as the first was made while inactive. With LogTime off the time
    // is empty, so each entry starts with the bar, and the line end shows as <EOL> until
    // ReplaceCRLF is turned off.
    EXPECT_EQ(data, (std::vector<std::string>{"|NOOP<EOL>", "|NOOP\r\n"}));
}

} // namespace
} // namespace vekftp
