#include "HostFolders.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "HostOutput.h"
#include "HostText.h"

namespace vekftp::host {

namespace {

namespace fs = std::filesystem;

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Splits a folder path into the folder that holds it and its name; refuses what names no folder
// of its own.
void SplitFolder(const std::string& path, std::string& parent, std::string& name, char separator)
{
    const std::size_t at = path.rfind(separator);
    name = at == std::string::npos ? path : path.substr(at + 1);
    parent = at == std::string::npos ? std::string() : path.substr(0, at == 0 ? 1 : at);
    if (name.empty() || name == "." || name == "..")
        throw EUsage("name the folder itself, not '" + path + "'");
}

// The outcome of each entry of the walk, printed once the engine has moved on to the next entry
// or has ended. The engine shows every entry before it fails it, a folder by its path ending in
// "/", and writes the entry's reason into the item when it fails it; the host empties the reason
// as each entry starts: a reason left means that entry failed. An upload walk marks the item as
// sending before it shows the next file, so its state says nothing then; once the walk has ended
// early, the state and the transfer flag tell whether the last file arrived.
class TFileLines {
public:
    explicit TFileLines(TTransItem& item) : item_(item) {}

    // False when the entry is the one shown last: an upload shows it before and inside its transfer.
    bool Next(const std::string& path)
    {
        std::lock_guard lock(lock_);
        if (path == current_)
            return false;
        FlushLocked(true);
        current_ = path;
        item_.ErrorText = u"";
        return true;
    }
    // ended: the walk went on past the last entry shown, or ended normally.
    void Flush(bool ended)
    {
        std::lock_guard lock(lock_);
        FlushLocked(ended);
    }
    std::int64_t FailedFiles() const { return failedFiles_; }
    std::int64_t FailedFolders() const { return failedFolders_; }
    std::int64_t Files() const { return files_; }

private:
    void FlushLocked(bool ended)
    {
        if (current_.empty())
            return;
        std::string why = Utf16ToUtf8(item_.ErrorText.Get());
        const bool arrived = item_.State == tsDone && !item_.InTransfer;
        if (why.empty() && !ended && !arrived)
            why = "not transferred";
        const bool folder = current_.back() == '/';
        if (!folder)
            ++files_;
        std::string line = "ok\t" + current_ + "\n";
        if (!why.empty()) {
            ++(folder ? failedFolders_ : failedFiles_);
            line = "failed\t" + current_ + "\t" + why + "\n";
        }
        PrintLines(line);
        current_.clear();
    }

