#include "HostTree.h"

#include <fnmatch.h>

#include "HostFolders.h"
#include "HostOutput.h"
#include "HostText.h"
#include "listing/IdFTPListFormat.h"
#include "platform/rtl/FormatSettings.h"

namespace vekftp::host {

namespace {

// "/pub" gives "/pub/", "/" stays as it is, and an empty folder becomes "/".
std::string WithSlash(const std::string& dir)
{
    return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

void PrintLine(const std::string& line)
{
    PrintLines(line + "\n");
}

} // namespace

THostTree::THostTree(THostSession& session, const THostOptions& options) : session_(session), options_(options)
{
}

std::string THostTree::WalkedPath(const std::string& dir)
{
    const std::string current = CurrentRemoteDir(session_);
    // A server whose current folder cannot be read leaves the path as the user gave it.
    return current.empty() && (dir.empty() || dir[0] != '/') ? dir : AbsoluteRemotePath(current, dir);
}

void THostTree::RunWalk(std::int32_t code, const std::function<void()>& start)
{
    THostFormInt& form = session_.FormInt();
    std::int64_t failures = 0;
    form.OnWalkFailed = [&](const std::string& path, const std::string& reason) {
        ++failures;
        PrintLine("failed\t" + path + "\t" + reason);
    };
    // The hook goes with the walk, however it ends.
    struct TUnhook {
        THostFormInt& form;
        ~TUnhook() { form.OnWalkFailed = {}; }
    } unhook{form};
    try {
        session_.Run(code, start);
    } catch (const EHostFailure& e) {
        if (failures == 0 || session_.LastReplyCode() >= 400)
            throw;
        throw EHostFailure(e.Code, std::to_string(failures) + (failures == 1 ? " entry" : " entries") + " failed");
    }
}

std::exception_ptr THostTree::RunGathering(std::int32_t code, const std::function<void()>& start)
{
    try {
        RunWalk(code, start);
        if (options_.Cache)
            session_.FormInt().KeepFound(!options_.NoRecurse);
    } catch (const EHostFailure&) {
        return std::current_exception();
    }
    return {};
}

void THostTree::RunCounted(std::int32_t code, const std::function<void()>& start)
{
    THostFormInt& form = session_.FormInt();
    try {
        RunWalk(code, start);
    } catch (...) {
        if (!form.CountersText().empty())
            session_.Note(form.CountersText());
        form.BeginOperation();
        throw;
    }
    if (!form.CountersText().empty())
        session_.Note(form.CountersText());
    form.BeginOperation();
}

void THostTree::DeleteTree(const std::string& dir)
{
    THostFormInt& form = session_.FormInt();
    form.BeginOperation();
    // A file's change comes before its count, a folder's count before its change: a folder
    // counted since the last change is the one the change names.
    bool folderCounted = false;
    form.OnCountItem = [&](bool isFile) { folderCounted = !isFile; };
    form.OnRemoteChange = [&](const std::string& at, const std::string& name) {
        if (name.empty())
            return;
        PrintLine(folderCounted ? "removed\t" + WithSlash(at) : "deleted\t" + WithSlash(at) + name);
        folderCounted = false;
    };
    const TWide wide(WalkedPath(dir));
    RunCounted(rcDeleteTree, [&] { session_.Engine().StartDeleteTree(wide); });
}

void THostTree::ChmodTree(const std::string& mode, const std::string& dir)
{
    THostFormInt& form = session_.FormInt();
    form.BeginOperation();
    // A file is counted, then changed; a folder is counted, then entered.
    bool fileCounted = false;
    form.OnCountItem = [&](bool isFile) { fileCounted = isFile; };
    form.OnRemoteChange = [&](const std::string& at, const std::string& name) {
        if (name.empty())
            PrintLine("changed\t" + WithSlash(at));
        else if (fileCounted)
            PrintLine("changed\t" + WithSlash(at) + name);
        fileCounted = false;
    };
    // The engine takes the digits as they read in decimal: 644 is sent as "644".
    const std::int32_t digits = std::stoi(mode);
    const TWide wide(WalkedPath(dir));
    RunCounted(rcChmod, [&] { session_.Engine().StartChmodTree(wide, digits); });
}

void THostTree::Find(const std::string& dir, const std::string& mask)
{
    THostFormInt& form = session_.FormInt();
    form.BeginOperation();
    form.UseCache = options_.Cache;
    const bool recursive = !options_.NoRecurse;
    const TWide wideDir(WalkedPath(dir)), wideMask(mask);
    // What was found is printed also when a folder failed.
    const std::exception_ptr failure =
        RunGathering(rcSearch, [&] { session_.Engine().StartSearch(wideDir, wideMask, recursive, options_.Cache); });
    // The dates come as the engine writes them: the regional text of this process's locale.
    const TFormatSettings regional = TFormatSettings::FromLocale("");
    std::string out;
    for (const TFoundItem& found : form.Found()) {
        if (fnmatch(mask.c_str(), found.Name.c_str(), 0) != 0)
            continue;
        TIdFTPListItems items;
        TIdFTPListItem& item = *items.Add();
        item.SetFileName(WithSlash(found.Dir) + found.Name);
        item.ItemKind = found.IsFolder ? ikDirectory : ikFile;
        item.Size = found.Size;
        item.HasLastModified = TryStrToDateTime(found.Modified, item.LastModified, regional);
        out += FormatListingEntry(item) + "\n";
    }
    form.BeginOperation();
    PrintLines(out);
    if (failure)
        std::rethrow_exception(failure);
}

void THostTree::Tree(const std::string& dir)
{
    THostFormInt& form = session_.FormInt();
    form.BeginOperation();
    form.UseCache = options_.Cache;
    const bool recursive = !options_.NoRecurse;
    const TWide wideDir(WalkedPath(dir)), header(dir);
    // The report made so far is printed also when a folder failed.
    const std::exception_ptr failure = RunGathering(
        rcTreeReport, [&] { session_.Engine().StartTreeReport(wideDir, header, recursive, options_.Cache); });
    form.BeginOperation();
    std::string text = TWide::Adopt(session_.Engine().GetReportText()).str();
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    PrintLines(out);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vekftp::host
