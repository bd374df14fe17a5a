// TIdFTP's login: the frame (texts checked, the sequence of the proxy type, the banner, feature
// negotiation, TYPE), the login sequences of the FTP proxy schemes and the custom-proxy event, the
// account step, and one-time password answers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/IdFTP.h"
#include "client/IdFTPInternal.h"
#include "platform/otp/IdOTPCalculator.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// A reply's text lines, each followed by CR LF.
std::string WholeText(const TIdReply& reply)
{
    return reply.Text().Text("\r\n");
}

constexpr std::int32_t MaxOTPSequence = 9999;

} // namespace

// --- the frame ---

void TIdFTP::Login()
{
    // Every text a login sequence may send, so that none is cut short half-way through it.
    for (const std::string& text : {username_, password_, account_, proxySettings_.Host, proxySettings_.UserName,
                                    proxySettings_.Password, Host(), clientInfo_.BuildClientText()})
        CheckCommandText(text);
    tlsActive_ = false;
    TLSNotAvailable();
    switch (proxySettings_.ProxyType) {
    case fpcmNone: LoginDirect(); break;
    case fpcmUserSite: LoginUserSite(); break;
    case fpcmSite: LoginSite(); break;
    case fpcmOpen: LoginOpen(); break;
    case fpcmUserPass: LoginUserPass(); break;
    case fpcmTransparent: LoginTransparent(); break;
    case fpcmUserHostFireWallID: LoginUserHostFireWallID(); break;
    case fpcmNovellBorder: LoginNovellBorder(); break;
    case fpcmHttpProxyWithFtp: throw EIdSocksServerCommandError();
    case fpcmCustomProxy: RunCustomProxyLogin(); break;
    }
    // The copy is needed because FEAT, sent next, puts its own reply into LastReply; the banner
    // event and later readers of loginReply_ still get the reply that ended the login.
    LastReply().CopyTo(loginReply_);
    NotifyBannerAfterLogin(FormattedText(loginReply_));
    NegotiateFeatures();
    SendTransferType();
}

// Takes the feature lines out of the FEAT reply and sets from them what later steps may use:
// extended data ports, CLNT, MLSD listings and the languages.
void TIdFTP::NegotiateFeatures()
{
    SendCommandExpecting("FEAT", -1);
    serverFeatures_ = LastReply().Text();
    if (!serverFeatures_.Empty())
        serverFeatures_.Delete(0);
    // The first and last lines frame the list, so "Features:", "MDTM", "SIZE", "End" leaves MDTM
    // and SIZE. The list is tested again because a one-line reply is already empty after the first
    // Delete.
    if (!serverFeatures_.Empty())
        serverFeatures_.Delete(serverFeatures_.Count() - 1);

    // This can only switch the extended commands off, and it does so unless the server lists both
    // of them.
    if (extDataPortActive_)
        extDataPortActive_ = HasFeature("EPRT") && HasFeature("EPSV");
    const std::string clientText = clientInfo_.BuildClientText();
    if (!clientText.empty() && HasFeature("CLNT"))
        SendCommandExpecting("CLNT " + clientText, -1);
    // MLST counts too, since RFC 3659 has servers announce MLSD support through the MLST feature
    // line.
    listWithMLSD_ = useMLIS_ && (HasFeature("MLSD") || HasFeature("MLST"));
    ExtractFeatureItems("LANG", serverLanguages_);
}

// --- the login sequences ---

bool TIdFTP::SendUser(const std::string& text, const std::vector<int>& codes)
{
    // True only for 331, the request for a password. On 230 or 232 the callers skip PASS.
    return SendCommand("USER " + text, codes) == 331;
}

// Port 21 is left out and any other is appended, so port 2121 gives "host:2121".
std::string TIdFTP::BuildSiteAddress() const
{
    return Port() == IdPORT_FTP ? Host() : Host() + ":" + std::to_string(Port());
}

// Without a proxy user name nothing is sent, and a 230 to USER ends the step before PASS and the
// account step. In both cases the caller goes straight on to the server's login.
void TIdFTP::LoginToProxy(const std::vector<int>& passCodes, bool accountStep)
{
    if (proxySettings_.UserName.empty() || !SendUser(proxySettings_.UserName, {230, 331}))
        return;
    // The proxy's own step carries the proxy's password, not the server's.
    SendCommand("PASS " + proxySettings_.Password, passCodes);
    if (accountStep)
        AccountStep();
}

void TIdFTP::LoginDirect()
{
    if (!SendUser(username_, {230, 232, 331}))
        return;
    // GetLoginPassword reads the challenge from LastReply, so no command may come between USER and
    // this call.
    SendCommand("PASS " + GetLoginPassword(), {230, 332});
    AccountStep();
}

void TIdFTP::LoginUserSite()
{
    LoginToProxy({230}, true);
    if (!SendUser(username_ + "@" + BuildSiteAddress(), {230, 232, 331}))
        return;
    SendCommand("PASS " + GetLoginPassword(), {230, 331});
    AccountStep();
}

void TIdFTP::LoginSite()
{
    LoginToProxy({230}, false);
    SendCommandExpecting("SITE " + BuildSiteAddress(), -1);
    LoginDirect();
}

