// The FTP client TIdFTP, its exceptions, settings classes and events, and the TLS layer it stands
// on. Its members are declared in blocks, one for each unit that defines them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/IdReplyFTP.h"
#include "platform/net/IdException.h"
#include "platform/net/IdIOHandler.h"
#include "platform/net/IdStream.h"
#include "platform/net/IdTCPConnection.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/FileStreams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/ThreadSafe.h"

namespace vekftp {

class TIdFTPListBase;
class TIdFTPListItems;
class TIdSimpleServer;
class TIdZLibCompressorBase;
using TIdFTPListParseClass = const TIdFTPListBase*;

// --- exceptions ---

class EIdFTPException : public EIdException {
public:
    using EIdException::EIdException;
};
class EIdTLSClientException : public EIdException {
public:
    using EIdException::EIdException;
};

VEKFTP_ID_EXCEPTION(EIdFTPPassiveMustBeTrueWithNATFT, EIdFTPException,
                    "Can not use active transfers with NAT fastracking.")
VEKFTP_ID_EXCEPTION(EIdFTPMustUseExtWithIPv6, EIdFTPException,
                    "UseExtensionDataPort must be true for IPv6 connections.")
VEKFTP_ID_EXCEPTION(EIdFTPMustUseExtWithNATFastTrack, EIdFTPException,
                    "UseExtensionDataPort must be true for NAT fasttracking.")
VEKFTP_ID_EXCEPTION(EIdFTPWrongIOHandler, EIdFTPException, "IOHandler is of wrong type.")
VEKFTP_ID_EXCEPTION(EIdFTPNoDataPortProtectionWOEncryption, EIdFTPException,
                    "Can not set DataPortProtection with unencrypted connections.")
VEKFTP_ID_EXCEPTION(EIdFTPNoDataPortProtectionAfterCCC, EIdFTPException,
                    "Can not set DataPortProtection after CCC issued.")
VEKFTP_ID_EXCEPTION(EIdFTPNoAUTHWOSSL, EIdFTPException, "Can not set AUTH without SSL.")
VEKFTP_ID_EXCEPTION(EIdFTPCanNotSetAUTHCon, EIdFTPException, "Can not set AUTH while connected.")
VEKFTP_ID_EXCEPTION(EIdFTPNoCCCWOEncryption, EIdFTPException, "Can not set CCC without encyption.")
VEKFTP_ID_EXCEPTION(EIdFTPUnknownOTPMethodException, EIdFTPException, "Unknown OTP method")
VEKFTP_ID_EXCEPTION(EIdFTPOnCustomFTPProxyRequired, EIdFTPException, "OnCustomFTPProxy required but not assigned")
VEKFTP_ID_EXCEPTION(EIdFTPServerSentInvalidPort, EIdFTPException, "Server sent invalid port number (%s)")
VEKFTP_ID_EXCEPTION(EIdFTPFileAlreadyExists, EIdFTPException, "Destination file already exists.")
VEKFTP_ID_EXCEPTION(EIdFTPUploadFileNameCanNotBeEmpty, EIdFTPException, "The destination filename can not be empty")
// A download in image type that brought fewer or more bytes than the server announced.
VEKFTP_ID_EXCEPTION(EIdFTPTransferSizeMismatch, EIdFTPException, "The transfer did not bring the announced size.")
// A resumed download that brought more than the rest of the file: the server started over.
VEKFTP_ID_EXCEPTION(EIdFTPRestartIgnored, EIdFTPException,
                    "The server did not continue the transfer where it was asked to.")
VEKFTP_ID_EXCEPTION(EIdFTPListingTooLarge, EIdFTPException, "The listing is larger than 1 GiB.")
VEKFTP_ID_EXCEPTION(EIdFTPSToSNATFastTrack, EIdFTPException,
                    "No Site to Site transfers are permitted with a FTP NAT fastracked connection.")
VEKFTP_ID_EXCEPTION(EIdFTPSToSIPProtoMustBeSame, EIdFTPException, "Transport protocols must be the same.")
VEKFTP_ID_EXCEPTION(EIdFTPSToSTransModesMustBeSame, EIdFTPException, "Transfer modes must be the same.")
VEKFTP_ID_EXCEPTION(EIdFTPSToSNoDataProtection, EIdFTPException, "Can't use dataprotection on site to site transfer.")
VEKFTP_ID_EXCEPTION(EIdTLSClientCanNotSetWhileConnected, EIdTLSClientException,
                    "This value can not be set while the client is connected.")
VEKFTP_ID_EXCEPTION(EIdTLSClientSSLIOHandlerRequred, EIdTLSClientException,
                    "SSL IOHandler is required for this setting")
VEKFTP_ID_EXCEPTION(EIdTLSClientTLSNotAvailable, EIdTLSClientException, "Start SSL negotiation command failed.")

// --- value types ---

enum TIdFtpProxyType : std::uint8_t {
    fpcmNone,
    fpcmUserSite,
    fpcmSite,
    fpcmOpen,
    fpcmUserPass,
    fpcmTransparent,
    fpcmUserHostFireWallID,
    fpcmNovellBorder,
    fpcmHttpProxyWithFtp,
    fpcmCustomProxy,
};

enum TIdFTPTransferType : std::uint8_t { ftASCII = 0, ftBinary = 1 };
enum TIdFTPTransferMode : std::uint8_t { dmStream = 0, dmDeflate = 1 };
enum TIdFTPDataPortSecurity : std::uint8_t { ftpdpsClear = 0, ftpdpsPrivate = 1 };
enum TAuthCmd : std::uint8_t { tAuto, tAuthTLS, tAuthSSL, tAuthTLSC, tAuthTLSP };
enum TIdUseTLS : std::uint8_t { utNoTLSSupport, utUseImplicitTLS, utUseRequireTLS, utUseExplicitTLS };

constexpr int IdPORT_FTP = 21;
constexpr int IdPORT_ftps = 990;
// The most a listing may bring on the wire: far beyond any real folder, short of exhausting memory.
constexpr std::int64_t IdMaxListingBytes = std::int64_t(1) << 30;
// After a stalled transfer, how long the answers to ABOR are waited for (at most the read time-out).
constexpr int IdStalledAbortWaitMs = 3000;

// FTP proxy login settings.
class TIdFtpProxySettings {
public:
    std::string Host;
    std::string UserName;
    std::string Password;
    TIdFtpProxyType ProxyType = fpcmNone;
    int Port = 0;

