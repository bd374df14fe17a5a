// TIdFTP's settings, connect and disconnect, feature look-ups and the folder, file and raw
// commands, with the settings classes and the TLS layer it stands on. The login, the data
// channel, the transfers and the listings each have a unit of their own (IdFTPLogin.cpp,
// IdFTPDataChannel.cpp, IdFTPTransfer.cpp, IdFTPFileTransfer.cpp, IdFTPSiteToSite.cpp,
// IdFTPListing.cpp).
#include "client/IdFTP.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "client/IdFTPInternal.h"
#include "listing/IdFTPList.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// The text up to the first blank, or all of it.
std::string_view FirstWord(std::string_view text)
{
    const std::size_t blank = text.find(' ');
    return blank == std::string_view::npos ? text : text.substr(0, blank);
}

// The text after the first blank, or nothing.
std::string_view AfterFirstWord(std::string_view text)
{
    // Further blanks stay in the result: "SITE PSWD;ZONE" gives "PSWD;ZONE", and a single word
    // gives nothing rather than the word itself.
    const std::size_t blank = text.find(' ');
    return blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
}

// Trimmed, then the text before the first blank.
std::string FirstTrimmedWord(std::string_view value)
{
    return std::string(FirstWord(TrimText(value)));
}

std::string FirstTextLine(const TIdReply& reply)
{
    // A reply without text gives an empty string, so the greeting tests below simply answer false
    // for it.
    return reply.Text().Empty() ? std::string() : reply.Text()[0];
}

} // namespace

// --- settings classes ---

void TIdFtpProxySettings::CopyFrom(const TIdFtpProxySettings& source)
{
    ProxyType = source.ProxyType;
    Host = source.Host;
    UserName = source.UserName;
    Password = source.Password;
    Port = source.Port;
}

void TIdFTPClientIdentifier::SetClientName(std::string_view value)
{
    clientName_ = FirstTrimmedWord(value);
}

void TIdFTPClientIdentifier::SetClientVersion(std::string_view value)
{
    clientVersion_ = FirstTrimmedWord(value);
}

void TIdFTPClientIdentifier::CopyFrom(const TIdFTPClientIdentifier& source)
{
    SetClientName(source.ClientName());
    SetClientVersion(source.ClientVersion());
    SetPlatformDescription(source.PlatformDescription());
}

std::string TIdFTPClientIdentifier::BuildClientText() const
{
    if (clientName_.empty())
        return {};
    std::string text = clientName_;
    // The platform is added only behind a version. Without one it is left out, since it would
    // stand where the version belongs.
    if (!clientVersion_.empty()) {
        text += ' ' + clientVersion_;
        if (!platformDescription_.empty())
            text += ' ' + platformDescription_;
    }
    return text;
}

void TIdFTPTZInfo::CopyFrom(const TIdFTPTZInfo& source)
{
    GMTOffset = source.GMTOffset;
    GMTOffsetAvailable = source.GMTOffsetAvailable;
}

// --- the TLS layer that never takes effect ---

void TIdExplicitTLSClient::SetUseTLS(TIdUseTLS value)
{
    // Checked before the value, so even utNoTLSSupport is refused while connected.
    if (Connected())
        throw EIdTLSClientCanNotSetWhileConnected();
    if (value != utNoTLSSupport)
        throw EIdTLSClientSSLIOHandlerRequred();
    useTLS_ = value;
}

void TIdExplicitTLSClient::TLSNotAvailable()
{
    if (!OnTLSNotAvailable)
        return;
    // Starts true, so a handler that leaves it alone lets the login go on, just as having no
    // handler does.
    bool goOn = true;
    OnTLSNotAvailable(this, goOn);
    if (goOn)
        return;
    Disconnect();
    throw EIdTLSClientTLSNotAvailable();
}

// --- construction ---

TIdFTP::TIdFTP() : TIdExplicitTLSClient(&TIdReplyFTP::CreateWithTextTable)
{
    InitDefaults();
}

// Defined here and not in the header, because destroying parsedListing_ needs the complete
// TIdFTPListItems, which the header only forward-declares.
TIdFTP::~TIdFTP() = default;

