// The engine's remote tree operations: recursive permission change and delete, the remote search
// and the tree report, and the queue operations' directory cache. Every walk works on its own copy
// of a folder's parsed listing, polls the stop flag at each entry and leaves out MLSD entries
// naming the listed folder or its parent; a name that would reach another folder, a folder it
// cannot enter or list, one reached twice or below a fixed depth fails alone with its own line,
// the walk goes on, and the operation fails at its end.
#include "engine/VekFtpBse.h"

#include <set>
#include <string_view>
#include <vector>

#include "engine/allvar.h"
#include "listing/IdFTPList.h"
#include "listing/IdFTPListTypes.h"
#include "platform/net/IdException.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// What a tree report passes the host as the mask of each entry, where a search passes its own:
// a report has no mask, and the engine filters by none anyway.
constexpr std::string_view TreeReportMask = "123";

std::string TabIndent(std::int32_t N)
{
    return N > 0 ? std::string(static_cast<std::size_t>(N), '\t') : std::string();
}

// The byte count with the locale's thousands separator; no digit at all for 0. Integer digits,
// so sizes beyond what a double holds exactly stay exact.
std::string GroupedByteCount(std::int64_t Size, const TFormatSettings& fs)
{
    if (Size == 0)
        return {};
    const bool negative = Size < 0;
    std::uint64_t value = negative ? 0 - static_cast<std::uint64_t>(Size) : static_cast<std::uint64_t>(Size);
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += fs.ThousandSeparator;
        text += digits[i];
    }
    return negative ? "-" + text : text;
}

// The name a folder path ends in, which names it from its parent: "up" for "incoming/up/".
std::string OwnName(const std::string& Dir)
{
    std::string path = Dir;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::string name = ExtractRemoteName(path);
    return name.empty() ? Dir : name;
}

bool IsAbsoluteRemote(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

// What a search or report enters a sub-folder by: its walked path where that is absolute or the
// walk did not enter the parent, its name from inside the parent otherwise.
std::string SubFolderTarget(const std::string& sub, const std::string& name, bool parentEntered)
{
    return IsAbsoluteRemote(sub) || !parentEntered ? sub : name;
}

class EVekFTPWalkFailed : public Exception {
public:
    EVekFTPWalkFailed() : Exception("Entries of the walk failed.") {}
};

} // namespace

// The state of one tree operation: the host's callbacks, the folders entered so far (by the
// server's current-folder answer, where it can be read), and the walked paths of the folders the
// walk stands in.
struct TVekFTPBase::TTreeWalk {
    // The operation's own hold on the host's callbacks, kept by the engine, so the walk takes
    // and drops no reference: nothing of the host is touched after the report.
    explicit TTreeWalk(const TFormInt& formInt) : form(formInt) {}

    const TFormInt& form;
    std::set<std::string> visited;
    std::vector<std::string> chain;
    // The tree report's indent: 1 for the entries of the top folder.
    std::int32_t depth = 1;
    // An entry failed on its own: the operation fails once the walk has ended.
    bool failed = false;

    // The entry's own failed line and reason for the host. A "%" of the reason is doubled, so a
    // host that formats the status with the path shows it as it is.
    void Fail(const std::string& path, const std::string& reason)
    {
        failed = true;
        form.ShowStatus(std::string(WalkFailedStatus) + ReplaceAll(reason, "%", "%%"), path);
    }
    // A name that would leave the folder or cannot be sent fails as that entry, a folder by a
    // path that ends in "/" as every failed folder's does.
    bool Walkable(const std::string& dir, const TIdFTPListItem& entry, const std::string& name)
    {
        if (IsWalkableName(name))
            return true;
        const std::string path = AppendSlash(dir) + name;
        Fail(entry.ItemKind == ikDirectory ? AppendSlash(path) : path, sUnsafeRemoteName);
        return false;
    }
    // A sub-folder below the depth bound fails as that folder; a server that presents a link
    // cycle as folders ends there.
    bool MayDescend(const std::string& path)
    {
        if (chain.size() < MaxWalkDepth)
            return true;
        Fail(AppendSlash(path), EVekFTPTreeTooDeep(path).what());
        return false;
    }
    // A folder the server's answer names as one entered before is not walked again; a server
    // whose answer cannot be read has no such check.
    bool FirstVisit(const std::string& serverDir) { return serverDir.empty() || visited.insert(serverDir).second; }