    void CopyFrom(const TIdFtpProxySettings& source);
};

// What CLNT names: the client's name, version and platform.
class TIdFTPClientIdentifier {
public:
    const std::string& ClientName() const { return clientName_; }
    // Trimmed, then only the text before the first blank is kept.
    void SetClientName(std::string_view value);
    const std::string& ClientVersion() const { return clientVersion_; }
    // Trimmed, then only the text before the first blank is kept.
    void SetClientVersion(std::string_view value);
    const std::string& PlatformDescription() const { return platformDescription_; }
    void SetPlatformDescription(std::string_view value) { platformDescription_ = value; }

    void CopyFrom(const TIdFTPClientIdentifier& source);
    // "name", "name version" or "name version platform"; empty without a name.
    std::string BuildClientText() const;

private:
    std::string clientName_;
    std::string clientVersion_;
    std::string platformDescription_;
};

// The server's offset from GMT, learnt from SITE ZONE.
class TIdFTPTZInfo {
public:
    TDateTime GMTOffset = 0;
    bool GMTOffsetAvailable = false;

    void CopyFrom(const TIdFTPTZInfo& source);
};

class TIdFTP;

using TIdNotifyEvent = std::function<void(TIdComponent* ASender)>;
using TIdOnTLSNegotiationFailure = std::function<void(TIdComponent* ASender, bool& VContinue)>;
using TIdFTPBannerEvent = std::function<void(TIdComponent* ASender, const std::string& AMsg)>;
using TIdNeedAccountEvent = std::function<void(TIdComponent* ASender, std::string& VAcct)>;
using TIdOnDataChannelCreate = std::function<void(TIdComponent* ASender, TIdTCPConnection* ADataChannel)>;
using TIdOnDataChannelDestroy = std::function<void(TIdComponent* ASender, TIdTCPConnection* ADataChannel)>;
using TIdFtpAfterGet = std::function<void(TIdComponent* ASender, TStream* VStream)>;
using TIdFtpBeforeUpload = std::function<void(TIdComponent* ASender, TStream* AStream)>;
using TIdCreateFTPList = std::function<void(TIdComponent* ASender, TIdFTPListItems*& VFTPList)>;

// The TLS-capable client the FTP client stands on. No TLS I/O handler exists here, so UseTLS can
// only be utNoTLSSupport.
class TIdExplicitTLSClient : public TIdTCPClient {
public:
    using TIdTCPClient::TIdTCPClient;