void TIdFTP::InitDefaults()
{
    autoLogin_ = true;
    regularProtPort_ = IdPORT_FTP;
    implicitTLSProtPort_ = IdPORT_ftps;
    TIdTCPClient::SetPort(IdPORT_FTP);
    // This cannot raise: the member initializer has already made tryNATFastTrack_ false by the
    // time the constructor body runs.
    SetPassive(false);
    dataPortProtection_ = ftpdpsClear;
    useCCC_ = false;
    authCmd_ = tAuto;
    dataPort_ = dataPortMin_ = dataPortMax_ = 0;
    useExtensionDataPort_ = false;
    tryNATFastTrack_ = false;
    transferType_ = ftBinary;
    transferTimeout_ = 0;
    useMLIS_ = false;
    listWithMLSD_ = false;
    lastListingMLSD_ = false;
    zLibCompressionLevel_ = 7;
    zLibWindowBits_ = 15;
    zLibMemLevel_ = 8;
    zLibStratagy_ = 0;
    abortRequested_.SetValue(false);
    TIdTCPClient::SetReadTimeout(60000);
}

// --- setters ---

void TIdFTP::SetPassive(bool value)
{
    if (!value && tryNATFastTrack_)
        throw EIdFTPPassiveMustBeTrueWithNATFT();
    passive_ = value;
}

void TIdFTP::SetUseExtensionDataPort(bool value)
{
    // Only switching off is restricted. To get back to the plain commands, leave IPv6 and clear
    // TryNATFastTrack first.
    if (!value) {
        if (IPVersion() == Id_IPv6)
            throw EIdFTPMustUseExtWithIPv6();
        if (tryNATFastTrack_)
            throw EIdFTPMustUseExtWithNATFastTrack();
    }
    useExtensionDataPort_ = value;
}

void TIdFTP::SetTryNATFastTrack(bool value)
{
    // Clearing the flag leaves Passive and UseExtensionDataPort as they are; the values held
    // before it was set are not brought back.
    tryNATFastTrack_ = value;
    if (value) {
        passive_ = true;
        useExtensionDataPort_ = true;
    }
}

void TIdFTP::SetIPVersion(TIdIPVersion version)
{
    if (version == IPVersion())
        return;
    // The version is stored first, then IPv6 brings the extended commands with it. Going back to
    // IPv4 does not switch them off again.
    TIdTCPClient::SetIPVersion(version);
    if (version == Id_IPv6)
        SetUseExtensionDataPort(true);
}

void TIdFTP::SetIOHandler(TIdIOHandler* handler)
{
    TIdTCPConnection::SetIOHandler(handler);
    // Written directly, because SetUseTLS would raise on a connected client.
    useTLS_ = utNoTLSSupport;
    if (handler && !dynamic_cast<TIdIOHandlerSocket*>(handler))
        throw EIdFTPWrongIOHandler();
    // A handler can bring IPv6 along without SetIPVersion being called, so the rule that IPv6
    // needs the extended commands is kept here too.
    if (handler && handler->IPVersion == Id_IPv6)
        useExtensionDataPort_ = true;
}

void TIdFTP::SetUseTLS(TIdUseTLS value)
{
    // Goes first: when the base refuses the value, its exception leaves the three settings below
    // untouched.
    TIdExplicitTLSClient::SetUseTLS(value);
    dataPortProtection_ = ftpdpsClear;
    useCCC_ = false;
    authCmd_ = tAuto;
}

void TIdFTP::SetDataPortProtection(TIdFTPDataPortSecurity value)
{
    // Setting the value already held must stay harmless, so this comes before the checks that
    // raise. SetAUTHCmd keeps the same order.
    if (value == dataPortProtection_)
        return;
    if (useTLS_ == utNoTLSSupport)
        throw EIdFTPNoDataPortProtectionWOEncryption();
    if (cccIssued_)
        throw EIdFTPNoDataPortProtectionAfterCCC();
    dataPortProtection_ = value;
}

void TIdFTP::SetAUTHCmd(TAuthCmd value)
{
    if (value == authCmd_)
        return;
    if (useTLS_ == utNoTLSSupport)
        throw EIdFTPNoAUTHWOSSL();
    if (tlsActive_)
        throw EIdFTPCanNotSetAUTHCon();
    authCmd_ = value;
}

void TIdFTP::SetUseCCC(bool value)
{
    if (useTLS_ == utNoTLSSupport)
        throw EIdFTPNoCCCWOEncryption();
    useCCC_ = value;
}

