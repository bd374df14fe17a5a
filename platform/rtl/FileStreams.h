// Local file streams: 64-bit sizes and positions, buffered so that small chunk writes and reads
// (one per work event) do not each cost a system call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/IdStream.h"

namespace vekftp {

class EFileStreamError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// "Cannot create file "%s". %s"
class EFCreateError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
};
// "Cannot open file "%s". %s"
class EFOpenError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
};
// "Cannot read file "%s". %s": a read that failed is never taken for the end of the file.
class EFReadError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
};

// Open modes of TFileStream. Share modes are accepted for the callers' sake; the local file system
// has no mandatory sharing, so they do not change what is opened.
inline constexpr std::uint16_t fmCreate = 0xFF00;
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, std::uint16_t mode);
    // Flushes what is still buffered; a failure there is lost, so callers that must know call Flush.
    ~TFileStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t newSize) override;

    // Writes buffered bytes to the file; raises EStreamError naming the file and the system's
    // reason (no space left, say) on failure.
    void Flush();
    const std::string& FileName() const { return fileName_; }
    int Handle() const { return fd_; }

protected:
    // Opens with open(2) flags; creating chooses EFCreateError over EFOpenError on failure. An
    // open for reading only takes a regular file that can be read (a folder, FIFO, socket or
    // device raises EFOpenError, and the open never waits for a FIFO's writer).
    TFileStream(const std::string& fileName, int openFlags, bool creating);

private:
    void Open(int openFlags, bool creating);
    void CheckReadableFile();
    [[noreturn]] void RaiseReadError(int error) const;
    [[noreturn]] void RaiseWriteError(int error) const;
    void FillReadBuffer();
    void DropReadBuffer() { readStart_ = readLength_ = 0; }

    std::string fileName_;
    int fd_ = -1;
    std::int64_t position_ = 0;
    std::vector<char> buffer_;
    // Write buffer: bytes [0, writeLength_) belong at file offset writeStart_.
    std::int64_t writeStart_ = 0;
    std::int64_t writeLength_ = 0;
    // Read buffer: bytes [0, readLength_) came from file offset readStart_.
    std::int64_t readStart_ = 0;
    std::int64_t readLength_ = 0;
};

// Creates the file, or truncates an existing one; read and write.
class TFileCreateStream : public TFileStream {
public:
    explicit TFileCreateStream(const std::string& fileName);
};

// Opens an existing file for reading and writing positioned at its end; creates a missing one.
class TAppendFileStream : public TFileStream {
public:
    explicit TAppendFileStream(const std::string& fileName);
};

// Opens for reading, letting others read and write the file meanwhile.
class TReadFileNonExclusiveStream : public TFileStream {
public:
    explicit TReadFileNonExclusiveStream(const std::string& fileName);
};

// A new, uniquely named file beside target, for writing what is to replace it: Commit gives it
// target's permission bits (when target exists) and renames it onto target; a replacement that
// was not committed is removed. EFCreateError when it cannot be made or put in place.
class TReplacementFile {
public:
    explicit TReplacementFile(const std::string& target);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    TFileStream& Stream() { return *stream_; }
    const std::string& FileName() const { return stream_->FileName(); }
    void Commit();

private:
    std::string target_;
    std::unique_ptr<TFileStream> stream_;
    bool committed_ = false;
};

bool FileExists(const std::string& fileName);
bool DeleteFile(const std::string& fileName);
// The size of a regular file (links followed); EFOpenError "Cannot open file "%s". %s" for what
// is missing, cannot be looked at, or is a folder, FIFO, socket or device.
std::int64_t RegularFileSize(const std::string& fileName);
// Why what is at fileName (links followed) is no regular file, as an error's closing text; empty
// for a regular file or for nothing there.
std::string IrregularFileReason(const std::string& fileName);

} // namespace vekftp
