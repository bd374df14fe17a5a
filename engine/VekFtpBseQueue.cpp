// The engine's transfer queue: the check of the host's pending items, the processing of one item
// and the folder walks that move a whole tree file by file through the item. Local paths are
// absolute and the process's current directory is never changed; names from the server become
// local path components only when safe, and below the target no local link is followed; the
// walks poll the stop flag at each entry, and an entry they cannot walk (a folder reached twice
// or below a fixed depth among them) fails alone with its own line while the walk goes on.
#include "engine/VekFtpBse.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "engine/allvar.h"
#include "listing/IdFTPList.h"
#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListTypes.h"
#include "platform/net/IdException.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/TextRoutines.h"
#include "platform/text/WideText.h"

namespace vekftp {

namespace {

// Thrown and caught within TransferItem, so it ends as the item's error text and not as a failure
// of the operation.
class EVekFTPUnknownMode : public Exception {
public:
    explicit EVekFTPUnknownMode(int mode) : Exception("Unknown transfer mode " + std::to_string(mode)) {}
};

// Item texts are UTF-16 while the engine works in UTF-8; this function and SetText are the
// crossing points in both directions.
std::string Text(const TItemText& field)
{
    return Utf16ToUtf8(field.Get());
}
void SetText(TItemText& field, std::string_view text)
{
    field = Utf8ToUtf16(text);
}

bool IsPending(const TTransItem& item, std::uint8_t direction)
{
    // An item leaves the pending set in two ways: FailEntry changes its state, or a check marks it
    // Verified. Either way a later pass does not take it up again.
    return item.Direction == direction && item.State == tsPending && !item.Verified;
}

std::string WithPath(const char* message, const std::string& path)
{
    // Only the first "%s" is replaced: "Missing: %s" with "a.txt" gives "Missing: a.txt". A
    // message without the placeholder comes back unchanged, and a percent sign in the path is
    // copied as it is.
    std::string text = message;
    const std::size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, path);
}

bool IsLocalFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The regional date-time text of a local file's or folder's last write; false when unreadable.
bool LocalDateText(const std::string& path, const TFormatSettings& fs, std::string& text)
{
    TFileTime time = 0;
    if (!LocalFileTime(path, time))
        return false;
    text = DateTimeToStr(FileTimeToLocalDateTime(time), fs);
    return true;
}

// The check's folder list is distinct with ASCII case ignored.
bool HoldsFolder(const TStringList& folders, const std::string& folder)
{
    // The spelling added first is the one that stays; a folder differing just in ASCII case is not
    // listed a second time.
    for (const auto& item : folders)
        if (SameCacheName(item.Text, folder))
            return true;
    return false;
}

// An item's error text: a refusing reply in the queue's own form, any other cause in the words
// of the engine's failure reason. Inside a catch handler only.
std::string FailureText(const TIdReply& lastReply, const std::string& reason)
{
    try {
        throw;
    } catch (const EIdReplyRFCError& e) {
        if (e.ReplyCode() >= 300)
            return ReplyErrorText(lastReply.Code(), lastReply.Text());
        return reason;
    } catch (...) {
        // A local failure or a lost connection: the last reply would belong to an earlier command.
        return reason;
    }
}

void FailEntry(TTransItem& item, const std::string& message)
{
    item.State = tsFailed;
    SetText(item.ErrorText, message);
}

// The entries of a local folder; raises when it cannot be read.
std::filesystem::directory_iterator OpenLocalFolder(const std::string& Local)
{
    std::error_code ec;
    std::filesystem::directory_iterator entries(Local.empty() ? std::string(".") : Local, ec);
    if (ec)
        throw Exception("Cannot open local folder " + Local + ": " + ec.message());
    return entries;
}

} // namespace

std::string TVekFTPBase::CurrentFailureText() const
{
    return FailureText(FFTPClient->LastReply(), FailureReason());
}

