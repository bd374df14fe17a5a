// The engine's remote tree operations: recursive permission change and delete, the remote search
// and the tree report, and the queue operations' directory cache. Every walk works on its own copy
// of a folder's parsed listing, polls the stop flag at each entry, skips names that would reach
// another folder and MLSD entries naming the listed folder or its parent, enters no folder twice
// and stops with an error below a fixed depth.
#include "engine/VekFtpBse.h"

#include <set>
#include <string_view>
#include <vector>

#include "engine/allvar.h"
#include "listing/IdFTPList.h"
#include "listing/IdFTPListTypes.h"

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

} // namespace

// The state of one tree operation: the host's callbacks, the folders entered so far (as the
// server names them), and the chain of folders the walk stands in.
struct TVekFTPBase::TTreeWalk {
    // The operation's own hold on the host's callbacks, kept by the engine, so the walk takes
    // and drops no reference: nothing of the host is touched after the report.
    explicit TTreeWalk(const TFormInt& formInt) : form(formInt) {}

    const TFormInt& form;
    std::set<std::string> visited;
    std::vector<std::string> chain;
    // The tree report's indent: 1 for the entries of the top folder.
    std::int32_t depth = 1;

    // One folder deeper for the life of the object; raises below the depth bound.
    class Level {
    public:
        Level(TTreeWalk& walk, const std::string& dir) : walk_(walk)
        {
            if (walk_.chain.size() >= MaxWalkDepth)
                throw EVekFTPTreeTooDeep(dir);
        }
        // The folder the walk now stands in; false when it was entered before.
        bool Enter(const std::string& cur)
        {
            walk_.chain.push_back(cur);
            pushed_ = true;
            return walk_.visited.insert(cur).second;
        }
        ~Level()
        {
            if (pushed_)
                walk_.chain.pop_back();
        }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        TTreeWalk& walk_;
        bool pushed_ = false;
    };

    // Where a walk that cannot go on in a folder returns to: the folder it came from when known.
    // A server whose current-folder answer does not follow the names walked would make ".." go
    // elsewhere.
    std::string ParentOf(std::size_t level) const { return level > 0 ? chain[level - 1] : std::string(".."); }
};

// --- walk orders ---

std::string TVekFTPBase::WalkFromLast(const TIdFTPListItems& Entries, const TEntryVisit& Visit,
                                      bool VisitUnwalkable) const
{
    for (std::size_t i = Entries.Count(); i-- > 0;) {
        const TIdFTPListItem& entry = *Entries.Items(i);
        if (FStop.load(std::memory_order_acquire) || IsDotEntry(entry))
            return entry.FileName().str();
        const std::string name = entry.FileName().str();
        if (VisitUnwalkable || IsWalkableName(name))
            Visit(entry, name);
    }
    return {};
}

void TVekFTPBase::WalkFromFirst(const TIdFTPListItems& Entries, const TEntryVisit& Visit) const
{
    for (const TIdFTPListItem* entry : Entries) {
        if (FStop.load(std::memory_order_acquire))
            return;
        const std::string name = entry->FileName().str();
        if (!IsDotEntry(*entry) && IsWalkableName(name))
            Visit(*entry, name);
    }
}

// --- permission change ---

void TVekFTPBase::RunChmodTree(void*)
{
    TTreeWalk walk(FParams.FormInt);
    Guarded(rcChmod, [&] {
        SendChmod(FParams.Str1, FParams.Str2);
        ChmodFolder(walk, FParams.Str1, FParams.Str2);
        ReportSucceeded(rcChmod);
    });
}