    TTransItem& item_;
    std::mutex lock_;
    std::string current_;
    std::int64_t failedFiles_ = 0;
    std::int64_t failedFolders_ = 0;
    std::int64_t files_ = 0;
};

std::string Plural(std::int64_t count, const char* word)
{
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

} // namespace

std::string AbsoluteRemotePath(const std::string& current, const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return WithoutTrailingSlash(path);
    const std::string base = current.empty() || current.back() != '/' ? current + "/" : current;
    return WithoutTrailingSlash(base + path);
}

std::string CurrentRemoteDir(THostSession& session)
{
    return session.Sync(rcReadCurrentDir, [&session] { return TWide::Adopt(session.Engine().ReadCurrentDir()).str(); });
}

THostFolders::THostFolders(THostSession& session, const THostOptions& options) : session_(session), options_(options)
{
}

std::uint8_t THostFolders::ItemMode() const
{
    if (options_.Resume)
        return tmResume;
    if (options_.SkipExisting)
        return tmSkipExisting;
    return tmReplace;
}

void THostFolders::Download(const std::string& remote, const std::string& localParent)
{
    const std::string current = CurrentRemoteDir(session_);
    std::string remoteDir, name;
    SplitFolder(AbsoluteRemotePath(current, remote), remoteDir, name, '/');
    std::error_code ec;
    const fs::path local = fs::absolute(localParent.empty() ? "." : localParent, ec);
    if (ec)
        throw EHostFailure(rcCheckQueue, "cannot use local folder " + localParent + ": " + ec.message());

    TTransItem& item =
        AddFolderItem(tdDownload, current, name, WithoutTrailingSlash(local.lexically_normal().string()), remoteDir);
    Run(item, (local / name).lexically_normal().string());
}

void THostFolders::Upload(const std::string& local, const std::string& remoteParent)
{
    const std::string current = CurrentRemoteDir(session_);
    std::error_code ec;
    const fs::path full = fs::absolute(local, ec).lexically_normal();
    if (ec)
        throw EHostFailure(rcCheckQueue, "cannot use local folder " + local + ": " + ec.message());
    std::string localDir, name;
    SplitFolder(WithoutTrailingSlash(full.string()), localDir, name, '/');
    const std::string remoteDir = remoteParent.empty() ? current : AbsoluteRemotePath(current, remoteParent);

    TTransItem& item = AddFolderItem(tdUpload, current, name, localDir, remoteDir);
    Run(item, AbsoluteRemotePath(remoteDir, name));
}

TTransItem& THostFolders::AddFolderItem(std::uint8_t direction, const std::string& current, const std::string& name,
                                        const std::string& localDir, const std::string& remoteDir)
{
    THostFormInt& form = session_.FormInt();
    form.CurrentRemoteDir = current;
    TTransItem& item = *form.Queue.Add();
    item.Direction = direction;
    item.IsFolder = true;
    item.Name = Utf8ToUtf16(name);
    item.LocalDir = Utf8ToUtf16(localDir);
    item.RemoteDir = Utf8ToUtf16(remoteDir);
    item.ImageMode = !options_.Ascii;
    item.Mode = ItemMode();
    return item;
}

void THostFolders::Run(TTransItem& item, const std::string& target)
{
    THostQueueRun run(session_, item);
    run.Check();
    const bool modeGiven = options_.Overwrite || options_.Resume || options_.SkipExisting;
    if (!item.InfoMissing && !modeGiven)
        throw EHostFailure(rcCheckQueue, target + " exists; give --overwrite, --resume or --skip-existing");

    TFileLines lines(item);
    std::int64_t shown = 0;
    // The walk has put the file's size into the item before it shows the file.
    const bool download = item.Direction == tdDownload;
    session_.FormInt().OnTransferFile = [&](const std::string& path, const std::string& name) {
        // A folder is shown only to fail it: no transfer follows.
        const bool folder = !path.empty() && path.back() == '/';
        if (lines.Next(path) && !folder)
            ++shown;
        if (!folder)
            session_.ShowFileProgress("file " + std::to_string(shown) + ": " + name,
                                      download ? item.RemoteSize.load() : item.LocalSize.load());
    };
    // The engine averages the speed the host keeps for each file of the walk.
    session_.SetOnTransferEnd(
        [&item](std::int64_t bytes, double seconds) { item.Speed = seconds > 0 ? double(bytes) / seconds : 0; });
    try {
        run.Process();
    } catch (...) {
        lines.Flush(false);
        throw;
    }
    lines.Flush(true);
    session_.Note(target + ": " + Plural(item.FileCount, "file") + ", " + Plural(item.FolderCount, "folder") + ", " +
                  std::to_string(item.ByteCount.load()) + " bytes");
    std::string failed;
    if (lines.FailedFiles() > 0)
        failed = std::to_string(lines.FailedFiles()) + " of " + Plural(lines.Files(), "file") + " failed";
    if (lines.FailedFolders() > 0)
        failed += (failed.empty() ? "" : ", ") + Plural(lines.FailedFolders(), "folder") + " failed";
    if (!failed.empty())
        throw EHostFailure(rcProcessQueueItem, failed);
}

THostQueueRun::THostQueueRun(THostSession& session, TTransItem& item) : session_(session), item_(item)
{
}

THostQueueRun::~THostQueueRun()
{
    THostFormInt& form = session_.FormInt();
    session_.SetOnTransferEnd({});
    form.OnTransferFile = {};
    form.Queue.Clear();
}

void THostQueueRun::Check()
{
    session_.Run(rcCheckQueue, [this] { session_.Engine().StartCheckQueue(); });
    if (item_.State == tsFailed)
        throw EHostFailure(rcCheckQueue, Utf16ToUtf8(item_.ErrorText.Get()));
}

void THostQueueRun::Process()
{
    const std::int32_t index = static_cast<std::int32_t>(session_.FormInt().Queue.Count() - 1);
    session_.Run(rcProcessQueueItem, [&] { session_.Engine().StartProcessQueueItem(index); });
}

} // namespace vekftp::host
