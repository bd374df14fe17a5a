// The engine interface: one engine object per FTP connection, driven by the host through these
// methods. The slot order is the contract; hosts call by position.
//
// After the three counted methods every method is a plain call: it returns its result directly and
// a failure a synchronous method does not catch reaches the caller as a vekftp::Exception. Text
// crosses as BSTR (see WideString.h for ownership), Booleans are one byte, numbers 32-bit unless
// stated, objects plain pointers owned by the engine unless stated. Methods named Start... run
// their work on a worker thread and return at once; the result arrives through the success or
// failure handler.
#pragma once

#include <cstdint>
#include <string_view>

#include "vekftp/ComTypes.h"
#include "vekftp/Handlers.h"
#include "vekftp/ObjectTypes.h"
#include "vekftp/WideString.h"

namespace vekftp {

// Declared by name only, since just a pointer to it is passed here; a host that implements the
// callbacks includes IFtpFormInt.h.
class IFtpFormInt;

// Interface values of the FTP proxy type.
inline constexpr std::int32_t ProxyTypeNone = 1;
// Proxy types run from 1 to 8, SOCKS authentication from 10 and SOCKS versions from 20. The ranges
// do not overlap and none holds 0, so "no proxy" is 1, not a zeroed field.
inline constexpr std::int32_t ProxyTypeUserSite = 2;
inline constexpr std::int32_t ProxyTypeOpen = 3;
inline constexpr std::int32_t ProxyTypeUserPass = 4;
inline constexpr std::int32_t ProxyTypeTransparent = 5;
inline constexpr std::int32_t ProxyTypeUserHostFireWallID = 6;
inline constexpr std::int32_t ProxyTypeHttpProxyWithFtp = 7;
inline constexpr std::int32_t ProxyTypeCustomProxy = 8;
// Interface values of the SOCKS version and authentication.
inline constexpr std::int32_t SocksVersionNone = 20;
inline constexpr std::int32_t SocksVersion4 = 21;
inline constexpr std::int32_t SocksVersion4A = 22;
inline constexpr std::int32_t SocksVersion5 = 23;
inline constexpr std::int32_t SocksAuthNone = 10;
inline constexpr std::int32_t SocksAuthUsernamePassword = 11;
// Transfer types.
inline constexpr std::int32_t TransferTypeASCII = 0;
// Not interchangeable with the result of IFtpFormInt::GetFileTransferType, where 1 means ASCII and
// anything else image type; here 1 is binary and 0 is ASCII.
inline constexpr std::int32_t TransferTypeBinary = 1;

// Result codes passed to the success and failure handlers.
enum : std::int32_t {
    // A code names the operation, not its outcome: the same value can reach either handler, and
    // which handler is called tells success from failure. The values are written out because hosts
    // compare the numbers, and 125 is not assigned.
    rcConnect = 110,
    rcDisconnect = 111,
    rcReadCurrentDir = 112,
    rcChangeDir = 113,
    rcMakeDir = 114,
    rcRemoveDir = 115,
    rcDeleteFile = 116,
    rcRename = 117,
    rcDownload = 118,
    rcAbort = 119,
    rcUpload = 120,
    rcListDir = 121,
    rcSendCommand = 122,
    rcCheckResume = 123,
    rcSiteToSite = 124,
    rcRenameByCommands = 126,
    rcChmod = 127,
    rcDeleteTree = 128,
    rcSearch = 129,
    rcTreeReport = 130,
    rcCheckQueue = 131,
    rcProcessQueueItem = 132,
    rcLoginFailed = 133,
};

// While the log is active, a failure report comes right after a status text of the log that
// starts with this and goes on with the failure's cause in words.
inline constexpr std::string_view FailureStatusPrefix = "Failed: ";

// A folder walk's entry that failed on its own is told through ShowStatus: this text followed by
// the reason (each "%" doubled), with the entry's remote path as the argument (a folder's path
// ends in "/").
inline constexpr std::string_view WalkFailedStatus = "Failed...%s: ";

// Slots 0 to 2 are the counted methods, so IsResumeSupported is slot 3 and DisconnectNow slot 119.
// Inserting, removing or reordering a method shifts the ones after it, and a host built earlier
// would then call the wrong method without any error. Overloads are avoided by distinct names, so
// each name stands for one slot.
class IVekFTPBase : public IUnknown {
public:
    // Answers on the calling thread; StartCheckResume is the worker form, whose answer goes to the
    // SetOnResumeSupport handler.
    virtual bool IsResumeSupported() = 0;
    // The calling thread waits for the answer and can get an exception; StartReadCurrentDir
    // delivers the folder through the SetOnCurrentDir handler instead.
    virtual BSTR ReadCurrentDir() = 0;
    virtual void SetTransferType(std::int32_t Value) = 0;
    virtual BSTR GetHost() = 0;
    virtual void SetHost(BSTR Value) = 0;
    virtual std::int32_t GetPort() = 0;
    virtual void SetPort(std::int32_t Value) = 0;
    virtual BSTR GetUsername() = 0;
    virtual void SetUsername(BSTR Value) = 0;
    virtual BSTR GetPassword() = 0;
    virtual void SetPassword(BSTR Value) = 0;
    virtual std::int32_t GetTimeout() = 0;
    virtual void SetTimeout(std::int32_t Value) = 0;
    virtual bool GetPassive() = 0;
    virtual void SetPassive(bool Value) = 0;
    virtual bool IsIdle() = 0;
    virtual bool StopWorker() = 0;
    virtual std::int32_t GetSendBufferSize() = 0;
    virtual void SetSendBufferSize(std::int32_t Value) = 0;
    virtual std::int32_t GetRecvBufferSize() = 0;
    virtual void SetRecvBufferSize(std::int32_t Value) = 0;
    virtual std::int32_t GetProxyType() = 0;
    virtual void SetProxyType(std::int32_t Value) = 0;
    virtual BSTR GetProxyHost() = 0;
    virtual void SetProxyHost(BSTR Value) = 0;
    virtual BSTR GetProxyUsername() = 0;
    virtual void SetProxyUsername(BSTR Value) = 0;
    virtual BSTR GetProxyPassword() = 0;
    virtual void SetProxyPassword(BSTR Value) = 0;
    virtual std::int32_t GetProxyPort() = 0;
    virtual void SetProxyPort(std::int32_t Value) = 0;
    virtual BSTR GetClientName() = 0;
    virtual void SetClientName(BSTR Value) = 0;
    virtual BSTR GetClientVersion() = 0;
    virtual void SetClientVersion(BSTR Value) = 0;
    virtual BSTR GetPlatformDescription() = 0;
    virtual void SetPlatformDescription(BSTR Value) = 0;
    // Handlers are passed by value as two words, code and object. The object is neither counted
    // nor examined, so it must outlive its use as a handler; a reference with null code switches
    // the event off.
    virtual void SetOnFailed(TFtpCodeEvent Handler) = 0;
    virtual void SetOnSucceeded(TFtpCodeEvent Handler) = 0;
    virtual bool IsConnected() = 0;
    virtual void StartConnect() = 0;
    // The sender passed to the connect and disconnect handlers is null, so a host with several
    // engines must tell them apart by the handler's object word.
    virtual void SetOnBeforeConnect(TNotifyEvent Handler) = 0;
    virtual void SetOnAfterConnect(TNotifyEvent Handler) = 0;
    virtual void StartDisconnect() = 0;
    virtual void SetOnBeforeDisconnect(TNotifyEvent Handler) = 0;
    virtual void SetOnAfterDisconnect(TNotifyEvent Handler) = 0;
    virtual void StartReadCurrentDir() = 0;
    virtual void SetOnCurrentDir(TFtpPathEvent Handler) = 0;
    virtual void StartChangeDir(BSTR Dir) = 0;
    virtual void SetOnDirChanged(TFtpPathEvent Handler) = 0;
    virtual void StartMakeDir(BSTR Dir, BSTR NewDir) = 0;
    virtual void SetOnDirMade(TFtpPathEvent Handler) = 0;
    virtual void StartRemoveDir(BSTR Dir) = 0;
    virtual void SetOnDirRemoved(TFtpPathEvent Handler) = 0;
    virtual void StartDeleteFile(BSTR Name) = 0;
    virtual void SetOnFileDeleted(TFtpPathEvent Handler) = 0;
    virtual void StartRename(BSTR OldName, BSTR NewName) = 0;
    virtual void SetOnNameChanged(TFtpPathPairEvent Handler) = 0;
    // Transfers name their source first: remote then local here, local then remote in StartUpload.
    // Both are plain BSTR, so swapped arguments still compile.
    virtual void StartDownload(BSTR Remote, BSTR Local, bool CanOverwrite) = 0;
    virtual void SetOnBeforeDownload(TFtpPathPairEvent Handler) = 0;
    virtual void SetOnAfterDownload(TFtpPathPairEvent Handler) = 0;
    virtual void Abort() = 0;
    virtual void StartUpload(BSTR Local, BSTR Remote, bool Append) = 0;
    virtual void SetOnBeforeUpload(TFtpPathPairEvent Handler) = 0;
    virtual void SetOnAfterUpload(TFtpPathPairEvent Handler) = 0;
    virtual void SkipUpload() = 0;
    virtual void CancelTransfer() = 0;
    virtual void StartListDir() = 0;
    // The handler receives ownership of the item list and must delete it, unlike the path events,
    // whose strings stay with the engine.
    virtual void SetOnDirListed(TFtpDirListedEvent Handler) = 0;
    // The count is the running total, not the size of the last block: two blocks of 1000 bytes
    // report 1000 and then 2000.
    virtual void SetOnWork(TWorkEvent Handler) = 0;
    // A maximum of 0 means the total is unknown, so a host must check it before dividing to get a
    // percentage.
    virtual void SetOnWorkBegin(TWorkBeginEvent Handler) = 0;
    virtual void SetOnWorkEnd(TWorkEndEvent Handler) = 0;
    virtual void StartSendCommand(BSTR Command) = 0;
    virtual void SetOnBeforeCommand(TFtpPathEvent Handler) = 0;
    virtual void SetOnAfterCommand(TFtpPathEvent Handler) = 0;
    virtual void StartCheckResume() = 0;
    virtual void SetOnResumeSupport(TFtpResumeSupportEvent Handler) = 0;
    // Both log strings are valid during the call only, so a handler that keeps or queues them must
    // copy them.
    virtual void SetOnLogReceived(TLogItemDataEvent Handler) = 0;
    virtual void SetOnLogSent(TLogItemDataEvent Handler) = 0;
    virtual void SetOnLogStatus(TLogItemStatusEvent Handler) = 0;
    virtual std::int32_t GetSocksAuthentication() = 0;
    virtual void SetSocksAuthentication(std::int32_t Value) = 0;
    virtual std::int32_t GetSocksVersion() = 0;
    virtual void SetSocksVersion(std::int32_t Value) = 0;
    virtual BSTR GetSocksHost() = 0;
    virtual void SetSocksHost(BSTR Value) = 0;
    virtual BSTR GetSocksUsername() = 0;
    virtual void SetSocksUsername(BSTR Value) = 0;
    virtual BSTR GetSocksPassword() = 0;
    virtual void SetSocksPassword(BSTR Value) = 0;
    virtual std::int32_t GetSocksPort() = 0;
    virtual void SetSocksPort(std::int32_t Value) = 0;
    // The pointer stays owned by this engine and carries no reference count. Passed as Peer to
    // another engine's StartSiteToSite, it is usable only while this engine lives, so keep a
    // reference to this one until that transfer ends.
    virtual TIdFTP* GetFTPClient() = 0;
    virtual void StartSiteToSite(TIdFTP* Peer, BSTR Source, BSTR Dest) = 0;
    virtual void StartSiteToSiteAlt(TIdFTP* Peer, BSTR Source, BSTR Dest) = 0;
    // The two server-to-server forms have separate handler pairs; a host using both must set all
    // four.
    virtual void SetOnBeforeSiteToSite(TFtpPathPairEvent Handler) = 0;
    virtual void SetOnAfterSiteToSite(TFtpPathPairEvent Handler) = 0;
    virtual void SetOnBeforeSiteToSiteAlt(TFtpPathPairEvent Handler) = 0;
    virtual void SetOnAfterSiteToSiteAlt(TFtpPathPairEvent Handler) = 0;
    virtual void StartRenameByCommands(BSTR OldName, BSTR NewName) = 0;
    // Still the engine's object: the host must not delete it.
    virtual TIdReplyFTP* GetLastReply() = 0;
    virtual void StartChmod(BSTR Name, std::int32_t Mode) = 0;
    // Takes a reference to the new callback interface and releases the old one; null clears it.
    virtual void SetFormInt(IFtpFormInt* FormInt) = 0;
    virtual void SetStop(bool Value) = 0;
    virtual bool GetStop() = 0;
    // Tree operations report through the SetFormInt interface on the worker thread: CountItem gets
    // True for a changed or deleted file and False for a folder. The host's callbacks must
    // therefore cope with being called off its own thread.
    virtual void StartChmodTree(BSTR Dir, std::int32_t Mode) = 0;
    virtual void StartDeleteFileCounted(BSTR Name) = 0;
    virtual void StartDeleteTree(BSTR Dir) = 0;
    // The host's FillCache is called at the start, after the engine empties its cache, and entries
    // come back one by one through AddFoundItem. A folder for which IsDirCached answers True is
    // taken from the cache with no command sent.
    virtual void StartSearch(BSTR Dir, BSTR Mask, bool Recursive, bool UseHostCache) = 0;
    virtual void StartTreeReport(BSTR Dir, BSTR Header, bool Recursive, bool UseHostCache) = 0;
    virtual BSTR GetReportText() = 0;
    virtual void StartCheckQueue() = 0;
    // The queue is the host's own collection, obtained through GetTransferItems and changed in
    // place on the worker thread, so the host must not alter it unguarded meanwhile.
    virtual void StartProcessQueueItem(std::int32_t Index) = 0;
    virtual bool IsClosedGracefully() = 0;
    virtual void StartConnectAndChangeDir(std::int32_t Code, BSTR Dir) = 0;
    virtual bool HasLoginMessage() = 0;
    // Unlike StartDisconnect this runs on the calling thread, so a failure it does not catch
    // reaches the caller as an exception.
    virtual void DisconnectNow() = 0;

protected:
    // Protected and not virtual: it takes no slot, and deleting through this interface does not
    // compile, which leaves Release as the way to let go.
    ~IVekFTPBase() = default;
};

// Slots after the three counted ones.
inline constexpr int IVekFTPBaseMethodCount = 117;

} // namespace vekftp