// The state of one queue operation: the host's callbacks and the remote folders a walk entered so
// far, by the server's current-folder answer where it can be read.
struct TVekFTPBase::TQueueWalk {
    // The operation's own hold on the host's callbacks, kept by the engine, so the walk takes
    // and drops no reference: nothing of the host is touched after the report.
    explicit TQueueWalk(const TFormInt& formInt) : form(formInt) {}

    const TFormInt& form;
    std::set<std::string> visited;
    std::size_t depth = 0;
    // An entry of a folder walk failed: the item ends failed, whatever the entries after it did.
    bool entryFailed = false;

    // An entry that fails before any transfer of its own: shown as a transfer is, then failed
    // with its own reason, so that the host charges the reason to this entry and no other.
    void FailShown(TTransItem& item, const std::string& path, const std::string& name, const std::string& reason)
    {
        form.ShowTransferFile(path, name);
        FailEntry(item, reason);
        entryFailed = true;
    }
    void Transferred(const TTransItem& item) { entryFailed = entryFailed || item.State == tsFailed; }
    // A folder the server's answer names as one entered before is not walked again.
    bool FirstVisit(const std::string& serverDir) { return serverDir.empty() || visited.insert(serverDir).second; }

    // One folder deeper for the life of the object; raises below the depth bound.
    class Level {
    public:
        Level(TQueueWalk& walk, const std::string& dir) : walk_(walk)
        {
            // Checked before the increment: if the constructor raises, the destructor does not
            // run, and the count must not have gone up. Folders can thus nest MaxWalkDepth deep,
            // and the next one raises.
            if (walk_.depth >= MaxWalkDepth)
                throw EVekFTPTreeTooDeep(dir);
            ++walk_.depth;
        }
        ~Level() { --walk_.depth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        TQueueWalk& walk_;
    };
};

// --- the check ---

void TVekFTPBase::RunCheckQueue(void*)
{
    // The check runs in two halves. Uploads are first tested locally while their remote folders
    // are collected, so each folder is listed once and all uploads are matched against that cache.
    // Downloads are then looked up on the server one by one.
    TQueueWalk walk(FParams.FormInt);
    Guarded(rcCheckQueue, [&] {
        const std::string root = walk.form.GetRootPath();
        TCollection* items = walk.form.GetTransferItems();
        // Without a collection the count is 0: both loops are skipped and the check still reports
        // success.
        const std::size_t count = items != nullptr ? items->Count() : 0;
        TStringList folders;
        for (std::size_t i = 0; i < count; ++i) {
            TTransItem& item = *items->Items(i);
            if (!IsPending(item, tdUpload))
                continue;
            const std::string path = AppendBackslash(Text(item.LocalDir)) + Text(item.Name);
            if (!CheckLocalSource(item, path, item.IsFolder)) {
                FailEntry(item, WithPath(sUploadSourceMissing, path));
                continue;
            }
            const std::string remote = ResolveRootPath(Text(item.RemoteDir), root);
            // The resolved path is written back to the item because MatchUploadsWithCache later
            // compares it with the folder paths in the cache.
            SetText(item.RemoteDir, remote);
            if (!HoldsFolder(folders, remote))
                folders.Add(remote);
        }
        // Entries from earlier work must go before the folders are listed, or an upload could be
        // matched with a file that is no longer on the server.
        FCache->Clear();
        if (!folders.Empty())
            CacheRemoteDirs(folders);
        if (items != nullptr)
            MatchUploadsWithCache(*items);
        for (std::size_t i = 0; i < count; ++i) {
            TTransItem& item = *items->Items(i);
            if (!IsPending(item, tdDownload))
                continue;
            const std::string name = Text(item.Name);
            const std::string remoteDir = Text(item.RemoteDir);
            // For a file, an error while listing is not caught and ends the whole check with a
            // failure report. Only a name that is not found fails the single item.
            if (!CheckRemoteSource(item, remoteDir, name, item.IsFolder)) {
                FailEntry(item, WithPath(sDownloadSourceMissing, AppendSlash(remoteDir) + name));
                continue;
            }
            // Verified says that the source exists on the server. Whether a local counterpart was
            // found is told separately by InfoMissing.
            item.Verified = true;
            const std::string path = AppendBackslash(Text(item.LocalDir)) + name;
            std::string date;
            // The local counterpart must be of the same kind: a file that bears the name of a
            // wanted folder does not count, and InfoMissing is then left as it was.
            if (item.IsFolder ? LocalDirExists(path) : IsLocalFile(path)) {
                if (!item.IsFolder)
                    item.LocalSize = LocalFileSize(path);
                if (LocalDateText(path, FFormatSettings, date))
                    SetText(item.LocalDate, date);
                item.InfoMissing = false;
            }
        }
        // The listings served this check alone; later operations must not take them for the
        // current state of the server.
        FCache->Clear();
        ReportSucceeded(rcCheckQueue);
    });
}

bool TVekFTPBase::CheckLocalSource(TTransItem& Item, const std::string& Path, bool IsFolder)
{
    if (IsFolder)
        return LocalDirExists(Path);
    if (!IsLocalFile(Path))
        return false;
    // A size of 0 is taken as not filled in yet. A size and date already present are kept, and an
    // empty file merely has them read again on each check.
    if (Item.LocalSize == 0) {
        Item.LocalSize = LocalFileSize(Path);
        std::string date;
        if (LocalDateText(Path, FFormatSettings, date))
            SetText(Item.LocalDate, date);
    }
    return true;
}

bool TVekFTPBase::CheckRemoteSource(TTransItem& Item, const std::string& Folder, const std::string& Name, bool IsFolder)
{
    const std::string path = AppendSlash(Folder) + Name;
    if (IsFolder) {
        try {
            // A folder is tested by entering it, so any error counts as not there. On success the
            // connection stays in that folder.
            FFTPClient->ChangeRemoteDir(path);
            return true;
        } catch (...) {
            return false;
        }
    }
    TStringList lines;
    FFTPClient->ListDirectory(&lines, path, true);
    TIdFTPListItems entries;
    std::string format;
    DetectAndLoadListing(lines, entries, format, "", true);
    const std::string wanted = UpperCaseAscii(Name);
    for (const TIdFTPListItem* entry : entries) {
        // The listing may give a name with a path in front, so only the last part is compared,
        // with ASCII case ignored: "Readme.TXT" finds "README.txt". The first match supplies size
        // and date.
        if (UpperCaseAscii(ExtractRemoteName(entry->FileName().str())) != wanted)
            continue;
        Item.RemoteSize = entry->Size;
        SetText(Item.RemoteDate, DateTimeToStr(entry->LastModified, FFormatSettings));
        return true;
    }
    return false;
}

void TVekFTPBase::MatchUploadsWithCache(TCollection& Items)
{
    for (std::size_t i = 0; i < Items.Count(); ++i) {
        // A stop ends the matching without an error; the items not reached stay unverified.
        if (FStop.load(std::memory_order_acquire))
            return;
        TTransItem& item = *Items.Items(i);
        if (!IsPending(item, tdUpload))
            continue;
        // Set before the search, because an upload with no counterpart on the server is just as
        // valid. A match only adds the remote size and date and clears InfoMissing.
        item.Verified = true;
        const std::string name = Text(item.Name);
        const std::string dir = Text(item.RemoteDir);
        const bool folder = item.IsFolder;
        for (std::size_t j = 0; j < FCache->Count(); ++j) {
            const TCatchItem& entry = *FCache->Items(j);
            // Name, folder and kind must all agree, so a remote folder never stands in for a file
            // of the same name.
            if (!SameCacheName(entry.Filename, name) || !SameCacheFolder(entry.Path, dir) || entry.Isfolder != folder)
                continue;
            item.InfoMissing = false;
            item.RemoteSize = entry.Sizenum;
            SetText(item.RemoteDate, entry.ModifyDate);
            break;
        }
    }
}

// --- processing one item ---

void TVekFTPBase::RunProcessQueueItem(void*)
{
    TQueueWalk walk(FParams.FormInt);
    Guarded(rcProcessQueueItem, [&] {
        TTransItem& item = *GetTransItem(walk.form.GetTransferItems(), FParams.IntParam);
        item.StartTime = CurrentClock().LocalNow();
        const std::uint8_t mode = item.Mode;
        const std::string name = Text(item.Name);
        const std::string localDir = Text(item.LocalDir);
        const std::string remoteDir = Text(item.RemoteDir);
        const std::string target = mode == tmAltName ? Text(item.AltName) : name;
        // A folder walk rewrites the names for each file; they are put back once it has ended.
        const auto walkFolder = [&](const std::string& shown, const auto& walker) {
            TStringList speeds;
            try {
                walker(speeds);
            } catch (...) {
                // The top folder fails as any folder of the walk does: with its own line.
                walk.FailShown(item, shown, name, CurrentFailureText());
            }
            if (walk.entryFailed)
                item.State = tsFailed;
            item.Speed = AverageSpeed(speeds, FFormatSettings);
            SetText(item.Name, name);
            SetText(item.LocalDir, localDir);
            SetText(item.RemoteDir, remoteDir);
        };
        if (item.Direction == tdUpload && !item.IsFolder) {
            if (mode != tmSkipExisting && ForceRemoteDir(walk, remoteDir))
                TransferItem(walk, item);
        } else if (item.Direction == tdUpload) {
            if (mode == tmSkipExisting) {
                FCache->Clear();
                TStringList folder;
                folder.Add(AppendSlash(remoteDir) + name);
                CacheRemoteDirs(folder);
            }
            walk.form.NotifyRemoteChange(remoteDir, "");
            const std::string local = AppendBackslash(localDir) + name;
            const std::string remote = AppendSlash(remoteDir) + target;
            // An unreadable folder is refused before anything is made for it on the server.
            bool readable = true;
            std::filesystem::directory_iterator entries;
            try {
                entries = OpenLocalFolder(local);
            } catch (const Exception& e) {
                walk.FailShown(item, AppendBackslash(local), name, e.what());
                readable = false;
            }
            if (readable && ForceRemoteDir(walk, remote))
                walkFolder(AppendBackslash(local), [&](TStringList& speeds) {
                    UploadFolder(walk, std::move(entries), local, remote, mode, speeds, item);
                });
            FCache->Clear();
        } else if (!item.IsFolder) {
            if (mode != tmSkipExisting) {
                ForceLocalDir(localDir);
                TransferItem(walk, item);
            }
        } else {
            const std::string remote = AppendSlash(remoteDir) + name;
            walkFolder(AppendSlash(remote), [&](TStringList& speeds) {
                DownloadFolder(walk, AppendBackslash(localDir) + target, remote, mode, speeds, item);
            });
        }
        item.EndTime = CurrentClock().LocalNow();
        ReportSucceeded(rcProcessQueueItem);
    });
}

void TVekFTPBase::SendTypeCommand(bool Image)
{
    FFTPClient->SendCommandExpecting(Image ? "TYPE I" : "TYPE A", -1);
}

bool TVekFTPBase::TransferItem(TQueueWalk& walk, TTransItem& Item)
{
    SendTypeCommand(Item.ImageMode);
    // Abort and skip cut the data transfer itself; a transfer they cut short is no success.
    const auto transfer = [this](auto&& run) {
        FTransferCut.store(false, std::memory_order_release);
        FDataTransfer.store(true, std::memory_order_release);
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag.store(false, std::memory_order_release); }
        } done{FDataTransfer};
        run();
        CheckNotCancelled();
    };
    try {
        const std::uint8_t mode = Item.Mode;
        const std::string name = Text(Item.Name);
        if (Item.Direction != tdUpload) {
            Item.InTransfer = true;
            const std::string remote = AppendSlash(Text(Item.RemoteDir)) + name;
            walk.form.ShowTransferFile(remote, name);
            walk.form.SetTransferring(true);
            const std::string local = AppendBackslash(Text(Item.LocalDir));
            // The item's own file may be a link the host named; a file of a folder walk may not.
            const TLinkRule links = Item.IsFolder ? TLinkRule::RefuseLink : TLinkRule::FollowLink;
            switch (mode) {
            case tmReplace:
            case tmReplaceToo: transfer([&] { DownloadReplacing(remote, local + name, links); }); break;
            case tmAltName: transfer([&] { DownloadReplacing(remote, local + Text(Item.AltName), links); }); break;
            case tmResume:
                FFTPClient->SendCommandExpecting("REST " + std::to_string(Item.RestartPos.load()), -1);
                // The client keeps what a failed resume received after an honoured restart and
                // cuts the copy back where the restart was not honoured.
                transfer([&] { FFTPClient->DownloadToFile(remote, local + name, false, true, links); });
                break;
            default:
                // Nothing transferred is never a done item.
                throw EVekFTPUnknownMode(mode);
            }
        } else {
            const std::string remoteDir = Text(Item.RemoteDir);
            walk.form.NotifyRemoteChange(remoteDir, "");
            Item.InTransfer = true;
            const std::string local = AppendBackslash(Text(Item.LocalDir)) + name;
            walk.form.ShowTransferFile(local, name);
            walk.form.SetTransferring(true);
            const std::string remote = AppendSlash(remoteDir);
            switch (mode) {
            case tmReplace:
            case tmReplaceToo: transfer([&] { FFTPClient->UploadFromFile(local, remote + name, false); }); break;
            case tmAltName:
                transfer([&] { FFTPClient->UploadFromFile(local, remote + Text(Item.AltName), false); });
                break;
            case tmResume: {
                TFileStream stream(local, fmOpenRead | fmShareDenyWrite);
                stream.Seek(Item.RestartPos, soBeginning);
                transfer([&] { FFTPClient->UploadFromStream(stream, remote + name, true); });
                break;
            }
            default: throw EVekFTPUnknownMode(mode);
            }
        }
        Item.InTransfer = false;
        Item.State = tsDone;
        if (FStop.load(std::memory_order_acquire))
            FailEntry(Item, sUserCancel);
        return false;
    } catch (...) {
        Item.InTransfer = false;
        FailEntry(Item, UserCancelled() ? std::string(sUserCancel) : CurrentFailureText());
        return true;
    }
}

