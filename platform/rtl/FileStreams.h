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

// Whether a link standing at the local name itself is followed: the name a user gives may be a
// link (as with cp); a name that a folder walk made below it never is.
enum class TLinkRule : std::uint8_t { FollowLink, RefuseLink };

// Which file a name held: its device and inode.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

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
    // True when this stream made the file.
    bool Created() const { return created_; }
    TFileIdentity Identity() const;
    // Raises EFCreateError when the name no longer holds this very file: a writer that reports
    // success must have its file where it says.
    void CheckStillNamed() const;
    // Removes the file this stream created, and only while its name still holds it: a file that
    // took its place meanwhile stays.
    void DeleteCreated() noexcept;

protected:
    // Opens with open(2) flags; O_CREAT chooses EFCreateError over EFOpenError on failure. An
    // open for reading only takes a regular file that can be read (a folder, FIFO, socket or
    // device raises EFOpenError, and the open never waits for a FIFO's writer). O_EXCL marks the
    // file as created by this stream; permissions are those of a new file before the umask.
    TFileStream(const std::string& fileName, int openFlags, unsigned permissions);
    // Raises EFOpenError when the open file is no regular file.
    void CheckRegularFile() const;

private:
    void Open(int openFlags, unsigned permissions);
    void CheckReadableFile();
    [[noreturn]] void RaiseReadError(int error) const;
    [[noreturn]] void RaiseWriteError(int error) const;
    void FillReadBuffer();
    void DropReadBuffer() { readStart_ = readLength_ = 0; }

    std::string fileName_;
    int fd_ = -1;
    bool created_ = false;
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

// Creates a file that must not exist yet, read and write: nothing that stands at the name, a link
// above all, is written through or truncated (O_EXCL|O_NOFOLLOW).
class TFileCreateNewStream : public TFileStream {
public:
    explicit TFileCreateNewStream(const std::string& fileName, unsigned permissions = 0666);
};

// Opens an existing regular file for reading and writing positioned at its end; creates a missing
// one as TFileCreateNewStream does. What is no regular file, and a link that links forbids, raise
// EFOpenError unopened.
class TAppendFileStream : public TFileStream {
public:
    explicit TAppendFileStream(const std::string& fileName, TLinkRule links = TLinkRule::FollowLink);
};

// Opens for reading, letting others read and write the file meanwhile.
class TReadFileNonExclusiveStream : public TFileStream {
public:
    explicit TReadFileNonExclusiveStream(const std::string& fileName);
};

// A new, uniquely named file beside target, for writing what is to replace it; Commit renames it
// onto target, and a replacement that was not committed is removed. Only a regular file or
// nothing is replaced; a link at target is followed as links allow, never when it leads nowhere.
// The replacement is never more open than the file it replaces: from its creation on it has that
// file's permission bits (no set-id bits) and group, or no group rights where the group cannot
// be had. Its name fits the folder's name limit. EFCreateError when it cannot be made or put in
// place.
class TReplacementFile {
public:
    explicit TReplacementFile(const std::string& target, TLinkRule links = TLinkRule::FollowLink);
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

} // namespace vekftp