void TVekFTPBase::ChmodFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Mode)
{
    TTreeWalk::Level level(walk, Dir);
    const std::size_t here = walk.chain.size();
    FFTPClient->ChangeRemoteDir(Dir);
    std::string cur;
    FFTPClient->QueryCurrentDir(cur);
    if (!level.Enter(cur)) {
        // Reached again through a link: its entries were changed on the first visit.
        FFTPClient->ChangeRemoteDir(walk.ParentOf(here));
        return;
    }
    walk.form.NotifyRemoteChange(cur, "");
    FFTPClient->ListCurrentDirectory();
    TIdFTPListItems copy;
    CopyWalkEntries(FFTPClient->ParsedListing(), copy, false);
    WalkFromLast(copy, [&](const TIdFTPListItem& entry, const std::string& name) {
        walk.form.ShowStatus(sChmodStatus, cur);
        FFTPClient->SendCommandExpecting("SITE CHMOD " + Mode + " " + name, -1);
        if (entry.ItemKind == ikDirectory) {
            walk.form.CountItem(false);
            ChmodFolder(walk, name, Mode);
        } else {
            walk.form.CountItem(true);
            walk.form.NotifyRemoteChange(cur, name);
        }
        walk.form.ShowCounters(sChmodCounters);
    });
    FFTPClient->ChangeRemoteDir("..");
    walk.form.NotifyRemoteChange(cur, Dir);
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

// Deleting a folder that cannot be entered or listed deletes nothing, so it is no success.
class EVekFTPFolderNotEntered : public Exception {
public:
    explicit EVekFTPFolderNotEntered(const std::string& dir) : Exception("Cannot open remote folder " + dir) {}
};

void TVekFTPBase::RunDeleteTree(void*)
{
    TTreeWalk walk(FParams.FormInt);
    Guarded(rcDeleteTree, [&] {
        if (!DeleteFolder(walk, FParams.Str1))
            throw EVekFTPFolderNotEntered(FParams.Str1);
        ReportSucceeded(rcDeleteTree);
    });
}

bool TVekFTPBase::DeleteFolder(TTreeWalk& walk, const std::string& Dir)
{
    TTreeWalk::Level level(walk, Dir);
    const std::size_t here = walk.chain.size();
    std::string cur;
    bool entered = false;
    bool opened = false;
    try {
        FFTPClient->ChangeRemoteDir(Dir);
        entered = true;
        FFTPClient->QueryCurrentDir(cur);
        // A folder reached again through a link is left alone: deleting through the link would
        // empty the folder elsewhere, and the link itself stays, so the enclosing removal fails.
        if (level.Enter(cur)) {
            walk.form.NotifyTreeDelete(cur, "");
            walk.form.NotifyRemoteChange(cur, "");
            walk.form.ShowStatus(sDeleteStatus, cur);
            FFTPClient->ListCurrentDirectory();
            opened = true;
        }
    } catch (...) {
        // A folder that cannot be entered or listed is treated as absent.
    }
    if (!opened) {
        // Never go on deleting by bare names inside the wrong folder.
        if (entered)
            FFTPClient->ChangeRemoteDir(walk.ParentOf(here));
        return false;
    }
    TIdFTPListItems copy;
    CopyWalkEntries(FFTPClient->ParsedListing(), copy, false);
    const std::string stoppedAt = WalkFromLast(copy, [&](const TIdFTPListItem& entry, const std::string& name) {
        if (entry.ItemKind == ikDirectory) {
            DeleteFolder(walk, name);
            return;
        }
        FFTPClient->DeleteRemoteFile(name);
        walk.form.NotifyRemoteChange(cur, name);
        walk.form.CountItem(true);
        walk.form.ShowCounters(sDeleteCounters);
    });
    FFTPClient->ChangeRemoteDir("..");
    FFTPClient->RemoveRemoteDir(Dir);
    walk.form.CountItem(false);
    walk.form.ShowCounters(sDeleteCounters);
    walk.form.NotifyRemoteChange(cur, Dir);
    walk.form.NotifyTreeDelete(cur, stoppedAt);
    return true;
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
        SearchFolder(walk, FParams.Str1, FParams.Str2, FParams.Flag1, FParams.Flag2);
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
        ReportFolder(walk, FParams.Str1, FParams.Flag1, FParams.Flag2);
        FCache->Clear();
        ReportSucceeded(rcTreeReport);
    });
}

bool TVekFTPBase::VisitFolder(TTreeWalk& walk, const std::string& Dir, bool UseHostCache, TIdFTPListItems& entries,
                              std::string& cur)
{
    walk.form.ShowStatus(sSearchStatus, Dir);
    const bool cached = UseHostCache && walk.form.IsDirCached(Dir);
    cur = Dir;
    if (cached) {
        CacheToListing(*FCache, Dir, entries, FFormatSettings);
        return true;
    }
    try {
        FFTPClient->ChangeRemoteDir(Dir);
        FFTPClient->QueryCurrentDir(cur);
        FFTPClient->ListCurrentDirectory();
        CopyWalkEntries(FFTPClient->ParsedListing(), entries, true);
    } catch (...) {
        // A folder that cannot be entered or listed gives what was gathered before.
    }
    return false;
}

void TVekFTPBase::SearchFolder(TTreeWalk& walk, const std::string& Dir, const std::string& Mask, bool Recursive,
                               bool UseHostCache)
{
    TTreeWalk::Level level(walk, Dir);
    TIdFTPListItems entries;
    std::string cur;
    const bool cached = VisitFolder(walk, Dir, UseHostCache, entries, cur);
    if (!level.Enter(cur))
        entries.Clear(); // reached again through a link: reported on the first visit
    WalkFromFirst(entries, [&](const TIdFTPListItem& entry, const std::string& name) {
        const bool folder = entry.ItemKind == ikDirectory;
        walk.form.AddFoundItem(cur, Mask, name, DateTimeToStr(entry.LastModified, FFormatSettings), entry.RawLine.str(),
                               entry.Size, folder);
        if (Recursive && folder)
            SearchFolder(walk, AppendSlash(cur) + name, Mask, Recursive, UseHostCache);
    });
    if (!cached)
        FFTPClient->ChangeRemoteDir("..");
}

void TVekFTPBase::ReportFolder(TTreeWalk& walk, const std::string& Dir, bool Recursive, bool UseHostCache)
{
    TTreeWalk::Level level(walk, Dir);
    TIdFTPListItems entries;
    std::string cur;
    const bool cached = VisitFolder(walk, Dir, UseHostCache, entries, cur);
    if (!level.Enter(cur))
        entries.Clear();
    WalkFromFirst(entries, [&](const TIdFTPListItem& entry, const std::string& name) {
        const bool folder = entry.ItemKind == ikDirectory;
        const std::string modified = DateTimeToStr(entry.LastModified, FFormatSettings);
        const std::string permissions = entry.RawLine.str();
        walk.form.AddFoundItem(cur, std::string(TreeReportMask), name, modified, permissions, entry.Size, folder);
        if (!folder) {
            AddReportLine(TabIndent(walk.depth) + name + "  " + SizeToText(entry.Size, FFormatSettings) + " (" +
                          GroupedByteCount(entry.Size, FFormatSettings) + " bytes)" + " " + modified + "  " +
                          permissions);
            return;
        }
        AddReportLine(TabIndent(walk.depth) + "<Dir>" + name + "  " + modified + "  " + permissions);
        if (Recursive) {
            ++walk.depth;
            ReportFolder(walk, AppendSlash(cur) + name, Recursive, UseHostCache);
            --walk.depth;
        }
    });
    if (!cached)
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