// Makes sure a remote folder exists, creating missing parts below the root. It returns false only
// if nothing remains after removing the root; a part that can be neither entered nor made raises.
bool TVekFTPBase::ForceRemoteDir(TQueueWalk& walk, const std::string& Target)
{
    const std::string root = walk.form.GetRootPath();
    const std::string cur = walk.form.GetCurrentRemoteDir();
    // The root and the host's current folder are taken to exist, so no command is sent and the
    // connection's own directory may be a different one on return.
    if (SameCacheFolder(Target, root) || SameCacheFolder(Target, cur)) {
        walk.form.NotifyRemoteChange(Target, "");
        return true;
    }
    try {
        FFTPClient->ChangeRemoteDir(Target);
        walk.form.NotifyRemoteChange(Target, "");
        return true;
    } catch (...) {
        // Not there yet: made part by part below the root.
    }
    std::string rest = Target;
    // TextPos counts from 1 and gives 0 when the root does not occur. Root "/www" and target
    // "/www/a/b" give position 1, leaving "/a/b". Without the root in it, the whole target is
    // built below the root. Upper-casing ASCII keeps the length, so the position fits the original
    // text.
    if (const std::size_t at = TextPos(UpperCaseAscii(root), UpperCaseAscii(Target)); at > 0)
        rest.erase(at - 1, root.size());
    if (rest.empty())
        return false;
    // Each part is entered relative to the one before, so the chain has to begin at the root.
    FFTPClient->ChangeRemoteDir(root);
    TStringList parts;
    BreakIntoRawFields(rest, parts, "/");
    for (const auto& part : parts) {
        // A leading or doubled slash produces empty parts: "/a/b" splits into "", "a" and "b".
        if (part.Text.empty())
            continue;
        try {
            // Entering is the test for existence. Only after a refusal is the part made and then
            // entered, and an error from either of those steps leaves the method.
            FFTPClient->ChangeRemoteDir(part.Text);
            walk.form.NotifyRemoteChange(part.Text, "");
        } catch (...) {
            FFTPClient->MakeRemoteDir(part.Text);
            FFTPClient->ChangeRemoteDir(part.Text);
        }
    }
    // Every part was entered or made: the connection stands in the target.
    return true;
}

