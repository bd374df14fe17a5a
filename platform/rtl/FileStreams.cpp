#include "platform/rtl/FileStreams.h"

#include <cerrno>
#include <cstring>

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

int OpenFlagsOfMode(std::uint16_t mode)
{
    if (mode == fmCreate)
        return O_RDWR | O_CREAT | O_TRUNC;
    switch (mode & 0x0003) {
    case fmOpenWrite:
        return O_WRONLY;
    case fmOpenReadWrite:
        return O_RDWR;
    default:
        return O_RDONLY;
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
    do
        fd_ = ::open(fileName_.c_str(), openFlags | O_CLOEXEC, 0666);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        const int error = errno;
        if (creating)
            throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + SystemErrorText(error));
        throw EFOpenError("Cannot open file \"" + fileName_ + "\". " + SystemErrorText(error));
    }
}

TFileStream::~TFileStream()
{
    if (fd_ < 0)
        return;
    try {
        Flush();
    } catch (...) {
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
            throw EStreamError("Stream write error");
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
                break;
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
        if (n > 0)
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
            if (n <= 0)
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
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

void TFileStream::SetSize(std::int64_t newSize)
{
    Flush();
    DropReadBuffer();
    if (newSize < 0)
        newSize = 0;
    if (::ftruncate(fd_, newSize) != 0)
        throw EStreamError("Stream write error");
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

bool FileExists(const std::string& fileName)
{
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& fileName)
{
    return ::unlink(fileName.c_str()) == 0;
}

} // namespace vekftp
