// Files tests make and check: temporary folders, whole files read and written as bytes, files a
// server on loopback may serve, trees by their contents, and data patterns for transfers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

namespace vekftp::test {

// A fresh temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Writes the bytes over the file, making the folders above it; raises std::runtime_error when it
// cannot, so a fixture that was never written is not taken for the code's fault.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// A file or folder the server may read and write: owned like the folder it is in.
void Serve(const std::filesystem::path& path);
void WriteServedFile(const std::filesystem::path& path, const std::string& bytes);

// Every file and folder below top by relative path: a file's bytes, "<dir>" for a folder.
std::map<std::string, std::string> TreeOf(const std::filesystem::path& top);

// size bytes of a fixed pseudo-random run, CR, LF and every other byte value among them, so that a
// block out of place shows; another seed gives other bytes, so that a file that reached the wrong
// name shows too.
std::string Pattern(std::size_t size, unsigned seed = 7);
// size printable characters without line breaks, which servers that rewrite line ends in TYPE A
// leave alone.
std::string TextPattern(std::size_t size);

} // namespace vekftp::test
