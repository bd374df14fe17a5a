#include "support/OddLocalFiles.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace vekftp::test {

namespace {

namespace fs = std::filesystem;

void MakeFifo(const fs::path& path)
{
    if (::mkfifo(path.c_str(), 0644) != 0)
        throw std::runtime_error("mkfifo " + path.string());
}

// Bound under a short name, as socket names are short, then moved into place.
void MakeSocket(const fs::path& path)
{
    static std::atomic<int> counter{0};
    const std::string shortName = "/tmp/vekftp-sock-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, shortName.c_str(), sizeof address.sun_path - 1);
    ::unlink(shortName.c_str());
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!bound)
        throw std::runtime_error("cannot bind a socket at " + shortName);
    fs::rename(shortName, path);
}

} // namespace

const std::vector<TOddLocalFile>& OddLocalFiles()
{
    static const std::vector<TOddLocalFile> files = {
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, true},
        {"FIFO", MakeFifo},
        {"socket", MakeSocket},
        {"device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
        // Opens like any file, but every read fails (EIO): also for root, who may read anything else.
        {"unreadable", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); }, false, true},
    };
    return files;
}

} // namespace vekftp::test