// The account step can run twice here, once for the proxy and again inside LoginDirect; both use
// the same account_.
void TIdFTP::LoginOpen()
{
    LoginToProxy({230, 332}, true);
    SendCommandExpecting("OPEN " + BuildSiteAddress(), -1);
    LoginDirect();
}

// Both logins travel in one pair of commands: user u with proxy user p gives "USER u@p@host", and
// passwords a and b give "PASS a@b".
void TIdFTP::LoginUserPass()
{
    if (!SendUser(username_ + "@" + proxySettings_.UserName + "@" + BuildSiteAddress(), {230, 232, 331}))
        return;
    std::string pass = GetLoginPassword();
    if (!proxySettings_.Password.empty())
        pass += "@" + proxySettings_.Password;
    SendCommand("PASS " + pass, {230, 332});
    AccountStep();
}

// Neither step sends the server's address, unlike the other proxy sequences.
void TIdFTP::LoginTransparent()
{
    LoginToProxy({230, 332}, false);
    LoginDirect();
}

void TIdFTP::LoginUserHostFireWallID()
{
    // Trimming removes the blank left at the end when the proxy user name is empty.
    if (SendCommand(TrimText("USER " + username_ + "@" + BuildSiteAddress() + " " + proxySettings_.UserName),
                    {230, 331}) != 331)
        return;
    if (SendCommand("PASS " + GetLoginPassword(), {230, 232, 202, 332}) != 332)
        return;
    // The proxy's password answers the first 332. If the reply is 332 again, AccountStep sends the
    // user's own account.
    SendCommand("ACCT " + proxySettings_.Password, {230, 232, 332});
    AccountStep();
}

void TIdFTP::LoginNovellBorder()
{
    if (SendCommand(TrimText("USER " + proxySettings_.UserName + "$" + username_ + "$" + BuildSiteAddress()),
                    {230, 331}) != 331)
        return;
    // The proxy's part of the combined password is the proxy's password.
    if (SendCommand("PASS " + proxySettings_.Password + "$" + GetLoginPassword(), {230, 232, 202, 332}) != 332)
        return;
    AccountStep();
}

void TIdFTP::RunCustomProxyLogin()
{
    if (!OnCustomFTPProxy)
        throw EIdFTPOnCustomFTPProxyRequired();
    // The handler carries out the whole login; Login then takes the last reply it leaves as the
    // login reply.
    OnCustomFTPProxy(this);
}

// --- the account step ---

void TIdFTP::AccountStep()
{
    if (!IsAccountNeeded())
        return;
    // With no account to send, the server's own reply becomes the error.
    if (ObtainAccount())
        SendCommand("ACCT " + account_, {202, 230, 500});
    else
        RaiseLastReply();
}

bool TIdFTP::IsAccountNeeded()
{
    if (LastReply().CodeValue() == 332)
        return true;
    // Without code 332, a text that mentions ACCOUNT counts only when an account is already set,
    // so such a mention alone neither asks the caller for one nor fails the login.
    return WholeText(LastReply()).find("ACCOUNT") != std::string::npos && !account_.empty();
}

bool TIdFTP::ObtainAccount()
{
    // What the handler supplies stays in account_, so a later account step does not ask again.
    if (account_.empty() && OnNeedAccount)
        OnNeedAccount(this, account_);
    return !account_.empty();
}

// --- passwords ---

std::string TIdFTP::GetLoginPassword()
{
    return PasswordForChallenge(WholeText(LastReply()));
}

// The stored password is sent as it is unless the reply holds a one-time password challenge; then
// it only serves to compute the answer.
std::string TIdFTP::PasswordForChallenge(std::string_view challenge) const
{
    return IsOTPChallenge(challenge) ? ComputeOTPResponse(challenge, password_) : password_;
}

bool TIdFTP::IsOTPChallenge(std::string_view text)
{
    // The namespace qualifier matters: without it the name would find this member and call itself
    // without end.
    return vekftp::IsOTPChallenge(text);
}

std::string TIdFTP::ComputeOTPResponse(std::string_view challenge, std::string_view password)
{
    const TIdOTPChallenge ch = SplitOTPChallenge(challenge);
    if (!ch.Found)
        return {};
    const std::int32_t count = TextToInt(ch.Count);
    // The count is how often the key is hashed: a hostile server's negative or huge count would keep
    // the worker hashing for minutes. Challenges in use count down from at most 9999.
    if (count < 0 || count > MaxOTPSequence)
        throw EConvertError("'" + ch.Count + "' is not a valid sequence number");
    // Each branch sets the key or throws, and the range check above keeps the casts to unsigned
    // from changing the count.
    std::uint64_t key;
    if (ch.Method == "md5")
        key = TIdOTPCalculator::ComputeKeyMD5(ch.Seed, password, std::uint32_t(count));
    else if (ch.Method == "md4")
        key = TIdOTPCalculator::ComputeKeyMD4(ch.Seed, password, std::uint32_t(count));
    else if (ch.Method == "sha1")
        key = TIdOTPCalculator::ComputeKeySHA1(ch.Seed, password, std::uint32_t(count));
    else
        throw EIdFTPUnknownOTPMethodException();
    return TIdOTPCalculator::SixWordText(key);
}

} // namespace vekftp