    // The walked path of the folder the walk stands in, for the life of the object.
    class Level {
    public:
        Level(TTreeWalk& walk, const std::string& path) : walk_(walk) { walk_.chain.push_back(path); }
        ~Level() { walk_.chain.pop_back(); }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        TTreeWalk& walk_;
    };

    // Where a walk that cannot go on in a folder returns to: the folder it came from by its
    // absolute path where it has one, as ".." may lead elsewhere after a link.
    std::string Parent() const
    {
        return chain.size() > 1 && IsAbsoluteRemote(chain[chain.size() - 2]) ? chain[chain.size() - 2] : "..";
    }
};

// --- walk orders ---

std::string TVekFTPBase::WalkFromLast(const TIdFTPListItems& Entries, const TEntryVisit& Visit) const
{
    for (std::size_t i = Entries.Count(); i-- > 0;) {
        const TIdFTPListItem& entry = *Entries.Items(i);
        if (FStop.load(std::memory_order_acquire))
            return entry.FileName().str();
        if (!IsDotEntry(entry))
            Visit(entry, entry.FileName().str());
    }
    return {};
}

void TVekFTPBase::WalkFromFirst(const TIdFTPListItems& Entries, const TEntryVisit& Visit) const
{
    for (const TIdFTPListItem* entry : Entries) {
        if (FStop.load(std::memory_order_acquire))
            return;
        if (!IsDotEntry(*entry))
            Visit(*entry, entry->FileName().str());
    }
}

std::string TVekFTPBase::ReadableCurrentDir()
{
    std::string dir;
    try {
        FFTPClient->QueryCurrentDir(dir);
    } catch (const EIdReplyRFCError&) {
        return {};
    }
    return dir;
}

bool TVekFTPBase::OpenTreeFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path,
                                 TIdFTPListItems& entries, bool keepPermissions, const std::function<void()>& entered)
{
    bool inside = false;
    try {
        FFTPClient->ChangeRemoteDir(Dir);
        inside = true;
        if (!walk.FirstVisit(ReadableCurrentDir()))
            throw Exception(sReachedBefore);
        if (entered)
            entered();
        ListWalkFolder(*FFTPClient, entries, keepPermissions);
        return true;
    } catch (...) {
        walk.Fail(AppendSlash(Path), CurrentFailureText());
    }
    entries.Clear();
    // Never go on by bare names inside the wrong folder.
    if (inside)
        FFTPClient->ChangeRemoteDir(walk.Parent());
    return false;
}

// --- permission change ---

void TVekFTPBase::RunChmodTree(void*)
{
    TTreeWalk walk(FParams.FormInt);
    Guarded(rcChmod, [&] {
        SendChmod(FParams.Str1, FParams.Str2);
        ChmodFolder(walk, FParams.Str1, FParams.Str1, FParams.Str2);
        if (walk.failed)
            throw EVekFTPWalkFailed();
        ReportSucceeded(rcChmod);
    });
}

