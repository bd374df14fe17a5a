#include "platform/rtl/FileStreams.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vekftp {

namespace {

// Large enough that a 1 KiB chunk per work event costs a memcpy, not a system call.
constexpr std::int64_t kBufferSize = 256 * 1024;

std::string SystemErrorText(int error)
{
    return std::strerror(error);
}

// Why a file of this mode is no regular file; empty for a regular one.
std::string NotRegularText(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return SystemErrorText(EISDIR);
    return "Not a regular file";
}

// Why what is at fileName (links followed) is no regular file; empty for a regular file or for
// nothing there.
std::string IrregularFileReason(const std::string& fileName)
{
    struct stat st {};
    // A failed stat gives an empty reason too, leaving it to the open that follows in
    // TFileStream::Open to report the error.
    return ::stat(fileName.c_str(), &st) == 0 ? NotRegularText(st.st_mode) : std::string();
}

constexpr const char* kLinkText = "Is a symbolic link";

[[noreturn]] void RaiseOpenError(const std::string& fileName, const std::string& reason)
{
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
}

[[noreturn]] void RaiseCreateError(const std::string& fileName, const std::string& reason)
{
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
}

// What stands at a name that an exclusive create found taken, as an error's closing text.
std::string TakenNameText(const std::string& fileName)
{
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) != 0)
        return SystemErrorText(EEXIST);
    if (S_ISLNK(st.st_mode))
        return kLinkText;
    if (S_ISREG(st.st_mode))
        return SystemErrorText(EEXIST);
    return NotRegularText(st.st_mode);
}

std::string OpenFailureText(const std::string& fileName, int error, int openFlags)
{
    if (error == ELOOP && (openFlags & O_NOFOLLOW) != 0)
        return kLinkText;
    if (error == EEXIST && (openFlags & O_EXCL) != 0)
        return TakenNameText(fileName);
    return SystemErrorText(error);
}

TFileIdentity IdentityOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

constexpr int kCreateNewFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;

// The flags that open fileName for appending: an existing regular file (through a link only where
// links allows one), or a new file where nothing is.
int AppendOpenFlags(const std::string& fileName, TLinkRule links)
{
    const bool follow = links == TLinkRule::FollowLink;
    struct stat st {};
    if ((follow ? ::stat(fileName.c_str(), &st) : ::lstat(fileName.c_str(), &st)) != 0) {
        if (errno == ENOENT)
            return kCreateNewFlags;
        RaiseOpenError(fileName, SystemErrorText(errno));
    }
    if (S_ISLNK(st.st_mode))
        RaiseOpenError(fileName, kLinkText);
    if (const std::string reason = NotRegularText(st.st_mode); !reason.empty())
        RaiseOpenError(fileName, reason);
    return O_RDWR | (follow ? 0 : O_NOFOLLOW);
}

int OpenFlagsOfMode(std::uint16_t mode)
{
    // fmCreate is compared as a whole before the mask below reduces the mode to its two low bits;
    // the other bits have no effect.
    if (mode == fmCreate)
        return O_RDWR | O_CREAT | O_TRUNC;
    switch (mode & 0x0003) {
    case fmOpenWrite: return O_WRONLY;
    case fmOpenReadWrite: return O_RDWR;
    default: return O_RDONLY;
    }
}

} // namespace

TFileStream::TFileStream(const std::string& fileName, std::uint16_t mode)
    : TFileStream(fileName, OpenFlagsOfMode(mode), 0666)
{
}

TFileStream::TFileStream(const std::string& fileName, int openFlags, unsigned permissions) : fileName_(fileName)
{
    Open(openFlags, permissions);
}

void TFileStream::Open(int openFlags, unsigned permissions)
{
    const bool reading = (openFlags & O_ACCMODE) == O_RDONLY;
    // A device is not even opened (an open may act on it), and without O_NONBLOCK a FIFO that
    // took the place meanwhile would hold the open until some writer came.
    if (const std::string reason = reading ? IrregularFileReason(fileName_) : std::string(); !reason.empty())
        RaiseOpenError(fileName_, reason);
    const int flags = openFlags | O_CLOEXEC | (reading ? O_NONBLOCK : 0);
    do
        fd_ = ::open(fileName_.c_str(), flags, static_cast<mode_t>(permissions));
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        const std::string reason = OpenFailureText(fileName_, errno, flags);
        if ((openFlags & O_CREAT) != 0)
            RaiseCreateError(fileName_, reason);
        RaiseOpenError(fileName_, reason);
    }
    created_ = (openFlags & O_EXCL) != 0;
    if (!reading)
        return;
    try {
        CheckReadableFile();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

void TFileStream::CheckRegularFile() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        RaiseOpenError(fileName_, SystemErrorText(errno));
    if (const std::string reason = NotRegularText(st.st_mode); !reason.empty())
        RaiseOpenError(fileName_, reason);
}

