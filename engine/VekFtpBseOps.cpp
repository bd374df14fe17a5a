// The engine's background operations: the starters that run on the caller's thread, and the
// worker routines, each inside the one guard that turns any exception into the failure report.
#include "engine/VekFtpBse.h"

#include <cstring>
#include <utility>

#include "listing/IdFTPList.h"
#include "listing/IdFTPListParseBase.h"
#include "platform/net/IdException.h"
#include "platform/rtl/TextRoutines.h"
#include "platform/text/WideText.h"

namespace vekftp {

namespace {

// The events receive wide copies that the engine owns and frees when the handler returns.
void FirePath(const TFtpPathEvent& handler, const std::string& path)
{
    // The check comes before the conversion, so without a listener no wide copy is made and the
    // operation simply goes on.
    if (!handler.Assigned())
        return;
    TBStr text(path);
    handler(text.Get());
}

void FirePair(const TFtpPathPairEvent& handler, const std::string& path1, const std::string& path2)
{
    if (!handler.Assigned())
        return;
    // Both copies are locals of this call, so they stay valid until the handler returns; a handler
    // that wants to keep a path has to copy it.
    TBStr text1(path1);
    TBStr text2(path2);
    handler(text1.Get(), text2.Get());
}

// A transfer cut short by the host ends here when the client did not notice.
class EVekFTPTransferCut : public Exception {
public:
    // Raised by CheckNotCancelled, so a cut transfer takes the same way through the guard as any
    // other failure.
    EVekFTPTransferCut() : Exception("Transfer cancelled.") {}
};

} // namespace

// --- the operation model ---

template<auto Routine, typename Prepare> void TVekFTPBase::StartOperation(bool clearCancel, Prepare&& prepare)
{
    bool idle = false;
    if (!FBusy.compare_exchange_strong(idle, true, std::memory_order_acq_rel))
        throw EVekFTPBusy();
    try {
        if (clearCancel)
            FCancelTransfer.Reset();
        FTransferCut.store(false, std::memory_order_release);
        FDataTransfer.store(false, std::memory_order_release);
        prepare();
        FParams.FormInt = TFormInt(FFormInt);
        // The worker holds a reference to this object until its routine has returned.
        FWorker = TMoxHideThread::Create(MethodHandler<Routine>(this), this);
    } catch (...) {
        FBusy.store(false, std::memory_order_release);
        throw;
    }
}

namespace {

// "Read timed out after 1000 ms." from "Read timed out" and the wait; the wait's length is left
// out when no limit of ours was set.
std::string TimedOutText(const char* what, int ms)
{
    return std::string(what) + " timed out" + (ms > 0 ? " after " + std::to_string(ms) + " ms." : ".");
}

} // namespace

std::string TVekFTPBase::FailureReason() const
{
    // The wait that ran out: a data connection's is the transfer time-out when one is set.
    const int transfer = FFTPClient->TransferTimeout();
    const int read =
        FDataTransfer.load(std::memory_order_acquire) && transfer > 0 ? transfer : FFTPClient->ReadTimeout();
    try {
        throw;
    } catch (const EIdReplyRFCError& e) {
        const std::string reply = std::to_string(e.ReplyCode()) + " " + ReplaceAll(e.what(), "\r\n", " ");
        // A positive reply where another was due says what came, not why the operation failed.
        return e.ReplyCode() < 300 ? "Unexpected reply: " + reply : reply;
    } catch (const EIdConnectTimeout&) {
        return TimedOutText("Connect", FFTPClient->ConnectTimeout());
    } catch (const EIdReadTimeout&) {
        return TimedOutText("Read", read);
    } catch (const EIdWriteTimeout&) {
        return TimedOutText("Write", read);
    } catch (const EIdAcceptTimeout&) {
        return TimedOutText("Waiting for the data connection", transfer > 0 ? transfer : read > 0 ? read : 0);
    } catch (const EIdSocketError& e) {
        return std::strerror(e.LastError()) + std::string(".");
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown failure.";
    }
}

void TVekFTPBase::ReportFailureReason() noexcept
{
    try {
        FLogEvent->ReportStatus(std::string(FailureStatusPrefix) + FailureReason());
    } catch (...) {
        // The report still comes; only its words are lost.
    }
}

void TVekFTPBase::ReportSucceeded(std::int32_t code)
{
    // An exception from the success handler is not caught here, unlike in ReportFailed. It travels
    // on to the guard around the worker, which reports a failure.
    FOnSucceeded(code);
}

void TVekFTPBase::ReportFailed(std::int32_t code) noexcept
{
    // The method is noexcept, so an exception that got past this block would terminate the
    // process.
    try {
        FOnFailed(code);
    } catch (...) {
        // A failure handler that raises is not reported again.
    }
}

void TVekFTPBase::CheckNotCancelled() const
{
    // Looks at FTransferCut and not at FCancelTransfer. Callers use it right after a transfer call
    // has returned normally, since a return alone does not prove that the whole file arrived.
    if (FTransferCut.load(std::memory_order_acquire))
        throw EVekFTPTransferCut();
}

bool TVekFTPBase::UserCancelled() const
{
    return FStop.load(std::memory_order_acquire) || FCancelTransfer.Cancelled();
}

void TVekFTPBase::DownloadReplacing(const std::string& Remote, const std::string& Local, TLinkRule Links)
{
    TReplacementFile part(Local, Links);
    FFTPClient->DownloadToStream(Remote, part.Stream(), false);
    CheckNotCancelled();
    part.Commit();
}

void TVekFTPBase::ReleaseUploadStream() noexcept
{
    std::unique_ptr<TUploadStream> stream;
    {
        // Only the pointer is moved under the lock; the stream is closed after the lock is
        // released, so a slow close holds nobody up. A second call finds an empty pointer and does
        // nothing, which RunUpload relies on.
        std::lock_guard guard(FUploadLock);
        stream = std::move(FUploadStream);
    }
    try {
        stream.reset();
    } catch (...) {
        // A close that fails changes nothing the operation's own report has not said.
    }
}

// --- starters ---

void TVekFTPBase::StartConnect()
{
    // The first argument says whether an earlier cancel request is cleared. It is true for
    // connecting, disconnecting, the transfers and the directory listing; the other starters leave
    // the flag as it stands.
    StartOperation<&TVekFTPBase::RunConnect>(true, [] {});
}

void TVekFTPBase::StartDisconnect()
{
    StartOperation<&TVekFTPBase::RunDisconnect>(true, [] {});
}

void TVekFTPBase::StartConnectAndChangeDir(std::int32_t Code, BSTR Dir)
{
    StartOperation<&TVekFTPBase::RunConnectAndChangeDir>(true, [&] {
        // The caller's code is kept for the worker, which reports it on success in place of a
        // fixed one.
        FParams.IntParam = Code;
        FParams.Str1 = WideToString(Dir);
    });
}

void TVekFTPBase::StartReadCurrentDir()
{
    StartOperation<&TVekFTPBase::RunReadCurrentDir>(false, [] {});
}

void TVekFTPBase::StartChangeDir(BSTR Dir)
{
    StartOperation<&TVekFTPBase::RunChangeDir>(false, [&] { FParams.Str1 = WideToString(Dir); });
}

void TVekFTPBase::StartMakeDir(BSTR Dir, BSTR NewDir)
{
    StartOperation<&TVekFTPBase::RunMakeDir>(false, [&] {
        FParams.Str1 = WideToString(Dir);
        FParams.Str2 = WideToString(NewDir);
    });
}

void TVekFTPBase::StartRemoveDir(BSTR Dir)
{
    StartOperation<&TVekFTPBase::RunRemoveDir>(false, [&] { FParams.Str1 = WideToString(Dir); });
}

void TVekFTPBase::StartDeleteFile(BSTR Name)
{
    StartOperation<&TVekFTPBase::RunDeleteFile>(false, [&] { FParams.Str1 = WideToString(Name); });
}

void TVekFTPBase::StartRename(BSTR OldName, BSTR NewName)
{
    StartOperation<&TVekFTPBase::RunRename>(false, [&] {
        FParams.Str1 = WideToString(OldName);
        FParams.Str2 = WideToString(NewName);
    });
}

void TVekFTPBase::StartDownload(BSTR Remote, BSTR Local, bool CanOverwrite)
{
    StartOperation<&TVekFTPBase::RunDownload>(true, [&] {
        FParams.Str1 = WideToString(Remote);
        FParams.Str2 = WideToString(Local);
        // RunDownload chooses by this flag between DownloadReplacing and a plain download that
        // tells the client not to overwrite.
        FParams.Flag1 = CanOverwrite;
        // Raised before the worker exists, so the operation counts as a data transfer from its
        // very start and not just from the moment the client opens the data connection.
        FDataTransfer.store(true, std::memory_order_release);
    });
}

void TVekFTPBase::StartUpload(BSTR Local, BSTR Remote, bool Append)
{
    StartOperation<&TVekFTPBase::RunUpload>(true, [&] {
        FParams.Str1 = WideToString(Local);
        FParams.Str2 = WideToString(Remote);
        FParams.Flag1 = Append;
        FDataTransfer.store(true, std::memory_order_release);
        // The size is read and the file opened on the caller's thread. An exception from either
        // leaves through StartUpload itself, and StartOperation gives the busy flag back.
        FUploadSize = LocalFileSize(FParams.Str1);
        // Built before the lock is taken, so the lock covers just the hand-over of the pointer and
        // not the opening of the file.
        auto stream = std::make_unique<TUploadStream>(FParams.Str1);
        std::lock_guard guard(FUploadLock);
        FUploadStream = std::move(stream);
    });
}

void TVekFTPBase::StartListDir()
{
    StartOperation<&TVekFTPBase::RunListDir>(true, [this] { FDataTransfer.store(true, std::memory_order_release); });
}

void TVekFTPBase::StartSendCommand(BSTR Command)
{
    StartOperation<&TVekFTPBase::RunSendCommand>(false, [&] { FParams.Str1 = WideToString(Command); });
}

void TVekFTPBase::StartCheckResume()
{
    StartOperation<&TVekFTPBase::RunCheckResume>(false, [] {});
}

void TVekFTPBase::StartSiteToSiteWith(TIdFTP* Peer, BSTR Source, BSTR Dest)
{
    StartOperation<&TVekFTPBase::RunSiteToSite>(true, [&] {
        // A null peer is accepted here. RunSiteToSite finds it and turns it into a failure report,
        // so the caller gets no exception for it.
        FParams.Peer = Peer;
        FParams.Str1 = WideToString(Source);
        FParams.Str2 = WideToString(Dest);
    });
}

// Both public site-to-site starters lead to StartSiteToSiteWith, so they share the worker, the
// events and the report code.
void TVekFTPBase::StartSiteToSite(TIdFTP* Peer, BSTR Source, BSTR Dest)
{
    StartSiteToSiteWith(Peer, Source, Dest);
}
void TVekFTPBase::StartSiteToSiteAlt(TIdFTP* Peer, BSTR Source, BSTR Dest)
{
    StartSiteToSiteWith(Peer, Source, Dest);
}

void TVekFTPBase::StartRenameByCommands(BSTR OldName, BSTR NewName)
{
    StartOperation<&TVekFTPBase::RunRenameByCommands>(false, [&] {
        FParams.Str1 = WideToString(OldName);
        FParams.Str2 = WideToString(NewName);
    });
}

void TVekFTPBase::StartChmod(BSTR Name, std::int32_t Mode)
{
    StartOperation<&TVekFTPBase::RunChmod>(false, [&] {
        FParams.Str1 = WideToString(Name);
        // The number is written out in decimal and those digits go to the server, so the caller
        // passes 755 for "755". A C++ octal literal 0755 has the value 493 and would be sent as
        // "493".
        FParams.Str2 = std::to_string(Mode);
    });
}

// --- tree walks, search and tree report (workers in VekFtpBseTree.cpp) ---

void TVekFTPBase::StartChmodTree(BSTR Dir, std::int32_t Mode)
{
    StartOperation<&TVekFTPBase::RunChmodTree>(false, [&] {
        FParams.Str1 = WideToString(Dir);
        FParams.Str2 = std::to_string(Mode);
    });
}

void TVekFTPBase::StartDeleteFileCounted(BSTR Name)
{
    StartOperation<&TVekFTPBase::RunDeleteFileCounted>(false, [&] { FParams.Str1 = WideToString(Name); });
}

void TVekFTPBase::StartDeleteTree(BSTR Dir)
{
    StartOperation<&TVekFTPBase::RunDeleteTree>(false, [&] { FParams.Str1 = WideToString(Dir); });
}

void TVekFTPBase::StartSearch(BSTR Dir, BSTR Mask, bool Recursive, bool UseHostCache)
{
    StartOperation<&TVekFTPBase::RunSearch>(false, [&] {
        FParams.Str1 = WideToString(Dir);
        FParams.Str2 = WideToString(Mask);
        FParams.Flag1 = Recursive;
        FParams.Flag2 = UseHostCache;
    });
}

void TVekFTPBase::StartTreeReport(BSTR Dir, BSTR Header, bool Recursive, bool UseHostCache)
{
    StartOperation<&TVekFTPBase::RunTreeReport>(false, [&] {
        FParams.Str1 = WideToString(Dir);
        FParams.Str2 = WideToString(Header);
        FParams.Flag1 = Recursive;
        FParams.Flag2 = UseHostCache;
    });
}

// --- transfer queue (workers in VekFtpBseQueue.cpp) ---

void TVekFTPBase::StartCheckQueue()
{
    StartOperation<&TVekFTPBase::RunCheckQueue>(false, [] {});
}

void TVekFTPBase::StartProcessQueueItem(std::int32_t Index)
{
    // Only the index is stored; the worker looks the item up in the host's collection when it
    // runs, so the collection must not be reordered in between.
    StartOperation<&TVekFTPBase::RunProcessQueueItem>(false, [&] { FParams.IntParam = Index; });
}

// --- workers ---

void TVekFTPBase::RunConnect(void*)
{
    // The guard has to read this variable at the moment of failure, not a copy taken at the start.
    // A failure inside Login then carries rcLoginFailed, and one before or after it rcConnect.
    std::int32_t failCode = rcConnect;
    Guarded(failCode, [&] {
        FLogEvent->Active = true;
        // Connect must not log in by itself, or a refused login would surface there and be
        // reported as a failed connection.
        FFTPClient->SetAutoLogin(false);
        FOnBeforeConnect(nullptr);
        // A connection left open by a refused login is used again, so a second attempt goes
        // straight to Login.
        if (!FFTPClient->IsConnected())
            FFTPClient->Connect();
        // A refused login leaves the connection open; it is the one step with its own code.
        failCode = rcLoginFailed;
        FFTPClient->Login();
        failCode = rcConnect;
        ReportSucceeded(rcConnect);
        FOnAfterConnect(nullptr);
    });
}

void TVekFTPBase::RunDisconnect(void*)
{
    Guarded(rcDisconnect, [&] {
        FOnBeforeDisconnect(nullptr);
        if (FFTPClient->IsConnected()) {
            FLogEvent->Active = false;
            FFTPClient->Disconnect();
        }
        ReportSucceeded(rcDisconnect);
        FOnAfterDisconnect(nullptr);
        FCancelTransfer.Reset();
    });
}

void TVekFTPBase::RunConnectAndChangeDir(void*)
{
    Guarded(rcConnect, [&] {
        FLogEvent->Active = true;
        FFTPClient->Connect();
        FFTPClient->ChangeRemoteDir(FParams.Str1);
        // Success carries the code given to StartConnectAndChangeDir, while a failure in either
        // step carries rcConnect.
        ReportSucceeded(FParams.IntParam);
    });
}

void TVekFTPBase::RunReadCurrentDir(void*)
{
    Guarded(rcReadCurrentDir, [&] {
        std::string dir;
        FFTPClient->QueryCurrentDir(dir);
        // The path is delivered before the success report, so a host that reacts to the report
        // already knows the folder.
        FirePath(FOnCurrentDir, dir);
        ReportSucceeded(rcReadCurrentDir);
    });
}

void TVekFTPBase::RunChangeDir(void*)
{
    Guarded(rcChangeDir, [&] {
        FFTPClient->SetAutoLogin(true);
        FFTPClient->ChangeRemoteDir(FParams.Str1);
        FirePath(FOnDirChanged, FParams.Str1);
        ReportSucceeded(rcChangeDir);
    });
}

void TVekFTPBase::RunMakeDir(void*)
{
    Guarded(rcMakeDir, [&] {
        // The new folder's name is sent relative to this one, so it has to be entered first. The
        // connection stays here afterwards, and the event below carries this folder, not the new
        // name.
        FFTPClient->ChangeRemoteDir(FParams.Str1);
        FFTPClient->MakeRemoteDir(FParams.Str2);
        FirePath(FOnDirMade, FParams.Str1);
        ReportSucceeded(rcMakeDir);
    });
}

void TVekFTPBase::RunRemoveDir(void*)
{
    Guarded(rcRemoveDir, [&] {
        FFTPClient->RemoveRemoteDir(FParams.Str1);
        FirePath(FOnDirRemoved, FParams.Str1);
        ReportSucceeded(rcRemoveDir);
    });
}

void TVekFTPBase::RunDeleteFile(void*)
{
    Guarded(rcDeleteFile, [&] {
        FFTPClient->DeleteRemoteFile(FParams.Str1);
        FirePath(FOnFileDeleted, FParams.Str1);
        ReportSucceeded(rcDeleteFile);
    });
}

void TVekFTPBase::RunRename(void*)
{
    Guarded(rcRename, [&] {
        FFTPClient->RenameRemotePath(FParams.Str1, FParams.Str2);
        FirePair(FOnNameChanged, FParams.Str1, FParams.Str2);
        ReportSucceeded(rcRename);
    });
}

void TVekFTPBase::RunDownload(void*)
{
    Guarded(rcDownload, [&] {
        FirePair(FOnBeforeDownload, FParams.Str1, FParams.Str2);
        if (FParams.Flag1)
            DownloadReplacing(FParams.Str1, FParams.Str2, TLinkRule::FollowLink);
        else
            FFTPClient->DownloadToFile(FParams.Str1, FParams.Str2, false, false);
        CheckNotCancelled();
        ReportSucceeded(rcDownload);
        FirePair(FOnAfterDownload, FParams.Str1, FParams.Str2);
    });
}

void TVekFTPBase::RunUpload(void*)
{
    Guarded(rcUpload, [&] {
        // The stream is freed on every way out, before the report.
        struct StreamRelease {
            TVekFTPBase* engine;
            ~StreamRelease() { engine->ReleaseUploadStream(); }
        } release{this};
        FirePair(FOnBeforeUpload, FParams.Str1, FParams.Str2);
        FFTPClient->UploadFromStream(*FUploadStream, FParams.Str2, FParams.Flag1);
        // Released early so that the local file is closed before the host hears of success and may
        // want to move or delete it. The release guard above then finds nothing left to do.
        ReleaseUploadStream();
        CheckNotCancelled();
        ReportSucceeded(rcUpload);
        FirePair(FOnAfterUpload, FParams.Str1, FParams.Str2);
    });
}

void TVekFTPBase::RunListDir(void*)
{
    Guarded(rcListDir, [&] {
        TStringList lines;
        // Held by unique_ptr so that the collection is freed if the listing or its parsing raises,
        // or if no handler takes it over.
        auto items = std::make_unique<TIdFTPListItems>();
        FFTPClient->ListDirectory(&lines, "", true);
        CheckNotCancelled();
        std::string format;
        DetectAndLoadListing(lines, *items, format, "", true);
        // From the call on the collection is the host's.
        if (FOnDirListed.Assigned())
            FOnDirListed(items.release());
        ReportSucceeded(rcListDir);
    });
}

void TVekFTPBase::RunSendCommand(void*)
{
    Guarded(rcSendCommand, [&] {
        FirePath(FOnBeforeCommand, FParams.Str1);
        // The -1 names no particular reply code, and this routine does not examine the reply
        // afterwards, unlike RunRenameByCommands and SendChmod.
        FFTPClient->SendCommandExpecting(FParams.Str1, -1);
        ReportSucceeded(rcSendCommand);
        FirePath(FOnAfterCommand, FParams.Str1);
    });
}

void TVekFTPBase::RunCheckResume(void*)
{
    Guarded(rcCheckResume, [&] {
        // The success report means only that the question was answered. A server without restart
        // support gets the same report, followed by false in the event.
        const bool supported = FFTPClient->SupportsRestart();
        ReportSucceeded(rcCheckResume);
        FOnResumeSupport(supported);
    });
}

void TVekFTPBase::RunSiteToSite(void*)
{
    Guarded(rcSiteToSite, [&] {
        FirePair(FOnBeforeSiteToSite, FParams.Str1, FParams.Str2);
        if (FParams.Peer == nullptr)
            throw EIdNotConnected();
        SharePeerCancel(FParams.Peer);
        try {
            FFTPClient->TransferFromSite(*FParams.Peer, FParams.Str1, FParams.Str2);
        } catch (...) {
            SharePeerCancel(nullptr);
            throw;
        }
        SharePeerCancel(nullptr);
        ReportSucceeded(rcSiteToSite);
        FirePair(FOnAfterSiteToSite, FParams.Str1, FParams.Str2);
    });
}

void TVekFTPBase::SharePeerCancel(TIdFTP* Peer)
{
    std::lock_guard guard(FPeerCancelLock);
    if (Peer == nullptr) {
        // The other engine is idle again: a request of ours must not stop its next command.
        if (FPeerCancel != nullptr)
            FPeerCancel->Reset();
        FPeerCancel = nullptr;
        return;
    }
    FPeerCancel = Peer->IOHandler() != nullptr ? Peer->IOHandler()->CancelSource : nullptr;
    if (FPeerCancel != nullptr && FCancelTransfer.Cancelled())
        FPeerCancel->Cancel();
}

void TVekFTPBase::RunRenameByCommands(void*)
{
    Guarded(rcRenameByCommands, [&] {
        // The reply to RNFR is not checked by itself. If it is refused, a server following the FTP
        // standard answers RNTO with 503, which is not 250, so the rename still fails below.
        FFTPClient->SendCommandExpecting("RNFR " + FParams.Str1, -1);
        FFTPClient->SendCommandExpecting("RNTO " + FParams.Str2, -1);
        if (FFTPClient->LastReply().Code() != "250")
            FFTPClient->RaiseLastReply();
        ReportSucceeded(rcRenameByCommands);
    });
}

// Takes the name and mode as arguments and not from FParams, so it can be called for any path. Any
// reply in the 200 range is accepted by integer division: 200 / 100 and 253 / 100 both give 2,
// while 550 / 100 gives 5 and raises.
void TVekFTPBase::SendChmod(const std::string& Name, const std::string& Mode)
{
    FFTPClient->SendCommandExpecting("SITE CHMOD " + Mode + " " + Name, -1);
    // Servers confirm SITE CHMOD with 200 as often as with 253.
    if (FFTPClient->LastReply().CodeValue() / 100 != 2)
        FFTPClient->RaiseLastReply();
}

void TVekFTPBase::RunChmod(void*)
{
    Guarded(rcChmod, [&] {
        SendChmod(FParams.Str1, FParams.Str2);
        ReportSucceeded(rcChmod);
    });
}

} // namespace vekftp
