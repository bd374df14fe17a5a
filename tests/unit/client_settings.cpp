/*
 * Checks the FTP client's settings and its text helpers without opening a connection. The settings
 * tests drive a fresh TIdFTP through its setters and compare what the getters then report, while
 * ExpectRaises checks both the type and the text of a refusal. Some settings depend on one
 * another, so the order of setter calls matters: NAT fast track and IPv6 hold other options on.
 * The later tests feed server lines to the parsing routines, the feature look-ups and the one-time
 * password answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "client/IdFTP.h"

using namespace vekftp;

namespace {

// Passes when action throws E, or a type derived from it, with exactly this message. An exception
// of another type is not caught here and fails the calling test; no exception at all is recorded
// as a failure and the test goes on.
template<typename E> void ExpectRaises(const std::function<void()>& action, const char* message)
{
    try {
        action();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// An I/O handler that is no socket handler.
class TStubIOHandler : public TIdIOHandler {
public:
    // The overrides do no work: reads give 0 bytes and writes claim all len bytes. The test needs
    // this class just for its type.
    void Open() override {}
    void Close() override {}
    bool Connected() override { return false; }
    bool ClosedByUs() const override { return false; }
    bool Opened() const override { return false; }

protected:
    std::ptrdiff_t ReadFromSource(char*, std::size_t, int) override { return 0; }
    std::size_t WriteToSource(const char*, std::size_t len, int) override { return len; }
    bool SourceReadable(int) override { return false; }
};

} // namespace

TEST(ClientSettings, RefusalsKeepTheOldValue)
{
    // Here set is the call that must raise, and unchanged is true while the old value still holds.
    // prepare runs outside the check for the exception, so it must not raise.
    struct Case {
        const char* name;
        std::function<void(TIdFTP&)> prepare;
        std::function<void(TIdFTP&)> set;
        const char* message;
        std::function<bool(TIdFTP&)> unchanged;
    };
    // Messages are compared character by character. The implicit TLS row looks at the port instead
    // of the mode: it must still be 21, so a refused call may not leave a changed port behind.
    const Case cases[] = {
        {"passive off under NAT fast track", [](TIdFTP& f) { f.SetTryNATFastTrack(true); },
         [](TIdFTP& f) { f.SetPassive(false); }, "Can not use active transfers with NAT fastracking.",
         [](TIdFTP& f) { return f.Passive(); }},
        {"no extension ports under NAT fast track", [](TIdFTP& f) { f.SetTryNATFastTrack(true); },
         [](TIdFTP& f) { f.SetUseExtensionDataPort(false); }, "UseExtensionDataPort must be true for NAT fasttracking.",
         [](TIdFTP& f) { return f.UseExtensionDataPort(); }},
        {"no extension ports under IPv6", [](TIdFTP& f) { f.SetIPVersion(Id_IPv6); },
         [](TIdFTP& f) { f.SetUseExtensionDataPort(false); }, "UseExtensionDataPort must be true for IPv6 connections.",
         [](TIdFTP& f) { return f.UseExtensionDataPort(); }},
        {"data port protection", [](TIdFTP&) {}, [](TIdFTP& f) { f.SetDataPortProtection(ftpdpsPrivate); },
         "Can not set DataPortProtection with unencrypted connections.",
         [](TIdFTP& f) { return f.DataPortProtection() == ftpdpsClear; }},
        {"AUTH command", [](TIdFTP&) {}, [](TIdFTP& f) { f.SetAUTHCmd(tAuthTLS); }, "Can not set AUTH without SSL.",
         [](TIdFTP& f) { return f.AUTHCmd() == tAuto; }},
        {"CCC on", [](TIdFTP&) {}, [](TIdFTP& f) { f.SetUseCCC(true); }, "Can not set CCC without encyption.",
         [](TIdFTP& f) { return !f.UseCCC(); }},
        {"CCC off is refused too", [](TIdFTP&) {}, [](TIdFTP& f) { f.SetUseCCC(false); },
         "Can not set CCC without encyption.", [](TIdFTP& f) { return !f.UseCCC(); }},
        {"explicit TLS", [](TIdFTP&) {}, [](TIdFTP& f) { f.SetUseTLS(utUseExplicitTLS); },
         "SSL IOHandler is required for this setting", [](TIdFTP& f) { return f.UseTLS() == utNoTLSSupport; }},
        {"implicit TLS", [](TIdFTP&) {}, [](TIdFTP& f) { f.SetUseTLS(utUseImplicitTLS); },
         "SSL IOHandler is required for this setting", [](TIdFTP& f) { return f.Port() == 21; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client per row has no TLS handler assigned, which the protection, AUTH, CCC and
        // TLS rows rely on.
        TIdFTP ftp;
        c.prepare(ftp);
        ExpectRaises<EIdException>([&] { c.set(ftp); }, c.message);
        EXPECT_TRUE(c.unchanged(ftp));
    }
}

TEST(ClientSettings, AcceptedValues)
{
    TIdFTP ftp;
    // Without TLS these three setters still take the value already held. SetUseCCC differs: it
    // refuses even false, as the table above shows.
    ftp.SetDataPortProtection(ftpdpsClear); // the value it holds
    ftp.SetAUTHCmd(tAuto);
    ftp.SetUseTLS(utNoTLSSupport);
    ftp.SetTryNATFastTrack(true);
    EXPECT_TRUE(ftp.Passive());
    EXPECT_TRUE(ftp.UseExtensionDataPort());
    ftp.SetUseExtensionDataPort(true);
    // Fast track has to go off first; while it is on, turning off passive mode or extension ports
    // raises.
    ftp.SetTryNATFastTrack(false);
    ftp.SetPassive(false);
    ftp.SetUseExtensionDataPort(false);
    EXPECT_FALSE(ftp.Passive());
    EXPECT_FALSE(ftp.UseExtensionDataPort());

    // Extension ports were just turned off, so it is the change to IPv6 that brings them back.
    ftp.SetIPVersion(Id_IPv6);
    EXPECT_TRUE(ftp.UseExtensionDataPort());
    EXPECT_EQ(ftp.IPVersion(), Id_IPv6);
}

TEST(ClientSettings, TransferTypeWhileDisconnectedIsOnlyStored)
{
    TIdFTP ftp;
    ftp.SetTransferType(ftASCII); // not connected: nothing is sent, nothing raises
    EXPECT_EQ(ftp.TransferType(), ftASCII);
}

TEST(ClientSettings, WrongIOHandlerStaysAssigned)
{
    TIdFTP ftp;
    TStubIOHandler stub;
    ExpectRaises<EIdFTPWrongIOHandler>([&] { ftp.SetIOHandler(&stub); }, "IOHandler is of wrong type.");
    // The exception does not undo the assignment, so a caller that catches it still has the wrong
    // handler in place.
    EXPECT_EQ(ftp.IOHandler(), &stub);
    // stub is declared after ftp and so destroyed before it; clearing the pointer keeps the client
    // from holding a dead handler. The stack below is cleared for the same reason.
    ftp.SetIOHandler(nullptr);

    TIdIOHandlerStack stack;
    stack.IPVersion = Id_IPv6;
    ftp.SetIOHandler(&stack);
    // An IPv6 handler brings the same demand as SetIPVersion: extension ports must be on.
    EXPECT_TRUE(ftp.UseExtensionDataPort());
    ftp.SetIOHandler(nullptr);
}

TEST(ClientSettings, RemovedIOHandlerIsForgotten)
{
    TIdFTP ftp;
    TIdIOHandlerStack stack, other;
    ftp.SetIOHandler(&stack);
    // Notices are matched by the component's address, so one about other leaves the handler alone,
    // while one about the current handler drops the pointer.
    ftp.HandleComponentNotice(&other); // some other component
    EXPECT_EQ(ftp.IOHandler(), &stack);
    ftp.HandleComponentNotice(&stack);
    EXPECT_EQ(ftp.IOHandler(), nullptr);
}

TEST(ClientSettings, ClientIdentifierText)
{
    struct Case {
        const char* name;
        const char* version;
        const char* platform;
        const char* text;
    };
    // Name and version give just their first word, after trimming, while the platform is used
    // whole: "Tool Pro", "2.1 beta" and "Linux x86" become "Tool 2.1 Linux x86". A missing version
    // drops the platform too, and a missing name empties the whole text.
    const Case cases[] = {
        {"Tool Pro", "2.1 beta", "Linux x86", "Tool 2.1 Linux x86"},
        {"Tool Pro", "", "Linux", "Tool"},
        {"  Tool\t", " 3 ", "", "Tool 3"},
        {"", "1.0", "Linux", ""},
    };
    for (const auto& c : cases) {
        TIdFTP ftp;
        TIdFTPClientIdentifier id;
        id.SetClientName(c.name);
        id.SetClientVersion(c.version);
        id.SetPlatformDescription(c.platform);
        ftp.SetClientInfo(id);
        EXPECT_EQ(ftp.ClientInfo().BuildClientText(), c.text) << c.name << '/' << c.version;
    }
}

TEST(ClientSettings, ProxySettingsAreCopied)
{
    TIdFTP ftp;
    TIdFtpProxySettings p;
    p.ProxyType = fpcmOpen;
    p.Host = "127.0.0.1";
    p.Port = 2121;
    p.UserName = "pu";
    p.Password = "pp";
    ftp.SetProxySettings(p);
    // Changing the caller's record afterwards must not reach the client.
    p.Host = "changed";
    EXPECT_EQ(ftp.ProxySettings().Host, "127.0.0.1");
    EXPECT_EQ(ftp.ProxySettings().Port, 2121);
    EXPECT_EQ(ftp.ProxySettings().UserName, "pu");
    EXPECT_EQ(ftp.ProxySettings().Password, "pp");
    EXPECT_EQ(ftp.ProxySettings().ProxyType, fpcmOpen);
}

TEST(ClientSettings, SiteAddressNamesPortOnlyWhenNot21)
{
    TIdFTP ftp;
    ftp.SetHost("ftp.example");
    EXPECT_EQ(ftp.BuildSiteAddress(), "ftp.example");
    ftp.SetPort(2121);
    EXPECT_EQ(ftp.BuildSiteAddress(), "ftp.example:2121");
}

TEST(ClientRoutines, ExtractQuotedPath)
{
    struct Case {
        const char* line;
        const char* path;
    };
    // Inside the quotes a doubled quote stands for one. Where three quotes end the text, the first
    // two give a quote and the third closes the path. No quotes, an unclosed quote and an empty
    // pair all give "", so a caller cannot tell these apart.
    const Case cases[] = {
        {"\"/home/a b\" is current directory", "/home/a b"},
        {"\"/\"", "/"},
        {"no quotes here", ""},
        {"\"unterminated", ""},
        {"\"/a \"\"quoted\"\" name\" is cwd", "/a \"quoted\" name"},
        {"\"/ends with quote\"\"\"", "/ends with quote\""},
        {"MKD \"\" empty", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractQuotedPath(c.line), c.path) << c.line;
}

TEST(ClientRoutines, SplitAtSemicolons)
{
    TStringList items;
    SplitAtSemicolons("", items);
    ASSERT_EQ(items.Count(), 1u);
    EXPECT_EQ(items[0], "");
    // The earlier item is gone after this call, so the list is replaced, not added to. Two
    // semicolons make three items, the last one empty, and the blank before ZONE is kept.
    SplitAtSemicolons("CHMOD; ZONE;", items);
    ASSERT_EQ(items.Count(), 3u);
    EXPECT_EQ(items[0], "CHMOD");
    EXPECT_EQ(items[1], " ZONE");
    EXPECT_EQ(items[2], "");
}

TEST(ClientRoutines, ZoneOffsetToDateTime)
{
    struct Case {
        const char* text;
        double hours;
    };
    // The text counts minutes and the sign is turned round: "120" gives -2 hours and "-90" gives
    // 1.5. A leading blank, a trailing carriage return and a plus sign are accepted.
    const Case cases[] = {{"120", -2.0}, {"-90", 1.5}, {"0", 0.0}, {" -300\r", 5.0}, {"1439", -(23.0 + 59.0 / 60)},
                          {"+60", -1.0}};
    // The result is in days, hence the factor 24.
    for (const auto& c : cases)
        EXPECT_NEAR(ZoneOffsetToDateTime(c.text) * 24.0, c.hours, 1e-9) << c.text;
    // A full day, 1440 minutes, is just out of range either way; fractions, hexadecimal forms and
    // a lone sign are refused too.
    for (const char* bad : {"1440", "-1440", "UTC", "", "12.5", "$78", "0x10", "-"})
        EXPECT_THROW(ZoneOffsetToDateTime(bad), EConvertError) << bad;
}

TEST(ClientFeatures, LookUps)
{
    TIdFTP ftp;
    for (const char* line : {"MDTM", "eprt", "EPSV", "LANG EN*;FR", "SITE CHMOD;ZONE", "REST STREAM"})
        ftp.ServerFeatures().Add(line);
    // The first word of a line is the feature's name and case does not matter: eprt answers for
    // EPRT, and REST STREAM is found as REST but not as STREAM.
    EXPECT_TRUE(ftp.HasFeature("MDTM"));
    EXPECT_TRUE(ftp.HasFeature("EPRT"));
    EXPECT_TRUE(ftp.HasFeature("REST"));
    EXPECT_FALSE(ftp.HasFeature("MLSD"));
    EXPECT_FALSE(ftp.HasFeature("STREAM"));
    TStringList langs;
    ftp.ExtractFeatureItems("LANG", langs);
    ASSERT_EQ(langs.Count(), 2u);
    EXPECT_EQ(langs[0], "EN*");
    EXPECT_EQ(langs[1], "FR");
    // An absent feature empties the list, so the two languages found before do not linger.
    ftp.ExtractFeatureItems("AUTH", langs);
    EXPECT_TRUE(langs.Empty());
    EXPECT_TRUE(ftp.SupportsSiteZone());

    ftp.ServerFeatures().Clear();
    ftp.ServerFeatures().Add("SITE CHMOD; ZONE"); // items are compared untrimmed
    EXPECT_FALSE(ftp.SupportsSiteZone());
    ftp.ServerFeatures().Add("SITE ZONE"); // only the first SITE line counts
    EXPECT_FALSE(ftp.SupportsSiteZone());
}

TEST(ClientOTP, PasswordAnswersOnlyARealChallenge)
{
    TIdFTP ftp;
    ftp.SetPassword("This is a test.");
    struct Case {
        const char* challenge;
        const char* answer;
    };
    // A challenge is also found in the middle of a reply. Upper-case otp-MD5 is not taken as one,
    // so the plain password goes back, as it does for an ordinary prompt.
    const Case cases[] = {
        {"Response to otp-md5 99 TeSt required.\r\n", "BAIL TUFT BITS GANG CHEF THY"},
        {"otp-md4 1 TeSt\r\n", "CARD SAD MINI RYE COL KIN"},
        {"otp-sha1 0 TeSt\r\n", "MILT VARY MAST OK SEES WENT"},
        {"otp-MD5 99 TeSt\r\n", "This is a test."},
        {"Password required.\r\n", "This is a test."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftp.PasswordForChallenge(c.challenge), c.answer) << c.challenge;
    // A known method with a bad count raises instead of falling back to the plain password. 9999
    // is still accepted, while 2000000000 is too large.
    EXPECT_THROW(ftp.PasswordForChallenge("otp-md5 many TeSt"), EConvertError);
    EXPECT_THROW(ftp.PasswordForChallenge("otp-md5 -1 TeSt"), EConvertError);
    EXPECT_THROW(ftp.PasswordForChallenge("otp-md5 2000000000 TeSt"), EConvertError);
    EXPECT_NE(ftp.PasswordForChallenge("otp-md5 9999 TeSt"), "This is a test.");
    // Called directly, an unknown method raises, while text with no challenge gives an empty
    // string.
    EXPECT_THROW(TIdFTP::ComputeOTPResponse("otp-sha256 1 seed", "x"), EIdFTPUnknownOTPMethodException);
    EXPECT_EQ(TIdFTP::ComputeOTPResponse("no challenge", "x"), "");
}