// The pointer is only compared, never followed, so the component may already be partly destroyed
// when the notice comes.
void TIdFTP::HandleComponentNotice(const void* removed)
{
    if (!removed)
        return;
    // A handler that goes away must not be used again.
    if (removed == IOHandler())
        TIdTCPConnection::SetIOHandler(nullptr);
    if (removed != compressor_)
        return;
    // Cleared before the mode change, which needs no compressor on its way to dmStream.
    compressor_ = nullptr;
    if (Connected())
        SetTransferMode(dmStream);
}

// --- connect and disconnect ---

void TIdFTP::Connect()
{
    // State learnt from or agreed with the last server is reset before the new connection opens,
    // so nothing from it steers this session.
    transferMode_ = dmStream;
    serverTimeZone_.GMTOffsetAvailable = false;
    sscnActive_ = false;
    tlsActive_ = false;
    cccIssued_ = false;
    if (useExtensionDataPort_)
        extDataPortActive_ = true;
    natFastTrackActive_ = false;
    // A name may mean another file on the next server, or the same one changed meanwhile.
    ForgetNotedSize();
    imageOnWire_ = false;
    try {
        // Put aside because the base connect goes to whatever Host and Port hold, and a proxy's
        // address stands in them for that one call.
        const std::string host = Host();
        const int port = Port();
        // Without a proxy host, or with the none and transparent types, the connection goes
        // straight to the server.
        const bool viaProxy = proxySettings_.ProxyType != fpcmNone && proxySettings_.ProxyType != fpcmTransparent &&
                              !proxySettings_.Host.empty();
        if (viaProxy) {
            TIdTCPClient::SetHost(proxySettings_.Host);
            TIdTCPClient::SetPort(proxySettings_.Port);
        }
        try {
            TIdTCPClient::Connect();
        } catch (...) {
            // Restored on failure as well; otherwise the next Connect would take the proxy for the
            // server.
            TIdTCPClient::SetHost(host);
            TIdTCPClient::SetPort(port);
            throw;
        }
        // Must come before Login, which has to name the real server to the proxy.
        TIdTCPClient::SetHost(host);
        TIdTCPClient::SetPort(port);

        AwaitGreeting();
        // Copied now, as the login's replies overwrite LastReply, while the greeting is still
        // needed by SupportsSiteZone below.
        LastReply().CopyTo(ServerGreeting());
        NotifyBannerBeforeLogin(FormattedText(ServerGreeting()));

        // Without AutoLogin the connect ends after the greeting: no SYST, no zone query and no
        // ready status, and Login is left to the caller.
        if (autoLogin_) {
            Login();
            NotifyAfterClientLogin();
            if (tryNATFastTrack_)
                EnableNATFastTrack();
            SendSyst();
            if (SupportsSiteZone() && !listWithMLSD_)
                SendSiteZone();
            ReportStatus(ftpReady, "Connection established");
        }
    } catch (...) {
        // The connect's own failure is what the caller needs to see, not one from the goodbye.
        try {
            // The virtual call also runs when the base connect itself failed; AnnounceDisconnect
            // then finds no open connection and sends nothing.
            Disconnect();
        } catch (const Exception&) {
        }
        // What the failed session left unread (the rest of an overlong line) must not make the
        // closed connection look open.
        if (IOHandler())
            IOHandler()->ClearPendingInput();
        // The inner handler has ended by now, so this rethrows the error that broke the connect
        // and not one raised by Disconnect.
        throw;
    }
}

void TIdFTP::AwaitGreeting()
{
    int code = ReadReply();
    if (code == 120) {
        // A server still starting up may announce its 220 with a 120 first; the wait for it is
        // the connect's (the read time-out's when the connect has none).
        const int limit = ConnectTimeout() > 0 ? ConnectTimeout() : ReadTimeout();
        // One deadline covers the whole run of 120 replies, so a server repeating them cannot
        // stretch the wait. With a limit of 60000 ms, a second 120 after 45 s leaves 15 s for the
        // 220.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(limit, 0));
        while (code == 120) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // A deadline already passed would give a negative wait, hence the clamp to 0. With no
            // limit at all, each reply is read by a plain ReadReply.
            code = limit > 0 ? ReadReplyWithin(static_cast<int>(std::max<std::int64_t>(left.count(), 0))) : ReadReply();
        }
    }
    // Any other code, such as 421 from a full server, raises here, and Connect's handler then
    // closes the connection.
    if (code != 220)
        RaiseLastReply();
}

