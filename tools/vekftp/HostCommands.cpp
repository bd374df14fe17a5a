#include "HostCommands.h"

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "HostFolders.h"
#include "HostFormInt.h"
#include "HostFxp.h"
#include "HostText.h"
#include "HostTree.h"
#include "listing/IdFTPListFormat.h"
#include "platform/rtl/FileStreams.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp::host {

namespace {

namespace fs = std::filesystem;

// The last part of a slash-separated path; refused when it cannot name a local file.
std::string LocalNameFor(const std::string& remote)
{
    const std::size_t slash = remote.rfind('/');
    const std::string name = slash == std::string::npos ? remote : remote.substr(slash + 1);
    // A trailing slash leaves nothing after it, so "pub/" is refused here while "pub/a.txt" gives
    // "a.txt".
    if (name.empty() || name == "." || name == "..")
        throw EUsage("cannot take a local file name from '" + remote + "'; give LOCAL");
    return name;
}

// A missing file and an empty one both give 0, so callers treat them alike: there is nothing to
// continue from.
std::int64_t FileSizeOrZero(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// The queue resumes a file under the remote file's name: a local file named otherwise is reached
// through a link of that name in a private temporary folder, so nothing is made beside the file,
// whose folder may be read-only; removed again when this goes out of scope.
class TResumeLink {
public:
    TResumeLink(const fs::path& local, const std::string& name)
    {
        std::string pattern = (fs::temp_directory_path() / "vekftp-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "cannot create a temporary folder");
        folder_ = pattern;
        link_ = folder_ / name;
        std::error_code ec;
        fs::create_symlink(local, link_, ec);
        if (ec) {
            fs::remove(folder_, ec);
            throw std::system_error(ec, "cannot link " + local.string());
        }
    }
    ~TResumeLink()
    {
        std::error_code ec;
        fs::remove(link_, ec);
        fs::remove(folder_, ec);
    }
    TResumeLink(const TResumeLink&) = delete;
    TResumeLink& operator=(const TResumeLink&) = delete;
    const fs::path& Folder() const { return folder_; }
    const fs::path& Link() const { return link_; }

private:
    fs::path folder_;
    fs::path link_;
};

} // namespace

// Quoted and plain pieces that touch form one word: get "a b"c gives the two words get and a bc.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that "" still counts as a word, an empty one.
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            word.clear();
            inWord = false;
        } else if (c == '"' || c == '\'') {
            inWord = true;
            std::size_t j = i + 1;
            for (; j < line.size() && line[j] != c; ++j) {
                // Inside double quotes a backslash is dropped only before a quote or another
                // backslash: "a\"b" gives a"b, while "a\b" keeps its backslash. Single quotes skip
                // this test.
                if (c == '"' && line[j] == '\\' && j + 1 < line.size() && (line[j + 1] == '"' || line[j + 1] == '\\'))
                    ++j;
                word += line[j];
            }
            if (j >= line.size())
                throw EUsage("unterminated quote");
            // Leaves i on the closing quote; the loop's own increment then steps past it.
            i = j;
        } else {
            inWord = true;
            word += c;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// The options are copied, so the per-line changes RunBatch makes do not reach the caller's. The
// session and the library are held by reference and must outlive this object.
THostCommands::THostCommands(THostSession& session, const THostOptions& options, TEngineLibrary& library)
    : session_(session), options_(options), library_(library)
{
}

// The words are indexed without a length check except for optional arguments, so the caller must
// have checked the command first.
void THostCommands::Execute(const std::vector<std::string>& words)
{
    const std::string& c = words[0];
    const bool recursive = options_.Recursive;
    // What the server holds changes under anything but these: the entries kept go.
    if (c != "ls" && c != "pwd" && c != "find" && c != "tree" && c != "resume-check" && c != "get")
        session_.FormInt().DropCache();
    // The recursive forms have to be tested before the plain ones, since get, put, rm and chmod
    // appear in both groups and the first match wins.
    if (recursive && c == "get")
        THostFolders(session_, options_).Download(words[1], words.size() > 2 ? words[2] : "");
    else if (recursive && c == "put")
        THostFolders(session_, options_).Upload(words[1], words.size() > 2 ? words[2] : "");
    else if (recursive && c == "rm")
        THostTree(session_, options_).DeleteTree(words[1]);
    else if (recursive && c == "chmod")
        THostTree(session_, options_).ChmodTree(words[1], words[2]);
    else if (c == "find")
        THostTree(session_, options_).Find(words[1], words[2]);
    else if (c == "tree")
        THostTree(session_, options_).Tree(words[1]);
    else if (c == "fxp")
        SiteToSite(library_, session_, options_, words[1], words[2], words[3]);
    else if (c == "resume-check")
        CheckResume();
    else if (c == "ls")
        List({words.begin() + 1, words.end()});
    else if (c == "pwd")
        PrintCurrentDir();
    else if (c == "get")
        Get(words[1], words.size() > 2 ? words[2] : "");
    else if (c == "put")
        Put(words[1], words.size() > 2 ? words[2] : "");
    else if (c == "mkdir")
        MakeDir(words[1]);
    else if (c == "rmdir")
        RemoveDir(words[1]);
    else if (c == "rm")
        DeleteFile(words[1]);
    else if (c == "mv")
        Rename(words[1], words[2]);
    else if (c == "chmod")
        Chmod(words[1], words[2]);
    else if (c == "quote")
        Quote(words);
}

void THostCommands::RunBatch(std::istream& in)
{
    const THostOptions base = options_;
    std::string line;
    for (int number = 1; ReadBatchLine(in, line); ++number) {
        if (session_.CancelRequested())
            throw EHostCancelled(session_.CancelledStatus());
        std::vector<std::string> words;
        options_ = base;
        try {
            words = SplitCommandLine(line);
            if (words.empty() || words[0][0] == '#')
                continue;
            TakeCommandFlags(words, options_);
            CheckCommand(words, true);
            if (words[0] == "fxp")
                CheckReachable(ParseFtpUrl(words[1]).Server);
        } catch (const EUsage& e) {
            throw EUsage("line " + std::to_string(number) + ": " + e.what());
        }
        Execute(words);
    }
    options_ = base;
}

bool THostCommands::ReadBatchLine(std::istream& in, std::string& line)
{
    // Between commands nothing runs in the engine: Ctrl-C may end the program at once.
    const sigset_t set = CancelSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    const bool read = static_cast<bool>(std::getline(in, line));
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return read;
}

void THostCommands::CheckResume()
{
    session_.Run(rcCheckResume, [this] { session_.Engine().StartCheckResume(); });
    std::printf("%s\n", session_.ResumeSupported() ? "resume supported" : "resume not supported");
    // On a pipe stdout is fully buffered, so the flush lets a reading program see the answer
    // before the next command runs.
    std::fflush(stdout);
}

void THostCommands::ChangeDir(const std::string& dir)
{
    // The converted text is a named local, so it lives until Run has returned and the lambda can
    // refer to it.
    const TWide wide(dir);
    session_.Run(rcChangeDir, [&] { session_.Engine().StartChangeDir(wide); });
}

// Callers judge the outcome by the returned code; ResumePut, for one, accepts a size only from a
// 213 reply.
int THostCommands::SendCommand(const std::string& command)
{
    const TWide wide(command);
    session_.Run(rcSendCommand, [&] { session_.Engine().StartSendCommand(wide); });
    return session_.LastReplyCode();
}

void THostCommands::List(const std::vector<std::string>& args)
{
    // Listing another folder leaves the current one as it was, for the commands that follow.
    std::string back;
    if (!args.empty()) {
        back = CurrentRemoteDir(session_);
        ChangeDir(args[0]);
    }
    try {
        session_.Run(rcListDir, [this] { session_.Engine().StartListDir(); });
    } catch (const EHostFailure&) {
        if (!back.empty())
            ChangeDir(back);
        throw;
    }
    const auto items = session_.TakeListing();
    if (!back.empty())
        ChangeDir(back);
    std::string out;
    if (items)
        for (const TIdFTPListItem* item : *items) {
            std::string line = FormatListingEntry(*item);
            const std::string_view name = item->FileName().view();
            line.replace(line.size() - name.size(), name.size(), EscapeControls(name));
            out += line + "\n";
        }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

void THostCommands::PrintCurrentDir()
{
    session_.Run(rcReadCurrentDir, [this] { session_.Engine().StartReadCurrentDir(); });
    std::printf("%s\n", EscapeControls(session_.TakeCurrentDir()).c_str());
    std::fflush(stdout);
}

void THostCommands::Get(const std::string& remote, std::string local)
{
    if (local.empty())
        local = LocalNameFor(remote);
    else if (std::error_code ec; fs::is_directory(local, ec))
        local = (fs::path(local) / LocalNameFor(remote)).string();

    const std::int64_t have = options_.Resume ? FileSizeOrZero(local) : 0;
    if (options_.Resume) {
        const bool resumes = session_.Sync(rcCheckResume, [this] { return session_.Engine().IsResumeSupported(); });
        if (have > 0 && !resumes)
            throw EHostFailure(rcCheckResume, "the server cannot continue a transfer");
        // A resume from nothing still runs as one, so that what comes is kept should the link break.
        if (resumes) {
            ResumeGet(remote, local, have);
            return;
        }
    }
    const TWide wideRemote(remote), wideLocal(local);
    const bool overwrite = options_.Overwrite || options_.Resume;
    std::error_code ec;
    // The engine would refuse it too, in words that name none of the options.
    if (!overwrite && fs::exists(local, ec))
        throw EHostFailure(rcDownload, local + " exists; --overwrite replaces it, --resume continues it");
    session_.ShowProgressFor(remote);
    // The engine keeps a good local copy until its replacement is complete, and a failed download
    // removes the file it made, never one that took its place.
    session_.Run(rcDownload, [&] { session_.Engine().StartDownload(wideRemote, wideLocal, overwrite); });
    session_.Note(remote + " -> " + local + " (" + std::to_string(session_.TransferredBytes()) + " bytes)");
}

void THostCommands::ResumeGet(const std::string& remote, const std::string& local, std::int64_t have)
{
    // The queue names the file by its absolute path; the size the server answers under that name
    // tells the download whether the server sent the rest or started over.
    const std::string current = CurrentRemoteDir(session_);
    const std::string path = AbsoluteRemotePath(current, remote);
    SendCommand("SIZE " + path);
    // A missing file is made here, so that the queue finds it under any local name; it goes again
    // when nothing came, and only while it is the file made here.
    std::optional<TFileCreateNewStream> made;
    if (std::error_code ec; !fs::exists(fs::symlink_status(local, ec)))
        session_.Sync(rcDownload, [&] { made.emplace(local); });
    try {
        ResumeItem(tdDownload, current, path, local, have, remote, 0);
    } catch (...) {
        if (made && made->Size() == 0)
            made->DeleteCreated();
        throw;
    }
    session_.Note(remote + " -> " + local + " (" + std::to_string(session_.TransferredBytes()) + " bytes after " +
                  std::to_string(have) + ")");
}

void THostCommands::ResumeItem(std::uint8_t direction, const std::string& current, const std::string& remotePath,
                               const std::string& local, std::int64_t have, const std::string& label,
                               std::int64_t total)
{
    const std::int32_t code = direction == tdDownload ? rcDownload : rcUpload;
    const std::size_t slash = remotePath.rfind('/');
    const std::string name = remotePath.substr(slash + 1);
    std::error_code ec;
    const fs::path localPath = fs::absolute(local, ec).lexically_normal();
    if (ec)
        throw EHostFailure(code, "cannot use " + local + ": " + ec.message());
    std::optional<TResumeLink> link;
    if (localPath.filename() != name)
        session_.Sync(code, [&] { link.emplace(localPath, name); });

    THostFormInt& form = session_.FormInt();
    form.CurrentRemoteDir = current;
    TTransItem& item = *form.Queue.Add();
    THostQueueRun run(session_, item);
    item.Direction = direction;
    item.Name = Utf8ToUtf16(name);
    item.RemoteDir = Utf8ToUtf16(slash == 0 ? "/" : remotePath.substr(0, slash));
    item.LocalDir = Utf8ToUtf16((link ? link->Folder() : localPath.parent_path()).string());
    item.ImageMode = !options_.Ascii;
    item.Mode = tmResume;
    item.RestartPos = have;
    run.Check();
    session_.ShowProgressFor(label, total);
    run.Process();
    if (item.State == tsFailed) {
        const std::string reason = Utf16ToUtf8(item.ErrorText.Get());
        // The user named the file, not the private link it was reached by.
        throw EHostFailure(code, link ? ReplaceAll(reason, link->Link().string(), local) : reason);
    }
}

void THostCommands::Put(const std::string& local, std::string remote)
{
    if (remote.empty())
        remote = LocalNameFor(local);
    if (options_.Resume)
        ResumePut(local, remote);
    else
        Store(local, remote, options_.Append);
}

void THostCommands::Store(const std::string& local, const std::string& remote, bool append)
{
    const TWide wideLocal(local), wideRemote(remote);
    session_.ShowProgressFor(local, FileSizeOrZero(local));
    session_.Run(rcUpload, [&] { session_.Engine().StartUpload(wideLocal, wideRemote, append); });
    session_.Note(local + " -> " + remote + " (" + std::to_string(session_.TransferredBytes()) + " bytes)");
}

void THostCommands::ResumePut(const std::string& local, const std::string& remote)
{
    std::error_code ec;
    const auto localSize = static_cast<std::int64_t>(fs::file_size(local, ec));
    if (ec)
        throw EHostFailure(rcUpload, "cannot read " + local + ": " + ec.message());
    std::int64_t have = 0;
    if (SendCommand("SIZE " + remote) == 213) {
        const std::string text = session_.LastReplyText();
        const std::string size = text.substr(text.find(' ') + 1);
        const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), have);
        if (error != std::errc() || end != size.data() + size.size() || have < 0)
            throw EHostFailure(rcUpload, "unexpected SIZE reply: " + text);
    }
    if (have > localSize)
        throw EHostFailure(rcUpload, "the remote file is larger than " + local);
    if (have == localSize && have > 0) {
        session_.Note(local + " -> " + remote + " (complete already)");
        return;
    }
    if (have == 0) {
        Store(local, remote, false);
        return;
    }
    // The queue sends the file from the offset on, so nothing is copied beside it. Its check
    // enters the remote folder; the commands after this one start where this one did.
    const std::string current = CurrentRemoteDir(session_);
    std::exception_ptr failure;
    std::int64_t sent = 0;
    try {
        ResumeItem(tdUpload, current, AbsoluteRemotePath(current, remote), local, have, local, localSize - have);
        // Read before the CWD back, whose run starts the count again.
        sent = session_.TransferredBytes();
    } catch (const EHostFailure&) {
        failure = std::current_exception();
    }
    ChangeDir(current);
    if (failure)
        std::rethrow_exception(failure);
    session_.Note(local + " -> " + remote + " (" + std::to_string(sent) + " bytes after " + std::to_string(have) + ")");
}

void THostCommands::MakeDir(const std::string& dir)
{
    // The engine makes the folder inside the one it changes into first: the current one.
    const TWide here(CurrentRemoteDir(session_)), wideDir(dir);
    session_.Run(rcMakeDir, [&] { session_.Engine().StartMakeDir(here, wideDir); });
}

void THostCommands::RemoveDir(const std::string& dir)
{
    const TWide wide(dir);
    session_.Run(rcRemoveDir, [&] { session_.Engine().StartRemoveDir(wide); });
}

void THostCommands::DeleteFile(const std::string& name)
{
    const TWide wide(name);
    session_.Run(rcDeleteFile, [&] { session_.Engine().StartDeleteFile(wide); });
}

void THostCommands::Rename(const std::string& from, const std::string& to)
{
    const TWide wideFrom(from), wideTo(to);
    session_.Run(rcRename, [&] { session_.Engine().StartRename(wideFrom, wideTo); });
}

void THostCommands::Chmod(const std::string& mode, const std::string& path)
{
    // The engine takes the digits as they read in decimal: 644 is sent as "644".
    const std::int32_t digits = std::stoi(mode);
    // std::stoi reads base 10 and ignores leading zeros, so "0644" and "644" both give 644.
    const TWide wide(path);
    session_.Run(rcChmod, [&] { session_.Engine().StartChmod(wide, digits); });
}

void THostCommands::Quote(const std::vector<std::string>& words)
{
    std::string command;
    // Starts at 1 to leave out the word quote itself. The words are joined by single spaces, so
    // blanks inside a quoted word survive while runs between words shrink to one.
    for (std::size_t i = 1; i < words.size(); ++i)
        command += (i > 1 ? " " : "") + words[i];
    SendCommand(command);
    std::string out;
    for (const auto& line : session_.LastReplyLines())
        out += EscapeControls(line) + "\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace vekftp::host
