// The engine's remote tree operations as commands: tree delete and tree permission change, each
// entry printed as the engine's callbacks report it; the remote search, the mask applied here
// since the engine hands over every entry; the tree report's text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "HostOptions.h"
#include "HostSession.h"

namespace vekftp::host {

class THostTree {
public:
    THostTree(THostSession& session, const THostOptions& options);

    // "deleted<TAB>PATH" per file, "removed<TAB>PATH/" per folder.
    void DeleteTree(const std::string& dir);
    // "changed<TAB>PATH" per file, "changed<TAB>PATH/" per folder.
    void ChmodTree(const std::string& mode, const std::string& dir);
    // The entries whose names match mask (* and ?), as ls prints them, named with their folder.
    void Find(const std::string& dir, const std::string& mask);
    void Tree(const std::string& dir);

private:
    // Runs the tree operation, prints the engine's counter line, and leaves the callbacks unset.
    void RunCounted(std::int32_t code, const std::function<void()>& start);

    THostSession& session_;
    const THostOptions& options_;
};

} // namespace vekftp::host
