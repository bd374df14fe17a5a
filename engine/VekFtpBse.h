// The engine object: one FTP connection driven by the host through IVekFTPBase. Quick methods run
// on the caller's thread; every other operation runs on its own worker thread and reports its
// result code through the host's success or failure handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "client/IdFTP.h"

#include "engine/MoxThread.h"
#include "engine/UCatch.h"
#include "engine/UFormInt.h"
#include "engine/UTransItems.h"
#include "platform/com/ComServer.h"
#include "platform/net/IdCancelSource.h"
#include "platform/net/IdIOHandler.h"
#include "platform/net/IdLogEvent.h"
#include "platform/net/IdSocks.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/FileStreams.h"
#include "platform/rtl/FormatSettings.h"
#include "vekftp/IFtpFormInt.h"
#include "vekftp/IVekFTPBase.h"

namespace vekftp {

// Starting an operation while another one runs would overwrite its arguments and put two threads
// on one control connection, so it is refused and nothing changes.
class EVekFTPBusy : public Exception {
public:
    EVekFTPBusy() : Exception("An operation is already running.") {}
};

// Deeper than any real tree: a server that presents a link cycle as folders ends a walk here.
inline constexpr std::size_t MaxWalkDepth = 128;

class EVekFTPTreeTooDeep : public Exception {
public:
    explicit EVekFTPTreeTooDeep(const std::string& dir) : Exception("Folder tree too deep: " + dir) {}
};

// An operation this engine build does not run.
class EVekFTPNotAvailable : public Exception {
public:
    EVekFTPNotAvailable() : Exception("Operation not available.") {}
};

// The arguments of the current background operation; each starter writes the fields its worker reads.
struct TMoxThreadParams {
    std::int32_t IntParam = 0;
    std::string Str1;
    std::string Str2;
    bool Flag1 = false;
    bool Flag2 = false;
    TIdFTP* Peer = nullptr; // not owned
    // The host's callbacks as they were when the operation started, held until the next one, so
    // a SetFormInt meanwhile neither races with the worker nor frees what it calls.
    TFormInt FormInt;
};

// The local file of a running upload. The worker reads it while SkipUpload may move it from the
// host's thread, so every access is serialised.
class TUploadStream : public TStream {
public:
    explicit TUploadStream(const std::string& fileName);

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    std::int64_t Size() override;

private:
    std::mutex lock_;
    TFileStream file_;
};

class TVekFTPBase final : public IVekFTPBase {
public:
    TVekFTPBase();

    // Builds and wires the owned objects; called once right after construction.
    void Initialize();

