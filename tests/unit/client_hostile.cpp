// Hostile replies: mutations of real server replies fed through the reply parser, the PASV and
// EPSV readers and the one-time-password challenge reader. Each may refuse a reply with the
// system's own exception; none may crash, hang, trip a sanitizer or raise anything else.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "client/IdFTP.h"
#include "client/IdReplyFTP.h"
#include "platform/otp/IdOTPCalculator.h"
#include "support/HostileInput.h"
#include "support/ScriptedFtpServer.h"
#include "support/TextFixtures.h"

using namespace vekftp;
using vekftp::test::HangWatch;
using vekftp::test::HostileFindings;
using vekftp::test::HostileMutator;
using vekftp::test::HostileScale;
using vekftp::test::HostileSeed;
using vekftp::test::ScriptedFtpServer;

namespace {

// Replies as servers send them, one line per entry; a reply's lines are kept together.
const std::vector<std::vector<std::string>> RealReplies = {
    {"220 Service ready for new user."},
    {"220-Welcome to the archive", "220-  Local time is 12:00", "220 Service ready"},
    {"211-Features:", " MDTM", " REST STREAM", " SIZE", " MLST type*;size*;modify*;", " UTF8", "211 End"},
    {"211-Status of ftp.example:", "  Connected to 127.0.0.1", "150 files in the folder", "211 End of status"},
    {"250-CWD done", "250 "},
    {"230"},
    {"331 Response to otp-md5 499 ke1234 required for skey."},
    {"331 otp-sha1 9 seed0815 ext"},
    {"227 Entering Passive Mode (192,168,0,5,19,137)"},
    {"227 Entering Passive Mode =10,0,0,1,4,1"},
    {"229 Entering Extended Passive Mode (|||1025|)"},
    {"229 Extended (|1|10.9.8.7|3000|)"},
    {"150 Opening BINARY mode data connection for file (1024 bytes)."},
    {"257 \"/home/user\" is the current directory"},
    {"550-No such file", "   or folder", "550 Refused"},
};

// Starting texts for cutting and mutating: bare challenges, challenges inside a 331 reply, one
// with its line end still attached and one that stops right after "otp-".
const char* const OTPChallenges[] = {
    "otp-md5 499 ke1234",   "331 Response to otp-md5 499 ke1234 required for skey.",
    "otp-sha1 99 TeSt ext", "otp-md4 0 seed\r\n",
    "331 otp-md5 9999 abc", "otp-",
};

// The reply's lines; a reply that does not parse is refused with the system's exception.
void ParseReply(const std::vector<std::string>& lines)
{
    // Results are dropped throughout, since only an exception of a foreign type counts as a
    // finding.
    TIdReplyFTP reply;
    // Every line is tested, even those behind the one that would end the reply, so the check also
    // meets lines a reader would not normally hand it.
    for (const auto& line : lines)
        reply.IsLastLine(line);
    reply.SetReplyLines(Lines(lines));
    reply.GetReplyLines();
    // The copy is formatted as well, so that whatever state the parser kept from a bad reply has
    // to survive being copied.
    TIdReplyFTP copy;
    reply.CopyTo(copy);
    copy.GetReplyLines();
    reply.CodeValue();
}

// A reply text as a server could put it on the wire after the code: no line break in it.
std::string OneLine(std::string text)
{
    // Breaks become blanks instead of being dropped, which keeps the length. A break left in would
    // split one scripted answer into several lines, and the remainder would be read as the answer
    // to the next PASV.
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

} // namespace

// Hand-made replies at the edges random mutations reach only by chance.
TEST(HostileReplies, CraftedRows)
{
    HostileFindings findings;
    // Codes that are too short, too long or not numeric, and multi-line replies with odd middles.
    // The length 6 on the NUL row covers the five characters of the literal plus its terminator,
    // so that reply also ends in a zero byte.
    const std::vector<std::vector<std::string>> replies = {
        {"2"},
        {"999 "},
        {"099 x"},
        {"1000 x"},
        {"220-", "220"},
        {"-220 x"},
        {"22\xFF x"},
        {"220-a", "", "220-", "2", "220 end"},
        {std::string("2\0\0 x", 6)},
        {"211-x", std::string(70000, ' ')},
    };
    for (const auto& lines : replies)
        findings.Run("TIdReplyFTP", Joined(lines), [&] { ParseReply(lines); });

    // This client never connects: the EPSV reader works on LastReply, which each run fills by
    // hand.
    TIdFTP ftp;
    ftp.SetHost("127.0.0.1");
    // 65536 is one above the highest TCP port, and the twenty-digit port does not fit 64 bits. The
    // last literal is written in two pieces because a hex escape takes every hex digit that
    // follows, so "\xFF21" would be read as one character.
    for (const std::string line : {"229 ()", "229 (|)", "229 (||||)", "229 (|||65536|)", "229 (|||-1|)", "229 (x)",
                                   "229 (|||99999999999999999999|)", "229 )(|||21|", "229 (|||21",
                                   "229 (\xFF\xFF\xFF"
                                   "21\xFF)"}) {
        // Filling the reply is inside the run too, so an exception from the reply parser is judged
        // like one from the EPSV reader.
        findings.Run("ParseEpsvReply", line, [&] {
            TStringList lines;
            lines.Add(line);
            ftp.LastReply().SetReplyLines(lines);
            std::string address;
            int port = 0;
            ftp.ParseEpsvReply(address, port);
        });
    }

    ftp.SetPassword("pass phrase");
    // The counts sit around integer limits: 2147483648 is one more than a signed 32-bit value
    // holds, and 4294967297 would turn into a harmless looking 1 if it were cut to 32 bits.
    for (const std::string text :
         {"otp-md5 2147483648 seed", "otp-md5 -0 x", "otp-md5  5  seed", "otp-sha1 5", "otp-md5 5 ",
          "otp-md4 4294967297 s", "otp-otp-md5 1 s", "otp-md5 99999999999999999999 s"})
        findings.Run("PasswordForChallenge", text, [&] { ftp.PasswordForChallenge(text); });
    EXPECT_TRUE(findings.Empty()) << findings.Report();
}

TEST(HostileReplies, ReplyParserOnMutatedReplies)
{
    HostileMutator mutator(HostileSeed(4711));
    HostileFindings findings;
    HangWatch watch;
    const auto feed = [&](const std::vector<std::string>& lines) {
        const std::string input = Joined(lines);
        // Entered before the run, so that the input is already on record if the parser does not
        // return.
        watch.Enter("reply", input);
        findings.Run("TIdReplyFTP", input, [&] { ParseReply(lines); });
    };
    // The same text serves as the first and the last line of a two-line reply.
    for (const auto& text : HostileMutator::EdgeTexts())
        feed({text, text});
    for (const auto& reply : RealReplies) {
        for (std::size_t i = 0; i < reply.size(); ++i) {
            // One line is damaged at a time while its neighbours stay real, which gets the parser
            // past the opening line before it meets the damage.
            for (const auto& cut : HostileMutator::Truncations(reply[i])) {
                auto lines = reply;
                lines[i] = cut;
                feed(lines);
            }
            for (int m = 0; m < 200 * HostileScale(); ++m) {
                // A new copy for each round keeps damage from piling up over the rounds.
                auto lines = reply;
                lines[i] = mutator.Mutate(lines[i]);
                feed(lines);
            }
        }
        for (int m = 0; m < 50 * HostileScale(); ++m) {
            auto lines = reply;
            // The bound is size + 1 so that the extra line can also land at the very end: a
            // two-line reply offers the places 0, 1 and 2. The inserted line is a damaged opening
            // line, which may look like an early end or a second start.
            lines.insert(lines.begin() + mutator.Below(std::uint32_t(lines.size() + 1)), mutator.Mutate(reply[0]));
            feed(lines);
        }
    }
    EXPECT_TRUE(findings.Empty()) << findings.Report() << findings.Runs() << " runs";
}

TEST(HostileReplies, ExtendedPassiveReaderOnMutatedReplies)
{
    HostileMutator mutator(HostileSeed(229));
    HostileFindings findings;
    HangWatch watch;
    // One client takes all the inputs, so state left by a bad reply must not upset the reading of
    // the next.
    TIdFTP ftp;
    ftp.SetHost("127.0.0.1");
    const auto feed = [&](const std::string& line) {
        watch.Enter("ParseEpsvReply", line);
        findings.Run("ParseEpsvReply", line, [&] {
            TStringList lines;
            lines.Add(line);
            ftp.LastReply().SetReplyLines(lines);
            std::string address;
            int port = 0;
            ftp.ParseEpsvReply(address, port);
        });
    };
    for (const auto& text : HostileMutator::EdgeTexts())
        feed("229 " + text);
    // The last seed uses ! as its delimiter, which the EPSV reply format allows in place of the
    // bar.
    for (const char* seed : {"229 Entering Extended Passive Mode (|||1025|)", "229 Extended (|1|10.9.8.7|3000|)",
                             "229 Extended (!!!2000!)"}) {
        for (const auto& cut : HostileMutator::Truncations(seed))
            feed(cut);
        // The seeds include their code, so mutations can damage the 229 as well; in the PASV test
        // below the 227 is added afterwards and stays intact.
        for (int m = 0; m < 2000 * HostileScale(); ++m)
            feed(mutator.Mutate(seed));
    }
    EXPECT_TRUE(findings.Empty()) << findings.Report();
}

// The PASV reader reads its reply off the wire: one scripted server answers every PASV with the
// next hostile 227 reply.
TEST(HostileReplies, PassiveReaderOnMutatedReplies)
{
    HostileMutator mutator(HostileSeed(227));
    // A PASV port is the fifth field times 256 plus the sixth. So -1,300 gives -256 + 300 = 44, a
    // plausible port made of two invalid fields, while 0,-256 gives a negative one.
    std::vector<std::string> replies = {"(,,,,,)",
                                        "(1,2,3,4,5,6,7)",
                                        ")(",
                                        "(1,2,3,4,99999999999999999999,1)",
                                        "(1,2,3,4,-1,300)",
                                        "(1,2,3,4,0,-256)",
                                        "",
                                        "(",
                                        "1,2,3,4,5,6)",
                                        "(1,2,3,4,255,255",
                                        "(\xFF,\xFF,\xFF,\xFF,\xFF,\xFF)"};
    for (const char* seed : {"Entering Passive Mode (192,168,0,5,19,137)", "Entering Passive Mode =10,0,0,1,4,1",
                             "Passive (1,2,3,4,4, 2 )"}) {
        for (const auto& cut : HostileMutator::Truncations(seed))
            replies.push_back(cut);
        for (int m = 0; m < 500 * HostileScale(); ++m)
            replies.push_back(OneLine(mutator.Mutate(seed)));
    }
    for (const auto& text : HostileMutator::EdgeTexts())
        replies.push_back(OneLine(text));

    ScriptedFtpServer server;
    server.OnConnect().Reply("220 Scripted");
    // Queued in the order in which the loop below walks the same list, which ties each PASV to its
    // reply. Raw sends the bytes as they are, so the line end is added here.
    for (const auto& reply : replies)
        server.On("PASV").Raw("227 " + reply + "\r\n");
    TIdFTP ftp;
    ftp.SetHost(server.Host());
    ftp.SetPort(server.Port());
    ftp.SetReadTimeout(5000);
    ftp.SetConnectTimeout(5000);
    ftp.SetAutoLogin(false);
    ftp.Connect();

    HostileFindings findings;
    HangWatch watch;
    for (const auto& reply : replies) {
        watch.Enter("SendPasv", reply);
        findings.Run("SendPasv", reply, [&] {
            std::string address;
            int port = 0;
            ftp.SendPasv(address, port);
        });
        // Checked even when the reader raised: the reply must have been read as far as its code.
        // It is an ASSERT because, once an answer is missing, the remaining rows would no longer
        // test their own input.
        ASSERT_EQ(ftp.LastReply().CodeValue(), 227) << vekftp::test::Printable(reply);
    }
    EXPECT_TRUE(findings.Empty()) << findings.Report();
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST(HostileReplies, OTPChallengeReaderOnMutatedReplies)
{
    HostileMutator mutator(HostileSeed(2289));
    HostileFindings findings;
    HangWatch watch;
    TIdFTP ftp;
    ftp.SetPassword("This is a test.");
    // The three readers run apart, each under its own name, so one that raises does not keep the
    // others from seeing the text.
    const auto feed = [&](const std::string& text) {
        watch.Enter("OTP", text);
        findings.Run("SplitOTPChallenge", text, [&] { SplitOTPChallenge(text); });
        findings.Run("IsOTPChallenge", text, [&] { IsOTPChallenge(text); });
        findings.Run("PasswordForChallenge", text, [&] { ftp.PasswordForChallenge(text); });
    };
    for (const auto& text : HostileMutator::EdgeTexts()) {
        // The edge text is tried at three depths: as the whole challenge, in the place of the
        // count, and in the place of the seed behind a valid count of 5.
        feed(text);
        feed("otp-md5 " + text);
        feed("otp-md5 5 " + text);
    }
    for (const char* seed : OTPChallenges) {
        for (const auto& cut : HostileMutator::Truncations(seed))
            feed(cut);
        for (int m = 0; m < 300 * HostileScale(); ++m)
            feed(mutator.Mutate(seed));
    }
    EXPECT_TRUE(findings.Empty()) << findings.Report();
}

// The harness itself: the system's exceptions pass, any other is kept with its first input.
TEST(HostileReplies, FindingsKeepOnlyForeignExceptions)
{
    HostileFindings findings;
    findings.Run("own", "a", [] { throw EConvertError("bad"); });
    findings.Run("none", "b", [] {});
    EXPECT_TRUE(findings.Empty());
    findings.Run("foreign", "first", [] { throw std::out_of_range("substr"); });
    // The same failure under the same name joins the first entry: the report counts x2 and quotes
    // the input "first".
    findings.Run("foreign", "second", [] { throw std::out_of_range("substr"); });
    EXPECT_FALSE(findings.Empty());
    EXPECT_NE(findings.Report().find("x2 first on \"first\""), std::string::npos) << findings.Report();
}
