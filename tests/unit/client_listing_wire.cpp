// Listing retrieval against a scripted server: the commands of LIST, NLST and MLSD with the
// TYPE A wrap, the split into lines, the lazily parsed listing and its events, and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/IdFTP.h"
#include "listing/IdFTPList.h"
#include "support/ScriptedFtpServer.h"
#include "support/TextFixtures.h"

using namespace vekftp;
using vekftp::test::ScriptedFtpServer;

namespace {

// The feature a server lists for MLSD listings.
const std::vector<std::string> Mlst = {"MLST type*;size*;modify*;"};

// All options are set before Connect. A test that picks another type must give ScriptLogin the
// matching letter, 'A' for ftASCII or 'I' for ftBinary.
void Login(TIdFTP& ftp, ScriptedFtpServer& server, bool mlsd = false, TIdFTPTransferType type = ftBinary)
{
    ftp.SetHost(server.Host());
    ftp.SetPort(server.Port());
    ftp.SetReadTimeout(5000);
    ftp.SetTransferTimeout(5000);
    ftp.SetUsername("u");
    ftp.SetPassword("p");
    ftp.SetAutoLogin(false);
    ftp.SetPassive(true);
    ftp.SetUseMLIS(mlsd);
    ftp.SetTransferType(type);
    ftp.Connect();
    ftp.Login();
}

struct CommandCase {
    const char* name;
    TIdFTPTransferType type;
    bool mlsd;
    const char* spec;
    bool details;
    std::vector<std::string> script; // commands answered, in order
    // The commands the server must have received after the login, in order.
    std::vector<std::string> expect;
};

class ListingCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ListingCommands, SendTheCommandsOfTheListingKind)
{
    const CommandCase& c = GetParam();
    ScriptedFtpServer server;
    // MLSD rows need both halves: the server lists the MLST feature here, and Login switches
    // UseMLIS on.
    ScriptLogin(server, c.mlsd ? Mlst : std::vector<std::string>{}, c.type == ftASCII ? 'A' : 'I');
    // Each command gets the answer its kind needs: PASV opens a data channel, TYPE gets a plain
    // 200, and the listing command sends the single line "one" between its 150 and 226.
    for (const auto& command : c.script) {
        if (command == "PASV")
            server.On("PASV").Passive();
        else if (command.rfind("TYPE", 0) == 0)
            server.On(command).Reply("200 Type set");
        else
            server.On(command).Reply("150 Here it comes").SendData("one\r\n").Reply("226 Done");
    }
    TIdFTP ftp;
    Login(ftp, server, c.mlsd, c.type);
    TStringList target;
    ftp.ListDirectory(&target, c.spec, c.details);
    EXPECT_EQ(AfterLogin(server), c.expect);
    EXPECT_EQ(Texts(target), std::vector<std::string>{"one"});
    EXPECT_EQ(ftp.LastListingMLSD(), c.mlsd);
    // Also holds for the row that switched to TYPE A for the listing: the caller's type is back
    // afterwards.
    EXPECT_EQ(ftp.TransferType(), c.type);
    EXPECT_TRUE(server.Mismatches().empty());
}