    // --- IUnknown ---
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    // --- IVekFTPBase, in slot order ---
    bool IsResumeSupported() override;
    BSTR ReadCurrentDir() override;
    void SetTransferType(std::int32_t Value) override;
    BSTR GetHost() override;
    void SetHost(BSTR Value) override;
    std::int32_t GetPort() override;
    void SetPort(std::int32_t Value) override;
    BSTR GetUsername() override;
    void SetUsername(BSTR Value) override;
    BSTR GetPassword() override;
    void SetPassword(BSTR Value) override;
    std::int32_t GetTimeout() override;
    void SetTimeout(std::int32_t Value) override;
    bool GetPassive() override;
    void SetPassive(bool Value) override;
    bool IsIdle() override;
    bool StopWorker() override;
    std::int32_t GetSendBufferSize() override;
    void SetSendBufferSize(std::int32_t Value) override;
    std::int32_t GetRecvBufferSize() override;
    void SetRecvBufferSize(std::int32_t Value) override;
    std::int32_t GetProxyType() override;
    void SetProxyType(std::int32_t Value) override;
    BSTR GetProxyHost() override;
    void SetProxyHost(BSTR Value) override;
    BSTR GetProxyUsername() override;
    void SetProxyUsername(BSTR Value) override;
    BSTR GetProxyPassword() override;
    void SetProxyPassword(BSTR Value) override;
    std::int32_t GetProxyPort() override;
    void SetProxyPort(std::int32_t Value) override;
    BSTR GetClientName() override;
    void SetClientName(BSTR Value) override;
    BSTR GetClientVersion() override;
    void SetClientVersion(BSTR Value) override;
    BSTR GetPlatformDescription() override;
    void SetPlatformDescription(BSTR Value) override;
    void SetOnFailed(TFtpCodeEvent Handler) override;
    void SetOnSucceeded(TFtpCodeEvent Handler) override;
    bool IsConnected() override;
    void StartConnect() override;
    void SetOnBeforeConnect(TNotifyEvent Handler) override;
    void SetOnAfterConnect(TNotifyEvent Handler) override;
    void StartDisconnect() override;
    void SetOnBeforeDisconnect(TNotifyEvent Handler) override;
    void SetOnAfterDisconnect(TNotifyEvent Handler) override;
    void StartReadCurrentDir() override;
    void SetOnCurrentDir(TFtpPathEvent Handler) override;
    void StartChangeDir(BSTR Dir) override;
    void SetOnDirChanged(TFtpPathEvent Handler) override;
    void StartMakeDir(BSTR Dir, BSTR NewDir) override;
    void SetOnDirMade(TFtpPathEvent Handler) override;
    void StartRemoveDir(BSTR Dir) override;
    void SetOnDirRemoved(TFtpPathEvent Handler) override;
    void StartDeleteFile(BSTR Name) override;
    void SetOnFileDeleted(TFtpPathEvent Handler) override;
    void StartRename(BSTR OldName, BSTR NewName) override;
    void SetOnNameChanged(TFtpPathPairEvent Handler) override;
    void StartDownload(BSTR Remote, BSTR Local, bool CanOverwrite) override;
    void SetOnBeforeDownload(TFtpPathPairEvent Handler) override;
    void SetOnAfterDownload(TFtpPathPairEvent Handler) override;
    void Abort() override;
    void StartUpload(BSTR Local, BSTR Remote, bool Append) override;
    void SetOnBeforeUpload(TFtpPathPairEvent Handler) override;
    void SetOnAfterUpload(TFtpPathPairEvent Handler) override;
    void SkipUpload() override;
    void CancelTransfer() override;
    void StartListDir() override;
    void SetOnDirListed(TFtpDirListedEvent Handler) override;
    void SetOnWork(TWorkEvent Handler) override;
    void SetOnWorkBegin(TWorkBeginEvent Handler) override;
    void SetOnWorkEnd(TWorkEndEvent Handler) override;
    void StartSendCommand(BSTR Command) override;
    void SetOnBeforeCommand(TFtpPathEvent Handler) override;
    void SetOnAfterCommand(TFtpPathEvent Handler) override;
    void StartCheckResume() override;
    void SetOnResumeSupport(TFtpResumeSupportEvent Handler) override;
    void SetOnLogReceived(TLogItemDataEvent Handler) override;
    void SetOnLogSent(TLogItemDataEvent Handler) override;
    void SetOnLogStatus(TLogItemStatusEvent Handler) override;
    std::int32_t GetSocksAuthentication() override;
    void SetSocksAuthentication(std::int32_t Value) override;
    std::int32_t GetSocksVersion() override;
    void SetSocksVersion(std::int32_t Value) override;
    BSTR GetSocksHost() override;
    void SetSocksHost(BSTR Value) override;
    BSTR GetSocksUsername() override;
    void SetSocksUsername(BSTR Value) override;
    BSTR GetSocksPassword() override;
    void SetSocksPassword(BSTR Value) override;
    std::int32_t GetSocksPort() override;
    void SetSocksPort(std::int32_t Value) override;
    TIdFTP* GetFTPClient() override;
    void StartSiteToSite(TIdFTP* Peer, BSTR Source, BSTR Dest) override;
    void StartSiteToSiteAlt(TIdFTP* Peer, BSTR Source, BSTR Dest) override;
    void SetOnBeforeSiteToSite(TFtpPathPairEvent Handler) override;
    void SetOnAfterSiteToSite(TFtpPathPairEvent Handler) override;
    void SetOnBeforeSiteToSiteAlt(TFtpPathPairEvent Handler) override;
    void SetOnAfterSiteToSiteAlt(TFtpPathPairEvent Handler) override;
    void StartRenameByCommands(BSTR OldName, BSTR NewName) override;
    TIdReplyFTP* GetLastReply() override;
    void StartChmod(BSTR Name, std::int32_t Mode) override;
    void SetFormInt(IFtpFormInt* FormInt) override;
    void SetStop(bool Value) override;
    bool GetStop() override;
    void StartChmodTree(BSTR Dir, std::int32_t Mode) override;
    void StartDeleteFileCounted(BSTR Name) override;
    void StartDeleteTree(BSTR Dir) override;
    void StartSearch(BSTR Dir, BSTR Mask, bool Recursive, bool UseHostCache) override;
    void StartTreeReport(BSTR Dir, BSTR Header, bool Recursive, bool UseHostCache) override;
    BSTR GetReportText() override;
    void StartCheckQueue() override;
    void StartProcessQueueItem(std::int32_t Index) override;
    bool IsClosedGracefully() override;
    void StartConnectAndChangeDir(std::int32_t Code, BSTR Dir) override;
    bool HasLoginMessage() override;
    void DisconnectNow() override;