void TVekFTPBase::ChmodFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path, const std::string& Mode)
{
    TTreeWalk::Level level(walk, Path);
    TIdFTPListItems copy;
    if (!OpenTreeFolder(walk, Dir, Path, copy, false, [&] { walk.form.NotifyRemoteChange(Path, ""); }))
        return;
    WalkFromLast(copy, [&](const TIdFTPListItem& entry, const std::string& name) {
        if (!walk.Walkable(Path, entry, name))
            return;
        walk.form.ShowStatus(sChmodStatus, Path);
        FFTPClient->SendCommandExpecting("SITE CHMOD " + Mode + " " + name, -1);
        if (entry.ItemKind == ikDirectory) {
            walk.form.CountItem(false);
            const std::string sub = AppendSlash(Path) + name;
            if (walk.MayDescend(sub))
                ChmodFolder(walk, name, sub, Mode);
        } else {
            walk.form.CountItem(true);
            walk.form.NotifyRemoteChange(Path, name);
        }
        walk.form.ShowCounters(sChmodCounters);
    });
    FFTPClient->ChangeRemoteDir("..");
    walk.form.NotifyRemoteChange(Path, Dir);
}

// --- delete ---

void TVekFTPBase::RunDeleteFileCounted(void*)
{
    const TFormInt& form = FParams.FormInt;
    Guarded(rcDeleteTree, [&] {
        FFTPClient->DeleteRemoteFile(FParams.Str1);
        form.CountItem(true);
        ReportSucceeded(rcDeleteTree);
    });
}

void TVekFTPBase::RunDeleteTree(void*)
{
    TTreeWalk walk(FParams.FormInt);
    Guarded(rcDeleteTree, [&] {
        // A folder that cannot be entered or listed deletes nothing, so it is no success.
        DeleteFolder(walk, FParams.Str1, FParams.Str1);
        if (walk.failed)
            throw EVekFTPWalkFailed();
        ReportSucceeded(rcDeleteTree);
    });
}

void TVekFTPBase::DeleteFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path)
{
    TTreeWalk::Level level(walk, Path);
    TIdFTPListItems copy;
    const bool opened = OpenTreeFolder(walk, Dir, Path, copy, false, [&] {
        walk.form.NotifyTreeDelete(Path, "");
        walk.form.NotifyRemoteChange(Path, "");
        walk.form.ShowStatus(sDeleteStatus, Path);
    });
    if (!opened)
        return;
    const std::string stoppedAt = WalkFromLast(copy, [&](const TIdFTPListItem& entry, const std::string& name) {
        if (!walk.Walkable(Path, entry, name))
            return;
        if (entry.ItemKind == ikDirectory) {
            const std::string sub = AppendSlash(Path) + name;
            if (walk.MayDescend(sub))
                DeleteFolder(walk, name, sub);
            return;
        }
        FFTPClient->DeleteRemoteFile(name);
        walk.form.NotifyRemoteChange(Path, name);
        walk.form.CountItem(true);
        walk.form.ShowCounters(sDeleteCounters);
    });
    FFTPClient->ChangeRemoteDir("..");
    // From the parent the folder is named by its own name: a nested relative path such as
    // "incoming/up" would name another folder from there.
    FFTPClient->RemoveRemoteDir(OwnName(Dir));
    walk.form.CountItem(false);
    walk.form.ShowCounters(sDeleteCounters);
    walk.form.NotifyRemoteChange(Path, Dir);
    walk.form.NotifyTreeDelete(Path, stoppedAt);
}

// --- search and tree report ---

void TVekFTPBase::RunSearch(void*)
{
    TTreeWalk walk(FParams.FormInt);
    Guarded(rcSearch, [&] {
        FCache->Clear();
        // The engine keeps its own cache object whatever the host does with the reference.
        TCatchItems* cache = FCache.get();
        walk.form.FillCache(FParams.Str1, cache);
        SearchFolder(walk, FParams.Str1, FParams.Str1, FParams.Str2, FParams.Flag1, FParams.Flag2);
        if (walk.failed)
            throw EVekFTPWalkFailed();
        FCache->Clear();
        ReportSucceeded(rcSearch);
    });
}