// Only LIST in binary is wrapped in TYPE A and TYPE I; MLSD runs in the current type. With details
// off the command is NLST, and " pub " loses its trailing blank but keeps the leading one, which
// gives two blanks after NLST.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingCommands,
    ::testing::Values(
        CommandCase{"BinaryIsWrappedInTypeA",
                    ftBinary,
                    false,
                    "",
                    true,
                    {"TYPE A", "PASV", "LIST", "TYPE I"},
                    {"TYPE A", "PASV", "LIST", "TYPE I"}},
        CommandCase{"AsciiSendsNoType", ftASCII, false, "", true, {"PASV", "LIST"}, {"PASV", "LIST"}},
        CommandCase{
            "NamesOnlyKeepInnerBlanks", ftASCII, false, " pub ", false, {"PASV", "NLST  pub"}, {"PASV", "NLST  pub"}},
        CommandCase{"MlsdInTheCurrentType", ftBinary, true, "pub", true, {"PASV", "MLSD pub"}, {"PASV", "MLSD pub"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SplitCase {
    const char* name;
    std::string data;
    std::vector<std::string> lines;
    std::size_t chunk = 0; // > 0: the data arrives in pieces of that size, apart in time
};

class ListingSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ListingSplit, LinesEndAtAnyBreakAndAtNul)
{
    const SplitCase& c = GetParam();
    ScriptedFtpServer server;
    ScriptLogin(server, {}, 'A');
    server.On("PASV").Passive();
    // The last argument is the pause between pieces, and it is 0 when the data goes out in one
    // piece.
    server.On("LIST").Reply("150 Here").SendData(c.data, c.chunk, c.chunk ? 20 : 0).Reply("226 Done");
    TIdFTP ftp;
    Login(ftp, server, false, ftASCII);
    ftp.ListCurrentDirectory();
    EXPECT_EQ(Texts(ftp.ListingText()), c.lines);
}

// CRLF, LF and CR each end a line, and a final break adds no empty one. In pieces of 3 the last
// row arrives as "ab\r", "\ncd", "\r\n\r", "\nef", "\r": two CRLF pairs are cut in half, yet each
// must count as one break, so only the real blank line appears. In the NUL row, the z behind the
// zero byte is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingSplit,
    ::testing::Values(SplitCase{"MixedBreaks", "a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
                      SplitCase{"NoFinalBreak", "a\r\nb", {"a", "b"}}, SplitCase{"Empty", "", {}},
                      SplitCase{"NulEndsTheText", std::string("x\ny\0z\n", 6), {"x", "y"}},
                      SplitCase{"LinesAndBreaksCutBetweenReads", "ab\r\ncd\r\n\r\nef\r", {"ab", "cd", "", "ef"}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListingParse, ParsedOnceWithItsEventsAndMlsdByItsFormat)
{
    ScriptedFtpServer server;
    ScriptLogin(server, Mlst);
    server.On("PASV").Passive();
    server.On("MLSD")
        .Reply("150 Here")
        .SendData("type=file;size=5;modify=20200102030405; a.txt\r\ntype=dir;modify=20200102030405; sub\r\n")
        .Reply("226 Done");
    TIdFTP ftp;
    Login(ftp, server, true);
    std::vector<std::string> events;
    ftp.OnRetrievedDir = [&](TIdComponent*) { events.push_back("retrieved"); };
    ftp.OnDirParseStart = [&](TIdComponent*) { events.push_back("start"); };
    ftp.OnDirParseEnd = [&](TIdComponent*) { events.push_back("end"); };
    TIdFTPListItems* supplied = new TIdFTPListItems();
    // The handler gets the list by reference and puts its own collection there; the parse then
    // fills that one.
    ftp.OnCreateFTPList = [&](TIdComponent*, TIdFTPListItems*& list) {
        events.push_back("create");
        list = supplied;
    };
    // Fetching only fires "retrieved". The parse and its events wait for the first ParsedListing
    // call.
    ftp.ListCurrentDirectory();
    TIdFTPListItems* first = ftp.ParsedListing();
    // Returns the stored result: the same pointer, and no second round of events.
    TIdFTPListItems* second = ftp.ParsedListing();
    EXPECT_EQ(first, supplied);
    EXPECT_EQ(first, second);
    EXPECT_EQ(events, (std::vector<std::string>{"retrieved", "start", "create", "end"}));
    ASSERT_EQ(first->Count(), 2u);
    // In an MLSD line the name follows the blank after the last fact, so the blank is not part of
    // it.
    EXPECT_EQ(first->Items(0)->FileName(), "a.txt");
    EXPECT_EQ(first->Items(0)->Size, 5);
    EXPECT_EQ(first->Items(1)->ItemKind, ikDirectory);
}

// The end event guards the parse only: a collection handler that raises ends the read before it.
TEST(ListingParse, FailingCollectionHandlerFiresNoParseEnd)
{
    // No connection is needed, because ParsedListing works on the text the client holds, which is
    // empty here.
    TIdFTP ftp;
    std::vector<std::string> events;
    ftp.OnDirParseStart = [&](TIdComponent*) { events.push_back("start"); };
    ftp.OnDirParseEnd = [&](TIdComponent*) { events.push_back("end"); };
    ftp.OnCreateFTPList = [&](TIdComponent*, TIdFTPListItems*&) { throw Exception("no collection"); };
    EXPECT_THROW(ftp.ParsedListing(), Exception);
    EXPECT_EQ(events, std::vector<std::string>{"start"});
    // The failed attempt leaves no half-made result behind: without the handler the next call
    // starts over, hence the second "start", and this time reaches "end".
    ftp.OnCreateFTPList = nullptr;
    ASSERT_NE(ftp.ParsedListing(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "start", "end"}));
}

TEST(ListingParse, NoListingYetGivesAnEmptyCollection)
{
    TIdFTP ftp;
    // Callers get an empty collection, not null, before the first listing.
    ASSERT_NE(ftp.ParsedListing(), nullptr);
    EXPECT_EQ(ftp.ParsedListing()->Count(), 0u);
}

TEST(ListingFailure, FailedListKeepsTheLastListingAndRestoresTheType)
{
    ScriptedFtpServer server;
    ScriptLogin(server);
    server.On("TYPE A").Reply("200 Type set");
    server.On("PASV").Passive();
    server.On("LIST").Reply("150 Here").SendData("first\r\n").Reply("226 Done");
    server.On("TYPE I").Reply("200 Type set");
    server.On("TYPE A").Reply("200 Type set");
    server.On("PASV").Passive();
    server.On("LIST gone").Reply("550 No such folder");
    server.On("TYPE I").Reply("200 Type set");
    TIdFTP ftp;
    Login(ftp, server);
    ftp.ListCurrentDirectory();
    TIdFTPListItems* parsed = ftp.ParsedListing();
    int retrieved = 0;
    // Set after the first listing has succeeded, so it counts the failed one alone.
    ftp.OnRetrievedDir = [&](TIdComponent*) { ++retrieved; };
    EXPECT_THROW(ftp.ListDirectory(nullptr, "gone"), EIdReplyRFCError);
    EXPECT_EQ(retrieved, 0);
    EXPECT_EQ(Texts(ftp.ListingText()), std::vector<std::string>{"first"});
    // The same pointer shows that the failure discarded neither the old text nor its parsed form.
    EXPECT_EQ(ftp.ParsedListing(), parsed);
    EXPECT_EQ(ftp.TransferType(), ftBinary);
    EXPECT_EQ(AfterLogin(server).back(), "TYPE I");
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST(ListingFailure, RefusedTypeAListsNothingAndKeepsTheType)
{
    ScriptedFtpServer server;
    ScriptLogin(server);
    // Nothing is scripted after the refusal: no PASV, no LIST, and no TYPE I, since the type never
    // changed on the server.
    server.On("TYPE A").Reply("504 Not that type");
    TIdFTP ftp;
    Login(ftp, server);
    EXPECT_THROW(ftp.ListCurrentDirectory(), EIdReplyRFCError);
    // The listing does not keep the refused type, unlike a direct SetTransferType, which leaves
    // the new value stored.
    EXPECT_EQ(ftp.TransferType(), ftBinary);
    EXPECT_EQ(AfterLogin(server), std::vector<std::string>{"TYPE A"});
}

} // namespace