void TIdFTP::EnableNATFastTrack()
{
    for (const auto& line : serverFeatures_) {
        if (EqualsIgnoringCase(line.Text, "EPSV")) {
            // A 229 is the reply to an ordinary EPSV: the server has opened a port that nobody
            // will use, so ABOR follows. The -1 accepts any reply code, so neither command raises
            // on a refusal.
            if (SendCommandExpecting("EPSV ALL", -1) == 229)
                SendCommandExpecting("ABOR", -1);
            natFastTrackActive_ = true;
            return;
        }
    }
}

void TIdFTP::SendSyst()
{
    // Only a 500 gives "Unknown"; for any other code the first line of the reply is kept as the
    // description.
    if (SendCommandExpecting("SYST", -1) == 500)
        systemDescription_ = "Unknown";
    else
        systemDescription_ = FirstTextLine(LastReply());
}

void TIdFTP::SendSiteZone()
{
    if (SendCommandExpecting("SITE ZONE", -1) != 210 || LastReply().Text().Empty())
        return;
    const std::string& line = LastReply().Text()[0];
    // The first three characters are skipped: "UTC-300" leaves "-300", which becomes plus five
    // hours. A line with nothing after them gives an empty text, which the conversion refuses.
    serverTimeZone_.GMTOffset = ZoneOffsetToDateTime(line.size() > 3 ? std::string_view(line).substr(3) : "");
    // Set last, so a conversion that raises leaves the offset marked as not available.
    serverTimeZone_.GMTOffsetAvailable = true;
}

void TIdFTP::AnnounceDisconnect()
{
    TIdIOHandler* io = IOHandler();
    if (!io)
        return;
    // The socket is closed whatever the goodbye meets; a peer already gone is no error here.
    try {
        if (!io->Connected())
            return;
        // Replies nobody read (after a cut, say) are not the answer to QUIT.
        io->ClearPendingInput();
        // Written straight to the handler, because SendCommand would wait for an answer that a
        // dead or busy server may never give.
        io->WriteLine("QUIT");
        // Connected is asked again because the write may have shown that the peer is gone.
        if (io->Connected() && io->WaitReadable(10))
            ReadReply();
    } catch (const EIdException&) {
    }
}

void TIdFTP::Disconnect()
{
    // The input is cleared after the close, so that whatever arrived during the goodbye goes too.
    // An exception from here skips that step, which is why Connect clears the input itself after a
    // failure.
    TIdExplicitTLSClient::Disconnect();
    // Nothing of this session may be read as a reply of the next.
    if (TIdIOHandler* io = IOHandler())
        io->ClearPendingInput();
}

void TIdFTP::CommandAnswered(const std::string& line)
{
    // The line is the command as sent, and LastReply must still hold its answer, since the code
    // decides what is noted.
    const int code = LastReply().CodeValue();
    if (line.starts_with("REST ")) {
        // A refused restart marker leaves none standing.
        pendingRestart_ = code == 350 ? std::max<std::int64_t>(TextToInt64Def(line.substr(5), 0), 0) : 0;
    } else if (line.starts_with("TYPE ")) {
        // A refused TYPE changes nothing, because the server then keeps the type it had.
        if (code == 200)
            imageOnWire_ = line == "TYPE I";
    } else if (line.starts_with("SIZE ")) {
        // The name is noted even when the size is refused, with -1 for unknown, so an older size
        // cannot pass for this name's. "SIZE a.bin" answered "213 1024" notes "a.bin" and 1024.
        sizeName_ = line.substr(5);
        sizeValue_ = code == 213 ? TextToInt64Def(FirstReplyLine(LastReply()), -1) : -1;
    } else if (MayChangeNames(line)) {
        // Done whatever the reply code, as a STOR that failed halfway may still have cut or
        // changed the file.
        ForgetNotedSize();
    }
}