// --- folder walks ---

namespace {

// The kind of a local entry of an upload walk, the entry itself looked at: a link is followed
// to a regular file only.
enum class TLocalKind { File, Folder, LinkToFolder, Missing };

TLocalKind LocalKindOf(const std::string& path, std::string& why)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        why = "Cannot open local file " + path + ": " + std::strerror(errno);
        return TLocalKind::Missing;
    }
    if (S_ISDIR(st.st_mode))
        return TLocalKind::Folder;
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return TLocalKind::LinkToFolder;
    return TLocalKind::File;
}

} // namespace

void TVekFTPBase::UploadFolder(TQueueWalk& walk, std::filesystem::directory_iterator Entries, const std::string& Local,
                               const std::string& Remote, std::uint8_t WalkMode, TStringList& Speeds, TTransItem& Item)
{
    TQueueWalk::Level level(walk, Local);
    if (!FStop.load(std::memory_order_acquire)) {
        FFTPClient->ChangeRemoteDir(Remote);
        walk.form.NotifyRemoteChange(Remote, "");
    }
    std::error_code ec;
    for (; Entries != std::filesystem::directory_iterator(); Entries.increment(ec)) {
        if (FStop.load(std::memory_order_acquire))
            break;
        const std::string name = Entries->path().filename().string();
        if (name == "." || name == "..")
            continue;
        const std::string path = AppendBackslash(Local) + name;
        std::string why;
        switch (LocalKindOf(path, why)) {
        case TLocalKind::Missing:
            walk.FailShown(Item, path, name, why);
            Item.FileCount = Item.FileCount + 1;
            continue;
        // Never descended: it may lead out of the tree or round in a loop.
        case TLocalKind::LinkToFolder: walk.FailShown(Item, AppendBackslash(path), name, sLinkToFolder); continue;
        case TLocalKind::Folder: UploadSubFolder(walk, path, Remote, name, WalkMode, Speeds, Item); continue;
        case TLocalKind::File: break;
        }
        if (WalkMode == tmSkipExisting && CacheContains(Remote, name))
            continue;
        std::int64_t size = 0;
        try {
            // Only a regular file that can be read is sent; a FIFO, socket or device is refused
            // unopened, so it never holds the walk.
            size = TReadFileNonExclusiveStream(path).Size();
        } catch (const Exception& e) {
            walk.FailShown(Item, path, name, e.what());
            Item.FileCount = Item.FileCount + 1;
            continue;
        }
        SetText(Item.Name, name);
        SetText(Item.LocalDir, Local);
        Item.State = tsSending;
        SetText(Item.RemoteDir, Remote);
        Item.LocalSize = size;
        Item.ImageMode = walk.form.GetFileTransferType(name) != 1;
        if (Item.Mode == tmAltName || Item.Mode == tmSkipExisting)
            Item.Mode = tmReplace;
        walk.form.ShowTransferFile(path, name);
        TransferItem(walk, Item);
        walk.Transferred(Item);
        CountWalkFile(Item, size, Speeds);
    }
    if (ec)
        throw Exception("Cannot read local folder " + Local + ": " + ec.message());
    if (!FStop.load(std::memory_order_acquire))
        FFTPClient->ChangeRemoteDir("..");
}