    // The size of a local regular file; raises EFOpenError for anything else or what cannot be
    // looked at, so an upload never takes a folder or device for an empty file.
    static std::int64_t LocalFileSize(const std::string& fileName);

private:
    // Destroy: frees what Initialize made; runs on the last Release.
    ~TVekFTPBase();

    // Progress handlers of the FTP client.
    void ClientWorkBegin(TIdComponent* ASender, TWorkMode AWorkMode, std::int64_t AWorkCountMax);
    void ClientWork(TIdComponent* ASender, TWorkMode AWorkMode, std::int64_t AWorkCount);
    void ClientWorkEnd(TIdComponent* ASender, TWorkMode AWorkMode);

    // The starter steps: busy flag on (refused while busy), cancel request taken back when asked, the
    // arguments copied by prepare, a worker running Routine. A failure before the worker runs
    // leaves the engine idle and reaches the caller.
    template<auto Routine, typename Prepare> void StartOperation(bool clearCancel, Prepare&& prepare);

    // The worker frame: work inside one guard; any exception becomes the failure report with the
    // code failCode holds at that moment; the busy flag is cleared last on every path.
    template<typename Work> void Guarded(const std::int32_t& failCode, Work&& work);
    void ReportSucceeded(std::int32_t code);
    void ReportFailed(std::int32_t code) noexcept;
    // The cause of the exception being handled, in words for the user: the refusing reply as
    // "CODE text", a local or network failure as the system names it, a time-out with its length.
    // Never a positive reply posing as the cause. Inside a catch handler only.
    std::string FailureReason() const;
    // The reason of the exception being handled goes to the host as a status text of the protocol
    // log, FailureStatusPrefix + reason, right before the failure report, which carries the code
    // only. Inside a catch handler only.
    void ReportFailureReason() noexcept;
    // A transfer that we cut short is never a success.
    void CheckNotCancelled() const;
    // The host asked the running operation to end: a stop or a cancel request.
    bool UserCancelled() const;
    // SITE CHMOD Mode Name; a reply other than 2xx raises.
    void SendChmod(const std::string& Name, const std::string& Mode);
    // The upload stream leaves the engine; freed outside the lock.
    void ReleaseUploadStream() noexcept;
    // RETR Remote into Local, replacing it: an existing local file is kept until its replacement
    // has arrived complete, and is left as it was when the transfer fails or is cut short.
    void DownloadReplacing(const std::string& Remote, const std::string& Local, TLinkRule Links);

    // Worker routines.
    void RunConnect(void* Sender);
    void RunDisconnect(void* Sender);
    void RunConnectAndChangeDir(void* Sender);
    void RunReadCurrentDir(void* Sender);
    void RunChangeDir(void* Sender);
    void RunMakeDir(void* Sender);
    void RunRemoveDir(void* Sender);
    void RunDeleteFile(void* Sender);
    void RunRename(void* Sender);
    void RunDownload(void* Sender);
    void RunUpload(void* Sender);
    void RunListDir(void* Sender);
    void RunSendCommand(void* Sender);
    void RunCheckResume(void* Sender);
    void RunSiteToSite(void* Sender);
    void RunRenameByCommands(void* Sender);
    void RunChmod(void* Sender);

    void StartSiteToSiteWith(TIdFTP* Peer, BSTR Source, BSTR Dest);
    // While a server-to-server transfer runs, a cancel also ends the waits of the sending client,
    // which belongs to another engine; its request is taken back when the transfer ends.
    void SharePeerCancel(TIdFTP* Peer);