bool TIdFTP::MayChangeNames(std::string_view command)
{
    // A folder change moves what a relative name points at; the others change the files themselves,
    // under whatever name they reach them.
    static constexpr std::string_view words[] = {"CWD",  "XCWD", "CDUP", "XCUP", "DELE", "RNFR",
                                                 "RNTO", "RMD",  "XRMD", "STOR", "STOU", "APPE"};
    // A command without an argument is taken whole, since substr accepts npos as a length: "cdup"
    // becomes "CDUP", and "dele x" becomes "DELE".
    const std::string word = UpperCaseAscii(command.substr(0, command.find(' ')));
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

void TIdFTP::ForgetNotedSize()
{
    sizeName_.clear();
    sizeValue_ = -1;
}

void TIdFTP::NotifyBannerBeforeLogin(const std::string& msg)
{
    // An empty std::function throws std::bad_function_call when called, so each event is tested
    // first. Connect fires this one inside its try block, so an exception from the handler ends
    // the session.
    if (OnBannerBeforeLogin)
        OnBannerBeforeLogin(this, msg);
}

void TIdFTP::NotifyBannerAfterLogin(const std::string& msg)
{
    if (OnBannerAfterLogin)
        OnBannerAfterLogin(this, msg);
}

void TIdFTP::NotifyAfterClientLogin()
{
    if (OnAfterClientLogin)
        OnAfterClientLogin(this);
}

// --- feature look-ups ---

bool TIdFTP::HasFeature(std::string_view name) const
{
    for (const auto& line : serverFeatures_) {
        // FEAT replies indent their lines with a blank, which would otherwise make the first word
        // empty. Only the line is upper-cased, so name must be given in capitals.
        const std::string trimmed = TrimTextLeft(line.Text);
        if (UpperCaseAscii(FirstWord(trimmed)) == name)
            return true;
    }
    return false;
}

const std::string* TIdFTP::FindFeatureLine(std::string_view name) const
{
    // The pointer returned points into serverFeatures_ and holds only until that list is changed.
    for (const auto& line : serverFeatures_)
        if (UpperCaseAscii(FirstWord(line.Text)) == name)
            return &line.Text;
    return nullptr;
}

void TIdFTP::ExtractFeatureItems(std::string_view name, TStringList& items) const
{
    items.Clear();
    const std::string* line = FindFeatureLine(name);
    if (!line)
        return;
    // "MLST Type*;Size*;" splits into "Type*", "Size*" and an empty piece after the last
    // semicolon, which the loop drops. Marks such as the asterisk stay in the items.
    TStringList pieces;
    SplitAtSemicolons(TrimText(AfterFirstWord(*line)), pieces);
    for (const auto& piece : pieces) {
        std::string item = TrimText(piece.Text);
        if (!item.empty())
            items.Add(std::move(item));
    }
}

bool TIdFTP::SupportsSiteZone()
{
    // The greeting is tried first, so these servers are asked for their zone even when FEAT does
    // not list it.
    if (IsZoneServerGreeting())
        return true;
    const std::string* line = FindFeatureLine("SITE");
    if (!line)
        return false;
    TStringList pieces;
    SplitAtSemicolons(AfterFirstWord(*line), pieces);
    for (const auto& piece : pieces)
        if (UpperCaseAscii(piece.Text) == "ZONE")
            return true;
    return false;
}

bool TIdFTP::IsZoneServerGreeting()
{
    return IsServUGreeting() || IsBPFTPGreeting() || IsTitanGreeting();
}

bool TIdFTP::IsServUGreeting()
{
    // The blank at the end of the prefix keeps a longer word that begins the same way from
    // matching. The comparison is case-sensitive.
    return FirstTextLine(ServerGreeting()).starts_with("Serv-U ");
}

bool TIdFTP::IsBPFTPGreeting()
{
    return FirstTextLine(ServerGreeting()).starts_with("BPFTP Server ");
}

bool TIdFTP::IsTitanGreeting()
{
    const std::string line = FirstTextLine(ServerGreeting());
    return line.starts_with("TitanFTP server ") || line.starts_with("Titan FTP Server ");
}

// --- commands ---

void TIdFTP::SetTransferType(TIdFTPTransferType value)
{
    if (value == transferType_ || DataChannel())
        return;
    // Stored before it is sent, and when not connected only stored. What the server really
    // accepted is kept apart, in imageOnWire_.
    transferType_ = value;
    if (IsConnected())
        SendTransferType();
}

std::string TIdFTP::TransferTypeCommand() const
{
    return transferType_ == ftASCII ? "TYPE A" : "TYPE I";
}

void TIdFTP::SendTransferType()
{
    SendCommand(TransferTypeCommand(), {200});
}

void TIdFTP::MakeRemoteDir(const std::string& dirName)
{
    SendCommand("MKD " + dirName, {257});
}

void TIdFTP::QueryCurrentDir(std::string& dirName)
{
    SendCommand("PWD", {257});
    // A 257 without a properly quoted path is no error here; dirName just ends up empty.
    dirName = ExtractQuotedPath(FirstTextLine(LastReply()));
}

void TIdFTP::RemoveRemoteDir(const std::string& dirName)
{
    SendCommand("RMD " + dirName, {250});
}

void TIdFTP::DeleteRemoteFile(const std::string& fileName)
{
    SendCommand("DELE " + fileName, {250});
}

void TIdFTP::ChangeRemoteDir(const std::string& dirName)
{
    // RFC 959 gives 250 for CWD, but 200 is taken as success too.
    SendCommand("CWD " + dirName, {200, 250});
}

void TIdFTP::RenameRemotePath(const std::string& oldName, const std::string& newName)
{
    // Both names are checked before anything is sent. A bad new name found only after RNFR would
    // leave the server waiting for an RNTO.
    CheckCommandText(oldName);
    CheckCommandText(newName);
    SendCommand("RNFR " + oldName, {350});
    SendCommand("RNTO " + newName, {250});
}

std::int16_t TIdFTP::SendRawCommand(const std::string& line)
{
    return static_cast<std::int16_t>(SendCommandExpecting(line, -1));
}

void TIdFTP::SetTransferMode(std::uint8_t mode)
{
    char letter;
    if (mode == dmStream) {
        letter = 'S';
    } else if (mode == dmDeflate) {
        // A deflate request that cannot be met is dropped without an error, so a caller learns the
        // outcome from TransferMode().
        if (!compressor_)
            return;
        bool announced = false;
        // The whole trimmed line must read "MODE Z"; a line with anything after the Z does not
        // count.
        for (const auto& line : serverFeatures_)
            if (TrimText(line.Text) == "MODE Z")
                announced = true;
        if (!announced)
            return;
        letter = 'Z';
    } else {
        return;
    }
    // The mode held changes only when the server agrees, since both ends must read the data
    // connection the same way.
    if (SendCommandExpecting(std::string("MODE ") + letter, -1) == 200)
        transferMode_ = static_cast<TIdFTPTransferMode>(mode);
}

// --- free routines ---

std::string ExtractQuotedPath(std::string_view line)
{
    const std::size_t open = line.find('"');
    if (open == std::string_view::npos)
        return {};
    std::string path;
    // For "/a""b" followed by more text, the doubled quote adds one quote and skips its twin, then
    // the quote after b ends the path as /a"b. The rest of the line is ignored.
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        if (line[i] != '"') {
            path += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
            path += '"';
            ++i;
        } else {
            return path;
        }
    }
    // Reached only when the closing quote is missing; the part read so far is dropped rather than
    // passed on as a path.
    return {};
}