    TIdUseTLS UseTLS() const { return useTLS_; }
    // Connected: EIdTLSClientCanNotSetWhileConnected; anything but utNoTLSSupport:
    // EIdTLSClientSSLIOHandlerRequred.
    virtual void SetUseTLS(TIdUseTLS value);

    // The FEAT lines of the last login, heading and end line removed.
    TStringList& ServerFeatures() { return serverFeatures_; }
    const TStringList& ServerFeatures() const { return serverFeatures_; }

    TIdOnTLSNegotiationFailure OnTLSNotAvailable;

protected:
    // Fires OnTLSNotAvailable; a handler that clears VContinue ends the login: disconnect and
    // EIdTLSClientTLSNotAvailable.
    void TLSNotAvailable();

    TIdUseTLS useTLS_ = utNoTLSSupport;
    int regularProtPort_ = IdPORT_FTP;
    int implicitTLSProtPort_ = IdPORT_ftps;
    TStringList serverFeatures_;
};

class TIdFTP : public TIdExplicitTLSClient {
    // ===== IdFTP.cpp: settings, connect and disconnect, feature look-ups, commands =====
public:
    TIdFTP();
    ~TIdFTP() override;

    // The class the control connection makes its last reply and greeting from.
    static std::unique_ptr<TIdReply> GetReplyType() { return TIdReplyFTP::CreateWithTextTable(); }

    // --- settings ---
    bool AutoLogin() const { return autoLogin_; }
    void SetAutoLogin(bool value) { autoLogin_ = value; }
    const std::string& Username() const { return username_; }
    void SetUsername(const std::string& value) { username_ = value; }
    const std::string& Password() const { return password_; }
    void SetPassword(const std::string& value) { password_ = value; }
    const std::string& Account() const { return account_; }
    void SetAccount(const std::string& value) { account_ = value; }

    TIdFTPClientIdentifier& ClientInfo() { return clientInfo_; }
    void SetClientInfo(const TIdFTPClientIdentifier& value) { clientInfo_.CopyFrom(value); }
    TIdFtpProxySettings& ProxySettings() { return proxySettings_; }
    void SetProxySettings(const TIdFtpProxySettings& value) { proxySettings_.CopyFrom(value); }

    bool Passive() const { return passive_; }
    // False while TryNATFastTrack: EIdFTPPassiveMustBeTrueWithNATFT.
    void SetPassive(bool value);
    bool UseExtensionDataPort() const { return useExtensionDataPort_; }
    // False under IPv6: EIdFTPMustUseExtWithIPv6; False while TryNATFastTrack:
    // EIdFTPMustUseExtWithNATFastTrack.
    void SetUseExtensionDataPort(bool value);
    bool TryNATFastTrack() const { return tryNATFastTrack_; }
    // True also makes Passive and UseExtensionDataPort True.
    void SetTryNATFastTrack(bool value);
    bool UseMLIS() const { return useMLIS_; }
    void SetUseMLIS(bool value) { useMLIS_ = value; }

