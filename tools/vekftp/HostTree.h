// The engine's remote tree operations as commands: tree delete and tree permission change, each
// entry printed as the engine's callbacks report it; the remote search, the mask applied here
// since the engine hands over every entry; the tree report's text.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "HostOptions.h"
#include "HostSession.h"

namespace vekftp::host {

class THostTree {
public:
    THostTree(THostSession& session, const THostOptions& options);

    // "deleted<TAB>PATH" per file, "removed<TAB>PATH/" per folder; each tree command prints
    // "failed<TAB>PATH<TAB>REASON" for an entry that failed on its own (a folder's PATH ends in "/").
    void DeleteTree(const std::string& dir);
    // "changed<TAB>PATH" per file, "changed<TAB>PATH/" per folder.
    void ChmodTree(const std::string& mode, const std::string& dir);
    // The entries whose names match mask (* and ?), as ls prints them, named with their folder.
    void Find(const std::string& dir, const std::string& mask);
    void Tree(const std::string& dir);

private:
    // Runs the tree operation, prints the engine's counter line, and leaves the callbacks unset.
    void RunCounted(std::int32_t code, const std::function<void()>& start);
    // Runs the walk with "failed<TAB>PATH<TAB>REASON" printed for each entry that failed on its
    // own; the failure names how many did when no server reply says why.
    void RunWalk(std::int32_t code, const std::function<void()>& start);
    // A search or report run by RunWalk, the entries it handed over kept for the session's
    // cache; its failure is returned, to be raised once what it gathered is printed.
    std::exception_ptr RunGathering(std::int32_t code, const std::function<void()>& start);
    // The folder as the walk's paths start from: absolute where the server's folder is known.
    std::string WalkedPath(const std::string& dir);

    THostSession& session_;
    const THostOptions& options_;
};

} // namespace vekftp::host