void TVekFTPBase::UploadSubFolder(TQueueWalk& walk, const std::string& Local, const std::string& Remote,
                                  const std::string& Name, std::uint8_t WalkMode, TStringList& Speeds, TTransItem& Item)
{
    Item.FolderCount = Item.FolderCount + 1;
    bool entered = false;
    try {
        // An unreadable folder is refused before anything is made for it on the server.
        auto entries = OpenLocalFolder(Local);
        try {
            FFTPClient->ChangeRemoteDir(Name);
        } catch (...) {
            FFTPClient->MakeRemoteDir(Name);
        }
        entered = true;
        UploadFolder(walk, std::move(entries), Local, AppendSlash(Remote) + Name, WalkMode, Speeds, Item);
    } catch (...) {
        // The folder fails alone; the walk goes on from where it stands.
        walk.FailShown(Item, AppendBackslash(Local), Name, CurrentFailureText());
        if (entered)
            FFTPClient->ChangeRemoteDir(Remote);
    }
}

void TVekFTPBase::CountWalkFile(TTransItem& Item, std::int64_t Size, TStringList& Speeds)
{
    Item.FileCount = Item.FileCount + 1;
    if (Item.State != tsFailed)
        Item.ByteCount = SaturatingAdd(Item.ByteCount, Size);
    Speeds.Add(SpeedToText(Item.Speed, FFormatSettings));
}