void SplitAtSemicolons(std::string_view text, TStringList& items)
{
    // The text must not point into items, because clearing the list would destroy it before it is
    // read.
    items.Clear();
    for (;;) {
        const std::size_t semi = text.find(';');
        // At the last piece semi is npos, and substr then takes all that is left. "a;b;" gives
        // "a", "b" and an empty item.
        items.Add(std::string(text.substr(0, semi)));
        if (semi == std::string_view::npos)
            return;
        text.remove_prefix(semi + 1);
    }
}

TDateTime ZoneOffsetToDateTime(std::string_view minutes)
{
    // Decimal only: the general integer reading would also take hexadecimal.
    const std::string text = TrimText(minutes);
    const std::size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // Refuses an empty text, a sign alone and anything but digits after the sign, so "+", "0x3C"
    // and "1 20" all raise.
    if (text.size() == sign || !std::all_of(text.begin() + sign, text.end(), IsDigitChar))
        throw EConvertError("'" + std::string(minutes) + "' is not a valid integer value");
    const std::int64_t n = TextToInt(text);
    const std::int64_t a = n < 0 ? -n : n;
    // 1439 minutes become 23:59, the largest span that fits; 1440 would ask for hour 24, which is
    // no time of day.
    const TDateTime span = MakeTime(int(a / 60), int(a % 60), 0, 0);
    return n > 0 ? -span : span;
}

} // namespace vekftp
