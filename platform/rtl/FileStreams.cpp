#include "platform/rtl/FileStreams.h"

#include <cerrno>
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

[[noreturn]] void RaiseOpenError(const std::string& fileName, const std::string& reason)
{
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
}

int OpenFlagsOfMode(std::uint16_t mode)
{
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
    : TFileStream(fileName, OpenFlagsOfMode(mode), mode == fmCreate)
{
}

TFileStream::TFileStream(const std::string& fileName, int openFlags, bool creating) : fileName_(fileName)
{
    Open(openFlags, creating);
}

void TFileStream::Open(int openFlags, bool creating)
{
    const bool reading = (openFlags & O_ACCMODE) == O_RDONLY;
    // A device is not even opened (an open may act on it), and without O_NONBLOCK a FIFO that
    // took the place meanwhile would hold the open until some writer came.
    if (const std::string reason = reading ? IrregularFileReason(fileName_) : std::string(); !reason.empty())
        RaiseOpenError(fileName_, reason);
    const int flags = openFlags | O_CLOEXEC | (reading ? O_NONBLOCK : 0);
    do
        fd_ = ::open(fileName_.c_str(), flags, 0666);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        const int error = errno;
        if (creating)
            throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + SystemErrorText(error));
        RaiseOpenError(fileName_, SystemErrorText(error));
    }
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

void TFileStream::CheckReadableFile()
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        RaiseOpenError(fileName_, SystemErrorText(errno));
    if (const std::string reason = NotRegularText(st.st_mode); !reason.empty())
        RaiseOpenError(fileName_, reason);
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
    readStart_ = position_;
    readLength_ = 0;
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer_.data(), static_cast<std::size_t>(kBufferSize), position_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseReadError(errno);
        readLength_ = n;
        return;
    }
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    Flush();
    auto* out = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        if (position_ >= readStart_ && position_ < readStart_ + readLength_) {
            const std::int64_t available = readStart_ + readLength_ - position_;
            const std::int64_t n = available < count - done ? available : count - done;
            std::memcpy(out + done, buffer_.data() + (position_ - readStart_), static_cast<std::size_t>(n));
            done += n;
            position_ += n;
            continue;
        }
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
    position_ = target < 0 ? 0 : target;
    return position_;
}

std::int64_t TFileStream::Size()
{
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
    : TFileStream(fileName, O_RDWR | O_CREAT | O_TRUNC, true)
{
}

TAppendFileStream::TAppendFileStream(const std::string& fileName)
    : TFileStream(fileName, O_RDWR | O_CREAT, !FileExists(fileName))
{
    Seek(0, soEnd);
}

TReadFileNonExclusiveStream::TReadFileNonExclusiveStream(const std::string& fileName)
    : TFileStream(fileName, O_RDONLY, false)
{
}

namespace {

// Creates the file, refusing one that exists, so no other file or link is ever written through.
class TFileCreateNewStream : public TFileStream {
public:
    explicit TFileCreateNewStream(const std::string& fileName) : TFileStream(fileName, O_RDWR | O_CREAT | O_EXCL, true)
    {
    }
};

bool PathTaken(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string RandomSuffix()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

} // namespace

TReplacementFile::TReplacementFile(const std::string& target) : target_(target)
{
    constexpr int attempts = 16;
    for (int attempt = 1;; ++attempt) {
        const std::string name = target + ".part-" + RandomSuffix();
        try {
            stream_ = std::make_unique<TFileCreateNewStream>(name);
            return;
        } catch (const EFCreateError&) {
            // Only a name that someone else holds is tried again.
            if (attempt >= attempts || !PathTaken(name))
                throw;
        }
    }
}

TReplacementFile::~TReplacementFile()
{
    if (committed_ || !stream_)
        return;
    const std::string name = stream_->FileName();
    stream_.reset();
    ::unlink(name.c_str());
}

void TReplacementFile::Commit()
{
    stream_->Flush();
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0)
        ::fchmod(stream_->Handle(), st.st_mode & 07777);
    if (::rename(stream_->FileName().c_str(), target_.c_str()) != 0)
        throw EFCreateError("Cannot create file \"" + target_ + "\". " + SystemErrorText(errno));
    committed_ = true;
    stream_.reset();
}

bool FileExists(const std::string& fileName)
{
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& fileName)
{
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

std::string IrregularFileReason(const std::string& fileName)
{
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 ? NotRegularText(st.st_mode) : std::string();
}

} // namespace vekftp