    int DataPort() const { return dataPort_; }
    void SetDataPort(int value) { dataPort_ = value; }
    int DataPortMin() const { return dataPortMin_; }
    void SetDataPortMin(int value) { dataPortMin_ = value; }
    int DataPortMax() const { return dataPortMax_; }
    void SetDataPortMax(int value) { dataPortMax_ = value; }
    const std::string& ExternalIP() const { return externalIP_; }
    void SetExternalIP(const std::string& value) { externalIP_ = value; }
    int TransferTimeout() const { return transferTimeout_; }
    void SetTransferTimeout(int ms) { transferTimeout_ = ms; }

    TIdFTPTransferType TransferType() const { return transferType_; }
    // Unchanged or during a transfer: nothing. Else stored, and sent (TYPE, [200]) when connected.
    void SetTransferType(TIdFTPTransferType value);

    TIdFTPDataPortSecurity DataPortProtection() const { return dataPortProtection_; }
    // Only the value already held is accepted: the connection is never encrypted.
    void SetDataPortProtection(TIdFTPDataPortSecurity value);
    TAuthCmd AUTHCmd() const { return authCmd_; }
    // Only the value already held is accepted.
    void SetAUTHCmd(TAuthCmd value);
    bool UseCCC() const { return useCCC_; }
    // Always refused: EIdFTPNoCCCWOEncryption.
    void SetUseCCC(bool value);
    void SetUseTLS(TIdUseTLS value) override;

    void SetIPVersion(TIdIPVersion version) override;
    // Stored first; then anything but a socket handler raises EIdFTPWrongIOHandler.
    void SetIOHandler(TIdIOHandler* handler) override;

    TIdZLibCompressorBase* Compressor() const { return compressor_; }
    // A component going away: a removed I/O handler is forgotten; a removed compressor drops back
    // to stream mode.
    void HandleComponentNotice(const void* removed);

    // --- state ---
    TIdFTPTransferMode TransferMode() const { return transferMode_; }
    bool TLSActive() const { return tlsActive_; }
    bool CCCIssued() const { return cccIssued_; }
    bool SSCNActive() const { return sscnActive_; }
    bool ListWithMLSD() const { return listWithMLSD_; }
    bool ExtDataPortActive() const { return extDataPortActive_; }
    bool NATFastTrackActive() const { return natFastTrackActive_; }
    const std::string& SystemDescription() const { return systemDescription_; }
    TIdReplyFTP& LoginReply() { return loginReply_; }
    const TStringList& ServerLanguages() const { return serverLanguages_; }
    TIdFTPTZInfo& ServerTimeZone() { return serverTimeZone_; }
    TIdReplyFTP& LastReplyFTP() { return static_cast<TIdReplyFTP&>(LastReply()); }

    // --- events ---
    TIdNotifyEvent OnAfterClientLogin;
    TIdCreateFTPList OnCreateFTPList;
    TIdNotifyEvent OnBeforeDownload;
    TIdFtpBeforeUpload OnBeforeUpload;
    TIdFtpAfterGet OnAfterGet;
    TIdNotifyEvent OnAfterUpload;
    TIdNeedAccountEvent OnNeedAccount;
    TIdNotifyEvent OnCustomFTPProxy;
    TIdOnDataChannelCreate OnDataChannelCreate;
    TIdOnDataChannelDestroy OnDataChannelDestroy;
    TIdFTPBannerEvent OnBannerBeforeLogin;
    TIdFTPBannerEvent OnBannerAfterLogin;
    TIdNotifyEvent OnRetrievedDir;
    TIdNotifyEvent OnDirParseStart;
    TIdNotifyEvent OnDirParseEnd;

    // --- connect and disconnect ---
    // Greeting [220]; with AutoLogin also Login, EPSV ALL (TryNATFastTrack), SYST and SITE ZONE.
    // Any failure disconnects and passes on.
    void Connect() override;
    // QUIT and close; input left unread goes too, so a later connect starts in step.
    void Disconnect() override;