    // --- tree walks, search, tree report and directory cache ---
    struct TTreeWalk;
    void RunChmodTree(void* Sender);
    void RunDeleteFileCounted(void* Sender);
    void RunDeleteTree(void* Sender);
    void RunSearch(void* Sender);
    void RunTreeReport(void* Sender);
    // Dir is what the walk enters the folder by (the top as given, a sub-folder by its name),
    // Path the walked path: the top as given, then each parent's path and the entry's name.
    void ChmodFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path, const std::string& Mode);
    // A folder that cannot be entered or listed is left as it was, with its own failed line.
    void DeleteFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path);
    void SearchFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path, const std::string& Mask,
                      bool Recursive, bool UseHostCache);
    void ReportFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path, bool Recursive,
                      bool UseHostCache);
    // Enters Dir, checks it was not reached before, runs entered, then lists it into entries. False
    // when any of it failed: the folder has its own failed line and the walk stands where it stood.
    bool OpenTreeFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path, TIdFTPListItems& entries,
                        bool keepPermissions, const std::function<void()>& entered);
    // The first half of a search or report visit: the folder's entries into entries, from the
    // cache or the server; true when the server's folder was entered, so the walk leaves it.
    bool VisitFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path, bool UseHostCache,
                     TIdFTPListItems& entries);
    void AddReportLine(const std::string& line);
    // The walk order of the changing walks and of the queue's folder download: from the last
    // entry to the first, until a stop request; "." and ".." are skipped wherever they stand. The
    // result is the name of the entry the stop request ended the walk at, empty when it visited
    // every entry.
    using TEntryVisit = std::function<void(const TIdFTPListItem& Entry, const std::string& Name)>;
    std::string WalkFromLast(const TIdFTPListItems& Entries, const TEntryVisit& Visit) const;
    // The search and report order: from the first entry to the last until a stop request; "."
    // and ".." are skipped.
    void WalkFromFirst(const TIdFTPListItems& Entries, const TEntryVisit& Visit) const;
    // The server's answer to PWD where it can be read: empty when the server refused PWD or
    // answered without a quoted path. It serves a walk's cycle check only, never its paths.
    std::string ReadableCurrentDir();
    // The reason of the exception being handled, as a failed item records it; call it inside a
    // handler only.
    std::string CurrentFailureText() const;
    // The queue operations' cache: each folder of Folders (remote folder texts) listed into FCache;
    // a folder that cannot be entered is skipped.
    void CacheRemoteDirs(const TStringList& Folders);
    // An entry of Folder named Name (any entry of Folder when Name is empty), ASCII case ignored
    // and a trailing "/" of the folders not counted.
    bool CacheContains(const std::string& Folder, const std::string& Name) const;

    // --- transfer queue ---
    struct TQueueWalk;
    void RunCheckQueue(void* Sender);
    void RunProcessQueueItem(void* Sender);
    // The local source of an upload item; a file's size and date are recorded when LocalSize is 0.
    bool CheckLocalSource(TTransItem& Item, const std::string& Path, bool IsFolder);
    // The remote source of a download item: a folder that can be entered, a file that its own
    // listing shows (its size and date recorded).
    bool CheckRemoteSource(TTransItem& Item, const std::string& Folder, const std::string& Name, bool IsFolder);
    void MatchUploadsWithCache(TCollection& Items);
    // One file of the item as its fields say; the outcome goes into the item. True when it failed.
    bool TransferItem(TQueueWalk& walk, TTransItem& Item);
    void SendTypeCommand(bool Image);
    // Makes sure the remote folder Target exists, creating its missing parts below the root.
    bool ForceRemoteDir(TQueueWalk& walk, const std::string& Target);
    // Local's entries as the caller opened them, before anything was made for it on the server.
    void UploadFolder(TQueueWalk& walk, std::filesystem::directory_iterator Entries, const std::string& Local,
                      const std::string& Remote, std::uint8_t WalkMode, TStringList& Speeds, TTransItem& Item);
    // A sub-folder of an upload walk: refused when it cannot be read, made when missing, walked;
    // any failure fails it alone with its own line.
    void UploadSubFolder(TQueueWalk& walk, const std::string& Local, const std::string& Remote, const std::string& Name,
                         std::uint8_t WalkMode, TStringList& Speeds, TTransItem& Item);
    // A file of a folder walk is counted, its bytes when it arrived, its speed kept.
    void CountWalkFile(TTransItem& Item, std::int64_t Size, TStringList& Speeds);
    void DownloadFolder(TQueueWalk& walk, const std::string& Local, const std::string& Remote, std::uint8_t WalkMode,
                        TStringList& Speeds, TTransItem& Item);

    // Counted from construction to destruction, so the library stays loaded meanwhile.
    TComObjectCount FObjectCount;
    TComRefCount FRefCount;

    std::unique_ptr<TIdFTP> FFTPClient;
    std::unique_ptr<TIdIOHandlerStack> FIOHandlerStack;
    std::unique_ptr<TIdLogEvent> FLogEvent;
    std::unique_ptr<TIdSocksInfo> FSocksInfo;
    TNotifyEvent FOnBeforeConnect;
    TNotifyEvent FOnAfterConnect;
    TNotifyEvent FOnBeforeDisconnect;
    TNotifyEvent FOnAfterDisconnect;
    TFtpPathEvent FOnCurrentDir;
    TFtpPathEvent FOnDirChanged;
    TFtpPathEvent FOnDirRemoved;
    TFtpPathEvent FOnDirMade;
    TFtpPathEvent FOnFileDeleted;
    TFtpCodeEvent FOnFailed;
    TFtpCodeEvent FOnSucceeded;
    TFtpPathPairEvent FOnNameChanged;
    TFtpPathPairEvent FOnBeforeDownload;
    TFtpPathPairEvent FOnAfterDownload;
    TFtpPathPairEvent FOnBeforeUpload;
    TFtpPathPairEvent FOnAfterUpload;
    TFtpPathEvent FOnBeforeCommand;
    TFtpPathEvent FOnAfterCommand;
    TFtpDirListedEvent FOnDirListed;
    TWorkEvent FOnWork;
    TWorkBeginEvent FOnWorkBegin;
    TWorkEndEvent FOnWorkEnd;
    TFtpResumeSupportEvent FOnResumeSupport;
    TFtpPathPairEvent FOnBeforeSiteToSite;
    TFtpPathPairEvent FOnAfterSiteToSite;
    TFtpPathPairEvent FOnBeforeSiteToSiteAlt;
    TFtpPathPairEvent FOnAfterSiteToSiteAlt;
    std::int64_t FUploadSize = 0;
    std::shared_ptr<TMoxHideThread> FWorker;
    std::atomic<bool> FBusy{false};
    TMoxThreadParams FParams;
    std::mutex FUploadLock; // guards the FUploadStream pointer
    std::unique_ptr<TUploadStream> FUploadStream;
    // The cancel request: shared with every socket of the client, whose waits it ends (see
    // TIdCancelSource); it stands until the operation ends.
    TIdCancelSource FCancelTransfer;
    // The sending client's cancel request during a server-to-server transfer (see SharePeerCancel).
    std::mutex FPeerCancelLock;
    TIdCancelSource* FPeerCancel = nullptr;
    // Set when a skip or an abort cut the running operation's transfer short.
    std::atomic<bool> FTransferCut{false};
    // The running operation moves data over a data connection (download, upload, listing).
    std::atomic<bool> FDataTransfer{false};
    IFtpFormInt* FFormInt = nullptr;
    std::atomic<bool> FStop{false};
    std::unique_ptr<TCatchItems> FCache;
    std::unique_ptr<TStringList> FReport;
    // --- tree walks, search, tree report and directory cache ---
    // The regional settings of the date and size texts the engine writes and reads, from the
    // process's locale when the object is made.
    TFormatSettings FFormatSettings;
    // Guards FReport: the running report adds lines while the host may read the text.
    mutable std::mutex FReportLock;
};

// In the header, so that the workers of every operation file share the one frame.
template<typename Work> void TVekFTPBase::Guarded(const std::int32_t& failCode, Work&& work)
{
    try {
        work();
    } catch (...) {
        ReportFailureReason();
        ReportFailed(failCode);
    }
    // A cancel never outlives its operation: one that came too late changes nothing.
    FCancelTransfer.Reset();
    FBusy.store(false, std::memory_order_release);
}

} // namespace vekftp