void TFileStream::CheckReadableFile()
{
    CheckRegularFile();
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    // A file that opens but cannot be read is refused here, before a caller has acted on it.
    char probe;
    ssize_t n;
    do
        n = ::pread(fd_, &probe, 1, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        RaiseReadError(errno);
}

TFileIdentity TFileStream::Identity() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        RaiseReadError(errno);
    return IdentityOf(st);
}

void TFileStream::CheckStillNamed() const
{
    struct stat st {};
    if (::stat(fileName_.c_str(), &st) != 0 || IdentityOf(st) != Identity())
        RaiseCreateError(fileName_, "It was removed or replaced while it was written");
}

void TFileStream::DeleteCreated() noexcept
{
    struct stat named {};
    struct stat own {};
    if (!created_ || ::lstat(fileName_.c_str(), &named) != 0 || ::fstat(fd_, &own) != 0)
        return;
    if (IdentityOf(named) == IdentityOf(own))
        ::unlink(fileName_.c_str());
}

void TFileStream::RaiseReadError(int error) const
{
    throw EFReadError("Cannot read file \"" + fileName_ + "\". " + SystemErrorText(error));
}

void TFileStream::RaiseWriteError(int error) const
{
    throw EStreamError("Cannot write file \"" + fileName_ + "\". " + SystemErrorText(error));
}

TFileStream::~TFileStream()
{
    if (fd_ < 0)
        return;
    try {
        Flush();
    } catch (...) {
        // A destructor may not raise; a caller who needs the flush's outcome calls Flush itself.
    }
    ::close(fd_);
}

void TFileStream::Flush()
{
    const char* p = buffer_.data();
    std::int64_t offset = writeStart_;
    while (writeLength_ > 0) {
        const ssize_t n = ::pwrite(fd_, p, static_cast<std::size_t>(writeLength_), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Keep nothing half-written in the buffer: the caller learns of the loss here.
            writeLength_ = 0;
            RaiseWriteError(n < 0 ? errno : ENOSPC);
        }
        p += n;
        offset += n;
        writeLength_ -= n;
        writeStart_ = offset;
    }
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    DropReadBuffer();
    if (writeLength_ > 0 && writeStart_ + writeLength_ != position_)
        Flush();
    if (writeLength_ + count > kBufferSize)
        Flush();
    if (count >= kBufferSize) {
        // A big block goes straight to the file.
        const auto* p = static_cast<const char*>(buffer);
        std::int64_t left = count;
        while (left > 0) {
            const ssize_t n = ::pwrite(fd_, p, static_cast<std::size_t>(left), position_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                RaiseWriteError(n < 0 ? errno : ENOSPC);
            p += n;
            left -= n;
            position_ += n;
        }
        return count - left;
    }
    if (buffer_.size() < static_cast<std::size_t>(kBufferSize))
        buffer_.resize(static_cast<std::size_t>(kBufferSize));
    if (writeLength_ == 0)
        writeStart_ = position_;
    std::memcpy(buffer_.data() + writeLength_, buffer, static_cast<std::size_t>(count));
    writeLength_ += count;
    position_ += count;
    return count;
}

void TFileStream::FillReadBuffer()
{
    if (buffer_.size() < static_cast<std::size_t>(kBufferSize))
        buffer_.resize(static_cast<std::size_t>(kBufferSize));
    // Set before the read, so that if it raises, Read finds an empty window rather than an old
    // range over changed bytes.
    readStart_ = position_;
    readLength_ = 0;
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer_.data(), static_cast<std::size_t>(kBufferSize), position_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseReadError(errno);
        // 0 means the end of the file and makes Read stop.
        readLength_ = n;
        return;
    }
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    // pread sees only what is in the file, and the buffer is about to be reused for reading.
    Flush();
    auto* out = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        // Serves what the window holds, then loops for the rest: with a full window from 0,
        // position 262000 and 1000 bytes wanted, 144 are copied and 856 follow after a refill.
        if (position_ >= readStart_ && position_ < readStart_ + readLength_) {
            const std::int64_t available = readStart_ + readLength_ - position_;
            const std::int64_t n = available < count - done ? available : count - done;
            std::memcpy(out + done, buffer_.data() + (position_ - readStart_), static_cast<std::size_t>(n));
            done += n;
            position_ += n;
            continue;
        }
        // A remainder of at least a full buffer is read straight into the caller's memory, which
        // saves a copy.
        if (count - done >= kBufferSize) {
            const ssize_t n = ::pread(fd_, out + done, static_cast<std::size_t>(count - done), position_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                RaiseReadError(errno);
            if (n == 0)
                break;
            done += n;
            position_ += n;
            continue;
        }
        FillReadBuffer();
        if (readLength_ == 0)
            break;
    }
    // Less than count means the end of the file was reached, as errors raise.
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::int64_t base = 0;
    if (origin == soCurrent)
        base = position_;
    else if (origin == soEnd)
        base = Size();
    const std::int64_t target = base + offset;
    // Only position_ moves. A target before the start becomes 0, and one past the end is allowed.
    position_ = target < 0 ? 0 : target;
    return position_;
}