    // --- feature look-ups over ServerFeatures ---
    bool HasFeature(std::string_view name) const;
    void ExtractFeatureItems(std::string_view name, TStringList& items) const;
    bool SupportsSiteZone();
    bool IsZoneServerGreeting();
    bool IsServUGreeting();
    bool IsBPFTPGreeting();
    bool IsTitanGreeting();

    // --- commands ---
    void SendTransferType();
    void MakeRemoteDir(const std::string& dirName);
    void QueryCurrentDir(std::string& dirName);
    void RemoveRemoteDir(const std::string& dirName);
    void DeleteRemoteFile(const std::string& fileName);
    void ChangeRemoteDir(const std::string& dirName);
    void RenameRemotePath(const std::string& oldName, const std::string& newName);
    // The line as it is, any reply code.
    std::int16_t SendRawCommand(const std::string& line);
    // 0 stream (MODE S); 1 deflate, only with a compressor and a server announcing MODE Z.
    void SetTransferMode(std::uint8_t mode);

protected:
    // QUIT; the reply is read only when it comes within 10 ms.
    void AnnounceDisconnect() override;
    // Notes a REST answered 350, the TYPE the server accepted and a SIZE answered 213, which the
    // next download is checked by; forgets the size on a command that may change what its name means.
    void CommandAnswered(const std::string& line) override;
    static bool MayChangeNames(std::string_view command);
    void ForgetNotedSize();

    void NotifyBannerBeforeLogin(const std::string& msg);
    void NotifyBannerAfterLogin(const std::string& msg);
    void NotifyAfterClientLogin();

private:
    void InitDefaults();
    // The greeting [220], after any number of "120 Service ready in nnn minutes" within the
    // connect time-out.
    void AwaitGreeting();
    // "EPSV ALL" when the server lists EPSV.
    void EnableNATFastTrack();
    void SendSyst();
    void SendSiteZone();
    // "TYPE A" or "TYPE I", for the type held.
    std::string TransferTypeCommand() const;
    // The first FEAT line whose first word, upper-cased, is name.
    const std::string* FindFeatureLine(std::string_view name) const;

    // ===== IdFTPLogin.cpp: the login frame, the proxy schemes, the account, one-time passwords =====
public:
    // The login sequence of the proxy type, then FEAT, CLNT, LANG, the MLSD choice and TYPE.
    void Login();

    // Host, or host:port when the port is not 21.
    std::string BuildSiteAddress() const;
    // The password answering the last reply: a one-time password when it holds a challenge.
    std::string GetLoginPassword();
    std::string PasswordForChallenge(std::string_view challenge) const;
    static bool IsOTPChallenge(std::string_view text);
    static std::string ComputeOTPResponse(std::string_view challenge, std::string_view password);
    bool IsAccountNeeded();
    bool ObtainAccount();
    void RunCustomProxyLogin();

private:
    // The login sequences, one per proxy type.
    void LoginDirect();
    void LoginUserSite();
    void LoginSite();
    void LoginOpen();
    void LoginUserPass();
    void LoginTransparent();
    void LoginUserHostFireWallID();
    void LoginNovellBorder();
    // The account step: ACCT when the last reply asks for an account.
    void AccountStep();
    // USER text [codes]; True when the answer was 331 (a password is wanted).
    bool SendUser(const std::string& text, const std::vector<int>& codes);
    // The proxy's own login, when a proxy user name is set: USER [230, 331], and on 331 the
    // proxy's password [passCodes], then the account step when asked for.
    void LoginToProxy(const std::vector<int>& passCodes, bool accountStep);
    void NegotiateFeatures();

    // ===== IdFTPDataChannel.cpp: the address commands and the data connection =====
public:
    TIdTCPConnection* DataChannel() const { return dataChannel_.get(); }

