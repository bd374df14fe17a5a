// The FTP reply: end-of-reply test, parse, format and copy.
#include <gtest/gtest.h>

#include "client/IdReplyFTP.h"
#include "platform/net/IdException.h"
#include "support/TextFixtures.h"

namespace vekftp {
namespace {

TEST(ReplyFTP, IsLastLine)
{
    // A line ends the reply if its first three characters form a number and no dash follows: "220
    // Ready" does, "220-Welcome" doesn't. Blanks around the number are allowed, as in " 22 x", and
    // "$1F" counts as hexadecimal. "12a " is no number, so reading goes on.
    struct Case {
        const char* line;
        bool last;
    } cases[] = {
        {"220 Ready", true}, {"226", true},   {"5", true},   {"220-Welcome", false}, {"", false},    {"   ", false},
        {"123 files", true}, {"12a ", false}, {"220", true}, {"$1F ok", true},       {"abc", false}, {" 22 x", true},
    };
    TIdReplyFTP reply;
    for (const auto& c : cases)
        EXPECT_EQ(reply.IsLastLine(c.line), c.last) << '"' << c.line << '"';
}

TEST(ReplyFTP, ParseAndFormat)
{
    // Rows hold the input, the parsed result and the lines formatted from it, which can differ
    // from the input: "230" comes back as "230 " and two leading blanks shrink to one. A middle
    // line that starts with a blank selects rfIndentMidLines.
    struct Case {
        TStringList lines;
        int code;
        std::vector<std::string> text;
        TIdReplyRFCFormat format;
        std::vector<std::string> formatted;
    } cases[] = {
        {Lines({"220 Ready"}), 220, {"Ready"}, rfNormal, {"220 Ready"}},
        {Lines({"230"}), 230, {""}, rfNormal, {"230 "}},
        {Lines({"220-First", "220-Second", "220 Last"}),
         220,
         {"First", "Second", "Last"},
         rfNormal,
         {"220-First", "220-Second", "220 Last"}},
        {Lines({"220-First", "  indented", "220 Last"}),
         220,
         {"First", "indented", "Last"},
         rfIndentMidLines,
         {"220-First", " indented", "220 Last"}},
        {Lines({"211-Features:", " MDTM", " SIZE", "211 End"}),
         211,
         {"Features:", "MDTM", "SIZE", "End"},
         rfIndentMidLines,
         {"211-Features:", " MDTM", " SIZE", "211 End"}},
        // A continuation without code or blank keeps rfNormal and gets the code back.
        {Lines({"220-First", "plain", "220 Last"}),
         220,
         {"First", "plain", "Last"},
         rfNormal,
         {"220-First", "220-plain", "220 Last"}},
        {Lines({"220-"}), 220, {""}, rfNormal, {"220 "}},
        // A code that is no number is refused.
        {Lines({"2a0-x", "2A0 y"}), 0, {}, rfNormal, {}},
    };
    for (auto& c : cases) {
        TIdReplyFTP reply;
        // Code 0 marks rows that must be refused; it can't clash with a real reply, since 0 is not
        // a valid code.
        if (c.code == 0) {
            EXPECT_THROW(reply.SetReplyLines(c.lines), EIdException);
            continue;
        }
        reply.SetReplyLines(c.lines);
        EXPECT_EQ(reply.CodeValue(), c.code) << c.lines[0];
        EXPECT_EQ(Texts(reply.Text()), c.text) << c.lines[0];
        EXPECT_EQ(reply.ReplyFormat, c.format) << c.lines[0];
        EXPECT_EQ(Texts(reply.GetReplyLines()), c.formatted) << c.lines[0];
    }
}

TEST(ReplyFTP, ParseResetsFormatAndContent)
{
    TIdReplyFTP reply;
    reply.SetReplyLines(Lines({"211-a", " b", "211 c"}));
    ASSERT_EQ(reply.ReplyFormat, rfIndentMidLines);
    reply.SetReplyLines(Lines({"200 ok"}));
    EXPECT_EQ(reply.ReplyFormat, rfNormal);
    EXPECT_EQ(Texts(reply.Text()), std::vector<std::string>{"ok"});
    // An empty list is no error, unlike a bad first line: it clears code and text.
    reply.SetReplyLines(TStringList());
    EXPECT_EQ(reply.Code(), "");
    EXPECT_TRUE(reply.Text().Empty());
    EXPECT_TRUE(reply.GetReplyLines().Empty());
}

TEST(ReplyFTP, InvalidFirstLineNamesTheTrimmedCode)
{
    // The message takes the first four characters and trims them: "Welcome here" gives "Welc",
    // "099 low" gives "099". A lone "5" passes IsLastLine but is refused here, because it is too
    // small for a code.
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"Welcome here", "Reply Code is not valid: Welc"},
        {"099 low", "Reply Code is not valid: 099"},
        {"5", "Reply Code is not valid: 5"},
    };
    for (const auto& c : cases) {
        TIdReplyFTP reply;
        try {
            reply.SetReplyLines(Lines({c.line}));
            ADD_FAILURE() << c.line;
        } catch (const EIdException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The refused line leaves nothing behind in a new reply, neither code nor text.
        EXPECT_EQ(reply.Code(), "");
        EXPECT_TRUE(reply.Text().Empty());
    }
}

TEST(ReplyFTP, CodeRules)
{
    TIdReplyFTP reply;
    reply.SetReplyLines(Lines({"220 Ready"}));
    reply.SetCode("220"); // the same code keeps the text
    EXPECT_EQ(reply.Text().Count(), 1u);
    reply.SetCode("331"); // another valid code empties it
    EXPECT_TRUE(reply.Text().Empty());
    EXPECT_THROW(reply.SetCodeValue(0), EIdException);
    EXPECT_THROW(reply.SetCode("1000"), EIdException);
    // Both refused values leave the earlier code in place.
    EXPECT_EQ(reply.Code(), "331");
    // A blank code is accepted and empties the reply, where 0 and "1000" raise.
    reply.SetCode(" ");
    EXPECT_FALSE(reply.HasContent());
}

TEST(ReplyFTP, CopyToCarriesFormatCodeAndText)
{
    TIdReplyFTP source;
    source.SetReplyLines(Lines({"211-a", " b", "211 c"}));
    TIdReplyFTP target;
    // The target starts with other content, so the checks also show that the copy replaces it and
    // doesn't append.
    target.SetReplyLines(Lines({"500 old"}));
    source.CopyTo(target);
    EXPECT_EQ(target.CodeValue(), 211);
    EXPECT_EQ(target.ReplyFormat, rfIndentMidLines);
    EXPECT_EQ(Texts(target.GetReplyLines()), Texts(source.GetReplyLines()));

    // A TIdReplyRFC target receives code and text as well, so the copy isn't tied to an FTP reply
    // on the other side.
    TIdReplyRFC plain;
    source.CopyTo(plain);
    EXPECT_EQ(plain.CodeValue(), 211);
    EXPECT_EQ(Texts(plain.Text()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ReplyFTP, RaiseAsExceptionCarriesTextAndCode)
{
    TIdReplyFTP reply;
    reply.SetReplyLines(Lines({"550-No such file", "550 Really"}));
    try {
        reply.RaiseAsException();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode(), 550);
        // The lines are joined by CR LF without their codes and with no break after the last.
        EXPECT_EQ(std::string(e.what()), "No such file\r\nReally");
    }
}

} // namespace
} // namespace vekftp