void TVekFTPBase::RunTreeReport(void*)
{
    TTreeWalk walk(FParams.FormInt);
    Guarded(rcTreeReport, [&] {
        FCache->Clear();
        TCatchItems* cache = FCache.get();
        walk.form.FillCache(FParams.Str1, cache);
        {
            std::lock_guard guard(FReportLock);
            FReport->Clear();
            FReport->Add(FParams.Str2);
        }
        walk.depth = 1;
        ReportFolder(walk, FParams.Str1, FParams.Str1, FParams.Flag1, FParams.Flag2);
        if (walk.failed)
            throw EVekFTPWalkFailed();
        FCache->Clear();
        ReportSucceeded(rcTreeReport);
    });
}

bool TVekFTPBase::VisitFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path, bool UseHostCache,
                              TIdFTPListItems& entries)
{
    walk.form.ShowStatus(sSearchStatus, Path);
    if (UseHostCache && walk.form.IsDirCached(Path)) {
        CacheToListing(*FCache, Path, entries, FFormatSettings);
        return false;
    }
    return OpenTreeFolder(walk, Dir, Path, entries, true, {});
}

void TVekFTPBase::SearchFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path,
                               const std::string& Mask, bool Recursive, bool UseHostCache)
{
    TTreeWalk::Level level(walk, Path);
    TIdFTPListItems entries;
    const bool entered = VisitFolder(walk, Dir, Path, UseHostCache, entries);
    WalkFromFirst(entries, [&](const TIdFTPListItem& entry, const std::string& name) {
        if (!walk.Walkable(Path, entry, name))
            return;
        const bool folder = entry.ItemKind == ikDirectory;
        walk.form.AddFoundItem(Path, Mask, name, DateTimeToStr(entry.LastModified, FFormatSettings),
                               entry.RawLine.str(), entry.Size, folder);
        const std::string sub = AppendSlash(Path) + name;
        if (Recursive && folder && walk.MayDescend(sub))
            SearchFolder(walk, SubFolderTarget(sub, name, entered), sub, Mask, Recursive, UseHostCache);
    });
    if (entered)
        FFTPClient->ChangeRemoteDir("..");
}

void TVekFTPBase::ReportFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Path, bool Recursive,
                               bool UseHostCache)
{
    TTreeWalk::Level level(walk, Path);
    TIdFTPListItems entries;
    const bool entered = VisitFolder(walk, Dir, Path, UseHostCache, entries);
    WalkFromFirst(entries, [&](const TIdFTPListItem& entry, const std::string& name) {
        if (!walk.Walkable(Path, entry, name))
            return;
        const bool folder = entry.ItemKind == ikDirectory;
        const std::string modified = DateTimeToStr(entry.LastModified, FFormatSettings);
        const std::string permissions = entry.RawLine.str();
        walk.form.AddFoundItem(Path, std::string(TreeReportMask), name, modified, permissions, entry.Size, folder);
        if (!folder) {
            AddReportLine(TabIndent(walk.depth) + name + "  " + SizeToText(entry.Size, FFormatSettings) + " (" +
                          GroupedByteCount(entry.Size, FFormatSettings) + " bytes)" + " " + modified + "  " +
                          permissions);
            return;
        }
        AddReportLine(TabIndent(walk.depth) + "<Dir>" + name + "  " + modified + "  " + permissions);
        const std::string sub = AppendSlash(Path) + name;
        if (Recursive && walk.MayDescend(sub)) {
            ++walk.depth;
            ReportFolder(walk, SubFolderTarget(sub, name, entered), sub, Recursive, UseHostCache);
            --walk.depth;
        }
    });
    if (entered)
        FFTPClient->ChangeRemoteDir("..");
}

void TVekFTPBase::AddReportLine(const std::string& line)
{
    std::lock_guard guard(FReportLock);
    FReport->Add(line);
}

// --- the queue operations' directory cache ---

void TVekFTPBase::CacheRemoteDirs(const TStringList& Folders)
{
    vekftp::CacheRemoteDirs(*FFTPClient, Folders, *FCache, FStop, FFormatSettings);
}

bool TVekFTPBase::CacheContains(const std::string& Folder, const std::string& Name) const
{
    return CacheHolds(*FCache, Folder, Name);
}

} // namespace vekftp