    // A new I/O handler for the data connection, set up from the control connection's settings and
    // attached to channel; the caller owns it.
    std::unique_ptr<TIdIOHandler> SetUpDataChannel(TIdTCPConnection& channel);
    void SendPret(const std::string& command);
    // The announced address and port of a 227 reply. The address is passed on as sent; the data
    // connection itself always goes to the control connection's peer.
    void RequestPassive(const std::string& command, std::string& address, int& port);
    void SendPasv(std::string& address, int& port);
    void RequestExtendedPassive(std::string& address, int& port);
    void ParseEpsvReply(std::string& address, int& port);
    void SendPort(const std::string& address, int port);
    void SendPortForBinding(const TIdSocketHandle& binding);
    void SendEprt(const std::string& address, int port, TIdIPVersion ipVersion);
    void SendEprtForBinding(const TIdSocketHandle& binding);

private:
    // PRET, then EPSV or PASV as this connection uses: the port the server listens on.
    int RequestPassiveDataPort(const std::string& command);
    void RequestPassiveAddress(std::string& address, int& port);
    // EPRT or PORT for the listener.
    void AnnounceActiveDataChannel();
    void InstallDataChannel(std::unique_ptr<TIdTCPConnection> channel, std::unique_ptr<TIdIOHandler> handler);
    void RaiseIfDropped();
    std::string PassiveDataHost();
    void ConnectPassiveDataChannel(int port);
    void ListenActiveDataChannel();
    void AcceptActiveDataChannel();
    void DisconnectDataChannel();

    // ===== IdFTPTransfer.cpp: the transfer cores, the finish, abort and drop =====
public:
    // ABOR, then the data connection is cut. From another thread while a transfer runs, the
    // transfer's own thread reads the replies; with no transfer running, one reply is read here.
    void Abort();
    // The running transfer's part of Abort, safe from another thread: ABOR and the cut when a
    // transfer runs; False, with nothing sent, when none has begun.
    bool AbortRunningTransfer();
    // Cuts the running transfer's data connection, if any; safe from another thread. A transfer
    // cut this way ends with an error, never as a success.
    void DropDataChannel();
    TIdThreadSafeBoolean& AbortRequested() { return abortRequested_; }

    void UploadOverDataChannel(const std::string& command, TStream& source, bool wholeStream);
    void DownloadOverDataChannel(const std::string& command, TStream& target, bool resume);
    void FinishDataTransfer();

private:
    // Where the running transfer stands, one stage after the other; the finish reads from it what
    // the server still owes, and an abort whether ABOR is due.
    enum class TTransferStage : std::uint8_t {
        // No transfer runs: a drop or an abort finds nothing to cut.
        Idle,
        // Begun, the data connection being set up: the command is not on the wire, so nothing is
        // owed and an abort just stops the transfer.
        NotSent,
        // The command is on the wire and its first reply not read: the server may be waiting for
        // the data connection. From here on an abort writes ABOR after the command.
        Written,
        // A preliminary reply came: the data moves, and the final reply is owed.
        Accepted,
        // The first reply was final: nothing more is owed for the command.
        Refused,
        // The finish took the data connection: a drop or an abort finds nothing left to cut.
        Finishing,
    };
    // How the core ended, for the finish. Apart from the stage, as a failure may end the core at
    // any stage.
    enum class TCoreOutcome : std::uint8_t {
        // The core still runs.
        Running,
        Succeeded,
        // Failed on our side, or its data connection was cut.
        Failed,
        // Failed with a time-out: the server may still think the transfer runs.
        Stalled,
    };

