// Folder transfers: one folder item in the host's transfer queue, run through the engine's queue
// check and then its processing, which walks the tree file by file. One line per file on
// standard output: "ok<TAB>PATH", or "failed<TAB>PATH<TAB>REASON" with the reason the engine
// wrote into the item; a folder the walk could not go through has a failed line of its own, its
// PATH ending in "/".
#pragma once

#include <string>

#include "HostOptions.h"
#include "HostSession.h"

namespace vekftp::host {

// "/a/b" for "b" in "/a", the path itself when it starts with "/"; trailing "/" taken off.
std::string AbsoluteRemotePath(const std::string& current, const std::string& path);

// The server's current folder, from which the engine's absolute paths are built.
std::string CurrentRemoteDir(THostSession& session);

// The host queue's last item run through the engine: its queue check, then its processing. Going
// out of scope empties the queue and the hooks the processing used.
class THostQueueRun {
public:
    THostQueueRun(THostSession& session, TTransItem& item);
    ~THostQueueRun();
    THostQueueRun(const THostQueueRun&) = delete;
    THostQueueRun& operator=(const THostQueueRun&) = delete;

    // Raises EHostFailure when the check failed or failed the item.
    void Check();
    // Raises EHostFailure when the operation failed; a file the item failed leaves it failed,
    // with the reason in its ErrorText.
    void Process();

private:
    THostSession& session_;
    TTransItem& item_;
};

class THostFolders {
public:
    THostFolders(THostSession& session, const THostOptions& options);

    // The remote folder and its tree into localParent (made when missing) under its own name.
    void Download(const std::string& remote, const std::string& localParent);
    // The local folder and its tree into remoteParent (the current folder when empty).
    void Upload(const std::string& local, const std::string& remoteParent);

private:
    // A folder item of the host's queue, in the mode the options ask for.
    TTransItem& AddFolderItem(std::uint8_t direction, const std::string& current, const std::string& name,
                              const std::string& localDir, const std::string& remoteDir);
    // Checks the queue's one item, then processes it; raises EHostFailure when the check failed
    // the item, when the target exists and no mode says what to do with it, when the operation
    // failed, and when any entry failed.
    void Run(TTransItem& item, const std::string& target);
    std::uint8_t ItemMode() const;

    THostSession& session_;
    const THostOptions& options_;
};

} // namespace vekftp::host