std::int64_t TFileStream::Size()
{
    // Pending bytes may lie beyond the end of the file on disk and have to count.
    Flush();
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        RaiseReadError(errno);
    return static_cast<std::int64_t>(st.st_size);
}

void TFileStream::SetSize(std::int64_t newSize)
{
    Flush();
    DropReadBuffer();
    if (newSize < 0)
        newSize = 0;
    if (::ftruncate(fd_, newSize) != 0)
        RaiseWriteError(errno);
    if (position_ > newSize)
        position_ = newSize;
}

TFileCreateStream::TFileCreateStream(const std::string& fileName)
    : TFileStream(fileName, O_RDWR | O_CREAT | O_TRUNC, 0666)
{
}

TFileCreateNewStream::TFileCreateNewStream(const std::string& fileName, unsigned permissions)
    : TFileStream(fileName, kCreateNewFlags, permissions)
{
}

TAppendFileStream::TAppendFileStream(const std::string& fileName, TLinkRule links)
    : TFileStream(fileName, AppendOpenFlags(fileName, links), 0666)
{
    // What was checked before the open may have been swapped for something else since.
    if (!Created())
        CheckRegularFile();
    Seek(0, soEnd);
}

TReadFileNonExclusiveStream::TReadFileNonExclusiveStream(const std::string& fileName)
    : TFileStream(fileName, O_RDONLY, 0666)
{
}

namespace {

constexpr const char* kPartInfix = ".part-";
constexpr std::size_t kPartSuffixSize = 6 + 16;

bool PathTaken(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a link whose target is missing still counts as taken.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string RandomSuffix()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    // Sixteen hex digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

// Cuts name to at most size bytes, never inside a UTF-8 sequence.
std::string CutName(const std::string& name, std::size_t size)
{
    if (name.size() <= size)
        return name;
    std::size_t end = size;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

// A name beside path for its replacement, within the folder's limit on name length.
std::string PartName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const std::size_t room = limit > 0 ? static_cast<std::size_t>(limit) : std::size_t(NAME_MAX);
    const std::size_t keep = room > kPartSuffixSize ? room - kPartSuffixSize : 0;
    return folder + CutName(path.substr(folder.size()), keep) + kPartInfix + RandomSuffix();
}

// The file that a link the user named leads to, its status in st; a link to nothing is refused.
std::string LinkedFile(const std::string& link, struct stat& st)
{
    if (::stat(link.c_str(), &st) != 0)
        RaiseCreateError(link, "Is a dangling symbolic link");
    char resolved[PATH_MAX];
    if (::realpath(link.c_str(), resolved) == nullptr)
        RaiseCreateError(link, SystemErrorText(errno));
    return resolved;
}

} // namespace

TReplacementFile::TReplacementFile(const std::string& target, TLinkRule links) : target_(target)
{
    struct stat old {};
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    if (exists && S_ISLNK(old.st_mode)) {
        if (links == TLinkRule::RefuseLink)
            RaiseCreateError(target, kLinkText);
        target_ = LinkedFile(target, old);
    }
    if (exists) {
        if (const std::string reason = NotRegularText(old.st_mode); !reason.empty())
            RaiseCreateError(target, reason);
    }
    // The permission bits the replacement ends with, where there is a file to replace.
    unsigned bits = old.st_mode & 0777;
    constexpr int attempts = 16;
    for (int attempt = 1;; ++attempt) {
        const std::string name = PartName(target_);
        try {
            // No group rights until the group is the old file's.
            stream_ = std::make_unique<TFileCreateNewStream>(name, exists ? bits & 0707 : 0666);
            break;
        } catch (const EFCreateError&) {
            // Only a name that someone else holds is tried again.
            if (attempt >= attempts || !PathTaken(name))
                throw;
        }
    }
    if (!exists)
        return;
    struct stat made {};
    const int fd = stream_->Handle();
    if (::fstat(fd, &made) != 0 || (made.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0))
        bits &= 0707;
    ::fchmod(fd, static_cast<mode_t>(bits));
}

TReplacementFile::~TReplacementFile()
{
    if (committed_ || !stream_)
        return;
    stream_->DeleteCreated();
    stream_.reset();
}

void TReplacementFile::Commit()
{
    stream_->Flush();
    if (::rename(stream_->FileName().c_str(), target_.c_str()) != 0)
        RaiseCreateError(target_, SystemErrorText(errno));
    committed_ = true;
    stream_.reset();
}

bool FileExists(const std::string& fileName)
{
    struct stat st {};
    // Links are followed, so one with a missing target gives False; a device or FIFO gives True.
    return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& fileName)
{
    // For a link this removes the link itself, not the file it points to.
    return ::unlink(fileName.c_str()) == 0;
}

std::int64_t RegularFileSize(const std::string& fileName)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        RaiseOpenError(fileName, SystemErrorText(errno));
    if (const std::string reason = NotRegularText(st.st_mode); !reason.empty())
        RaiseOpenError(fileName, reason);
    return static_cast<std::int64_t>(st.st_size);
}

} // namespace vekftp