    void WriteTransferCommand(const std::string& command);
    void AwaitPreliminaryReply(const std::vector<int>& codes);
    void BeginTransfer();
    // Under dataChannelLock_, as a drop or an abort from another thread reads the stage.
    void SetTransferStage(TTransferStage stage);
    // A stage from NotSent to Refused; called under dataChannelLock_.
    bool TransferRunning() const;
    void EndTransfer();
    void RunDataTransfer(const std::function<void()>& core);
    // Runs the steps, then disconnects the data connection whatever they met.
    void MoveDataThenDisconnect(const std::function<void()>& steps);
    void ReadFinalReplies(bool failed);
    // ABOR after a time-out; its answers are waited for a short while, and a server that gives
    // none loses the control connection, whose replies could no longer be told apart.
    // acknowledged: the command's preliminary reply was read before the stall.
    void AbortStalledTransfer(bool acknowledged);
    void ReadAbortBranchReplies();
    void DrainLateReplies(int waitMs);
    // ABOR for a command whose data connection never came, then the replies owed for both.
    void AbandonTransferCommand();
    // How long a reply owed after a cut may take to come.
    int OwedReplyWait();
    // A reply the server owes, within OwedReplyWait; a server that does not give it (or a read
    // that fails) costs the control connection, which is closed before the error goes on.
    int AwaitOwedReply(const std::vector<int>& codes);
    // The replies owed for a command abandoned with ABOR before its first reply was read.
    void ReadAbandonReplies();
    void DropControlConnection();
    // A command the server acknowledged and never ended, whose ABOR is answered as if no transfer
    // ran (225) or not understood: the server may still carry the command out later, sending its
    // data over the next data connection and its replies to the next command. The control
    // connection is closed; true when it was.
    bool DropIfCommandLeftOpen(bool acknowledged, bool ended);

    // ===== IdFTPFileTransfer.cpp: streams and files, down and up =====
public:
    void NotifyBeforeDownload();
    void NotifyBeforeUpload(TStream& stream);
    void NotifyAfterDownload(TStream& stream);
    void NotifyAfterUpload();

    bool RestartProbed() const { return restartProbed_; }
    bool RestartSupported() const { return restartSupported_; }
    // REST 1 / REST 0, once per object.
    bool SupportsRestart();
    void DownloadToStream(const std::string& remoteName, TStream& target, bool resume = false);
    // An overwrite downloads into a replacement beside localName that takes its place only once
    // complete; a localName that is there and no regular file raises EFCreateError, nothing sent.
    // A new file is created exclusively, a resume appends to a regular file only, links at
    // localName are taken as links says, and a failure removes the very file this call created.
    void DownloadToFile(const std::string& remoteName, const std::string& localName, bool overwrite = false,
                        bool resume = false, TLinkRule links = TLinkRule::FollowLink);
    void UploadFromStream(TStream& source, const std::string& remoteName, bool append = false);
    void UploadFromFile(const std::string& localName, const std::string& remoteName = "", bool append = false);

private:
    // The byte counts the running download may bring, from the 150 reply's "(N bytes)", the
    // file's SIZE when it was asked for this download, and the restart offset; empty when nothing
    // is known.
    std::vector<std::int64_t> ExpectedDownloadSizes();
    void CheckDownloadSize(std::int64_t received, const std::vector<std::int64_t>& expected);

    // ===== IdFTPSiteToSite.cpp: server-to-server =====
public:
    // The source client's server sends the file straight to this client's server.
    bool TransferFromSite(TIdFTP& source, const std::string& sourceName, const std::string& targetName = "");
    void CheckSiteToSite(TIdFTP& source);
    void PairDataPorts(TIdFTP& source);
    void RunSiteToSiteCommands(TIdFTP& source, const std::string& sourceName, const std::string& targetName);

    // ===== IdFTPListing.cpp: listings =====
public:
    void ListDirectory(TStringList* target, const std::string& spec = "", bool details = true);
    void ListCurrentDirectory();
    void MachineListDirectory(TStringList* target, const std::string& spec = "");
    TIdFTPListItems* ParsedListing() { return GetParsedListing(); }
    TIdFTPListItems* GetParsedListing();
    TStringList& ListingText() { return listingText_; }
    bool LastListingMLSD() const { return lastListingMLSD_; }
    const std::string& ListingFormat() const { return listingFormat_; }
    TIdFTPListParseClass ListingParserClass() const { return listingParserClass_; }

private:
    void DownloadListing(const std::string& command, bool mlsd, TStringList* target);
    void PrepareListingItems();
    void BuildParsedListing(const TStringList& lines);
    void NotifyRetrievedDir();
    void NotifyCreateFTPList(TIdFTPListItems*& list);
    void NotifyDirParseStart();
    void NotifyDirParseEnd();

