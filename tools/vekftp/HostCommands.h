// The commands of vekftp, each one or a few engine operations on a connected session.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "EngineLibrary.h"
#include "HostOptions.h"
#include "HostSession.h"

namespace vekftp::host {

// One batch line as words: blanks separate them, "..." groups (with \" and \\ inside), '...'
// groups literally. Raises EUsage on an unterminated quote.
std::vector<std::string> SplitCommandLine(const std::string& line);

class THostCommands {
public:
    THostCommands(THostSession& session, const THostOptions& options, TEngineLibrary& library);

    // Runs one checked command (see CheckCommand), its flags taken out. Raises EHostFailure
    // when it fails.
    void Execute(const std::vector<std::string>& words);
    // Runs the commands of the stream, one per line, until the first that fails. Blank lines
    // and lines starting with # are skipped. A line may carry the command's own flags (-r,
    // --no-recurse, --overwrite, ...), which hold for that line. A malformed line raises EUsage
    // naming its number.
    void RunBatch(std::istream& in);
    void ChangeDir(const std::string& dir);

private:
    void List(const std::vector<std::string>& args);
    void PrintCurrentDir();
    void Get(const std::string& remote, std::string local);
    void Put(const std::string& local, std::string remote);
    void MakeDir(const std::string& dir);
    void RemoveDir(const std::string& dir);
    void DeleteFile(const std::string& name);
    void Rename(const std::string& from, const std::string& to);
    void Chmod(const std::string& mode, const std::string& path);
    void Quote(const std::vector<std::string>& words);
    void CheckResume();
    static bool ReadBatchLine(std::istream& in, std::string& line);

    // Continuing a partial transfer: what is there already is asked for, and the rest moves.
    void ResumeGet(const std::string& remote, const std::string& local, std::int64_t have);
    void ResumePut(const std::string& local, const std::string& remote);
    // One queue item in resume mode from offset have, in direction; it fails when the server does
    // not continue where asked. remotePath is absolute; label and total are the progress bar's.
    void ResumeItem(std::uint8_t direction, const std::string& current, const std::string& remotePath,
                    const std::string& local, std::int64_t have, const std::string& label, std::int64_t total);
    // STOR, or APPE when append, of the whole file.
    void Store(const std::string& local, const std::string& remote, bool append);

    // A raw command; returns the reply code (0 when the reply has none).
    int SendCommand(const std::string& command);

    THostSession& session_;
    // The command line's options, with the flags of the batch line running.
    THostOptions options_;
    TEngineLibrary& library_;
};

} // namespace vekftp::host