void TVekFTPBase::DownloadFolder(TQueueWalk& walk, const std::string& Local, const std::string& Remote,
                                 std::uint8_t WalkMode, TStringList& Speeds, TTransItem& Item)
{
    TQueueWalk::Level level(walk, Remote);
    // The reason a folder could not be made is the one to tell, not that it is missing then.
    MakeLocalDir(Local);
    const std::string here = ExpandLocalDir(Local);
    if (FStop.load(std::memory_order_acquire))
        return;
    FFTPClient->ChangeRemoteDir(Remote);
    if (!walk.FirstVisit(ReadableCurrentDir()))
        throw Exception(sReachedBefore);
    TIdFTPListItems copy;
    ListWalkFolder(*FFTPClient, copy, false);
    WalkFromLast(copy, [&](const TIdFTPListItem& entry, const std::string& name) {
        const bool folder = entry.ItemKind == ikDirectory;
        // Every remote path is the walked one, whatever the server's current-folder answer says.
        const std::string remote = AppendSlash(Remote) + name;
        const std::string shown = folder ? AppendSlash(remote) : remote;
        std::atomic<std::int64_t>& count = folder ? Item.FolderCount : Item.FileCount;
        std::string local;
        try {
            local = LocalPathOf(here, name);
        } catch (const Exception& e) {
            walk.FailShown(Item, shown, name, e.what());
            count = count + 1;
            return;
        }
        // Below the target nothing is written through a link this walk did not make.
        if (IsLocalLink(local)) {
            walk.FailShown(Item, shown, name, WithPath(sLocalLink, local));
            count = count + 1;
            return;
        }
        if (folder) {
            count = count + 1;
            try {
                DownloadFolder(walk, local, remote, WalkMode, Speeds, Item);
            } catch (...) {
                // The folder fails alone; the walk goes on from where it stands.
                walk.FailShown(Item, shown, name, CurrentFailureText());
                FFTPClient->ChangeRemoteDir(Remote);
            }
            return;
        }
        if (WalkMode == tmSkipExisting && IsLocalFile(local))
            return;
        SetText(Item.Name, name);
        Item.RemoteSize = entry.Size;
        SetText(Item.RemoteDate, DateTimeToStr(entry.LastModified, FFormatSettings));
        SetText(Item.LocalDir, here);
        SetText(Item.RemoteDir, Remote);
        Item.ImageMode = walk.form.GetFileTransferType(name) != 1;
        if (Item.Mode == tmAltName || Item.Mode == tmSkipExisting)
            Item.Mode = tmReplace;
        TransferItem(walk, Item);
        walk.Transferred(Item);
        // What arrived, whatever size the listing claimed.
        std::error_code ec;
        const auto arrived = std::filesystem::file_size(local, ec);
        CountWalkFile(Item, ec ? 0 : static_cast<std::int64_t>(arrived), Speeds);
    });
    if (!FStop.load(std::memory_order_acquire))
        FFTPClient->ChangeRemoteDir("..");
}

} // namespace vekftp
