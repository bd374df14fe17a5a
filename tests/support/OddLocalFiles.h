// Local paths that are no regular, readable file, made on demand: what an upload must refuse
// before it sends anything, and what a folder walk must fail without opening.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vekftp::test {

struct TOddLocalFile {
    std::string What;
    // Makes the entry at the path, which does not exist yet.
    std::function<void(const std::filesystem::path&)> Make;
    // A folder: a folder walk enters it rather than failing it.
    bool IsFolder = false;
    // A regular file, which its size can be taken of; only reading it fails.
    bool IsRegular = false;
};

// A folder, a FIFO, a socket, a device and a file whose reads fail.
const std::vector<TOddLocalFile>& OddLocalFiles();

} // namespace vekftp::test