    // ===== the fields =====
private:
    // --- the session ---
    bool autoLogin_ = true;
    TIdFTPTransferMode transferMode_ = dmStream;
    TIdFTPClientIdentifier clientInfo_;
    bool tlsActive_ = false;
    bool cccIssued_ = false;
    bool listWithMLSD_ = false;
    bool extDataPortActive_ = false;
    bool natFastTrackActive_ = false;
    TIdReplyFTP loginReply_;
    bool passive_ = false;
    TIdFTPDataPortSecurity dataPortProtection_ = ftpdpsClear;
    TAuthCmd authCmd_ = tAuto;
    int dataPort_ = 0;
    int dataPortMin_ = 0;
    int dataPortMax_ = 0;
    std::string externalIP_;
    std::string systemDescription_;
    TIdFTPTransferType transferType_ = ftBinary;
    int transferTimeout_ = 0;
    TIdFtpProxySettings proxySettings_;
    bool useExtensionDataPort_ = false;
    bool tryNATFastTrack_ = false;
    bool useMLIS_ = false;
    TStringList serverLanguages_;
    bool useCCC_ = false;
    bool sscnActive_ = false;
    TIdFTPTZInfo serverTimeZone_;
    TIdZLibCompressorBase* compressor_ = nullptr;
    int zLibCompressionLevel_ = 7;
    int zLibWindowBits_ = 15;
    int zLibMemLevel_ = 8;
    int zLibStratagy_ = 0;
    std::string username_;
    std::string password_;
    std::string account_;

    // --- the data channel and the running transfer ---
    // dataChannelLock_ guards dataChannel_, dataIOHandler_, transferStage_ and abortWritten_
    // against a drop or an abort from another thread. The transfer's own thread alone changes the
    // data channel and the stage, so it reads them freely.
    std::mutex dataChannelLock_;
    std::unique_ptr<TIdTCPConnection> dataChannel_;
    std::unique_ptr<TIdIOHandler> dataIOHandler_;
    TTransferStage transferStage_ = TTransferStage::Idle;
    TCoreOutcome coreOutcome_ = TCoreOutcome::Running;
    // Set by a drop or an abort from another thread, at whatever stage the transfer is in, so kept
    // apart from it: the data connection was cut; ABOR was written for the command (and
    // AbortRequested set with it).
    std::atomic<bool> dataChannelDropped_{false};
    bool abortWritten_ = false;
    TIdThreadSafeBoolean abortRequested_{false};
    // From the exchanges: the preliminary reply's "(N bytes)" (-1: none), the offset of a REST
    // answered 350 and not yet followed by a transfer command, the offset the running transfer
    // started at, the last SIZE answered 213 while nothing has changed what its name means, and
    // that size when the running download is of that name.
    std::int64_t announcedSize_ = -1;
    std::int64_t pendingRestart_ = 0;
    std::int64_t transferRestart_ = 0;
    std::string sizeName_;
    std::int64_t sizeValue_ = -1;
    std::int64_t transferSize_ = -1;
    // The last TYPE the server accepted was TYPE I (ASCII is its default until then).
    bool imageOnWire_ = false;
    bool restartProbed_ = false;
    bool restartSupported_ = false;

    // --- the last listing ---
    TStringList listingText_;
    std::unique_ptr<TIdFTPListItems> parsedListing_;
    std::string listingFormat_;
    TIdFTPListParseClass listingParserClass_ = nullptr;
    bool lastListingMLSD_ = false;
};

// The path between the first double quote and the next single one; a doubled quote inside stands
// for one quote. Empty without a closing quote.
std::string ExtractQuotedPath(std::string_view line);
// Each ";"-separated piece, untrimmed; an empty text gives one empty item.
void SplitAtSemicolons(std::string_view text, TStringList& items);
// The SITE ZONE offset in minutes as a time span, negated: 120 gives minus two hours, -90 plus
// one and a half. EConvertError for no integer, or for 1440 minutes or more.
TDateTime ZoneOffsetToDateTime(std::string_view minutes);

} // namespace vekftp
