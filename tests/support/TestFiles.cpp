/*
 * Gives tests files to transfer and a way to compare what arrived. Pattern or TextPattern makes
 * the bytes, WriteFile or WriteServedFile puts them on disk, and ReadFile or TreeOf brings them
 * back as strings for comparison. Files kept under a TempFolder go when it is destroyed.
 */
#include "support/TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vekftp::test {

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    // mkdtemp replaces the six X characters in place, so it needs a writable string; path_ is
    // taken only afterwards.
    std::string pattern = (fs::temp_directory_path() / "vekftp-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // The error_code overload reports a failed removal through ec, so nothing is thrown out of the
    // destructor.
    fs::remove_all(path_, ec);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void Serve(const fs::path& path)
{
    struct stat folder {};
    if (::stat(path.parent_path().c_str(), &folder) == 0 && ::chown(path.c_str(), folder.st_uid, folder.st_gid) != 0)
        throw std::runtime_error("cannot chown " + path.string());
}

void WriteServedFile(const fs::path& path, const std::string& bytes)
{
    WriteFile(path, bytes);
    Serve(path);
}

std::map<std::string, std::string> TreeOf(const fs::path& top)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const std::string rel = fs::relative(entry.path(), top).string();
        tree[rel] = entry.is_directory() ? std::string("<dir>") : ReadFile(entry.path());
    }
    return tree;
}

std::string Pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The generator turns a seed of 0 into 1, so without the + 1 seeds 0 and 1 would give the same
    // bytes.
    std::minstd_rand next(seed + 1);
    for (auto& b : bytes)
        b = static_cast<char>(next());
    return bytes;
}

std::string TextPattern(std::size_t size)
{
    std::string text(size, '\0');
    // Stays within codes 32 to 126: i = 1 gives 39, i = 14 gives 32 + 98 % 95 = 35. As 7 and 95
    // share no factor, the run repeats only after 95 characters.
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(' ' + (i * 7) % 95);
    return text;
}

} // namespace vekftp::test
