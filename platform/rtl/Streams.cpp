/*
 * Supplies the whole-count transfers and the size query that rest on a stream's own Read, Write
 * and Seek, and a stream kept in one realloc-grown heap block. The memory stream's reads, writes
 * and seeks share one position, which Seek may place beyond the size. Both writing and resizing
 * get their room from Reserve first and fill new gaps with zeros.
 */
#include "platform/rtl/Streams.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vekftp {

std::int64_t TStream::Size()
{
    // Measured by seeking, so the position moves to the end for a moment and is then put back.
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count)
{
    auto* p = static_cast<char*>(buffer);
    // Read may give fewer bytes than asked, so the loop goes on until count is used up. When it
    // raises, the bytes already read stay consumed.
    while (count > 0) {
        const std::int64_t n = Read(p, count);
        if (n <= 0)
            throw EReadError("Stream read error");
        p += n;
        count -= n;
    }
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    const auto* p = static_cast<const char*>(buffer);
    while (count > 0) {
        const std::int64_t n = Write(p, count);
        if (n <= 0)
            throw EWriteError("Stream write error");
        p += n;
        count -= n;
    }
}

TMemoryStream::~TMemoryStream()
{
    std::free(data_);
}

void TMemoryStream::Clear()
{
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = position_ = 0;
}

void TMemoryStream::Reserve(std::int64_t capacity)
{
    if (capacity <= capacity_)
        return;
    std::int64_t grown = capacity_ < 4096 ? 4096 : capacity_;
    // Growing by half keeps reallocations few: asking an empty stream for 5000 bytes gives 4096 +
    // 2048 + 1 = 6145.
    while (grown < capacity)
        grown += grown / 2 + 1;
    // The result goes to a separate pointer because a failed realloc leaves the old block valid
    // and still owned by data_.
    void* p = std::realloc(data_, static_cast<std::size_t>(grown));
    if (!p)
        throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = grown;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count)
{
    if (count <= 0 || position_ >= size_)
        return 0;
    const std::int64_t n = count < size_ - position_ ? count : size_ - position_;
    std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    const std::int64_t end = position_ + count;
    if (end > size_) {
        Reserve(end);
        // Fills the gap left by a seek past the end: with size 3 and position 5, bytes 3 and 4
        // become zero.
        if (position_ > size_)
            std::memset(data_ + size_, 0, static_cast<std::size_t>(position_ - size_));
        size_ = end;
    }
    std::memcpy(data_ + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent)
        base = position_;
    else if (origin == TSeekOrigin::soEnd)
        base = size_;
    const std::int64_t target = base + offset;
    // Clamped at the start only; a target past the end is kept, and Read then returns 0.
    position_ = target < 0 ? 0 : target;
    return position_;
}

void TMemoryStream::SetSize(std::int64_t newSize)
{
    if (newSize < 0)
        newSize = 0;
    Reserve(newSize);
    if (newSize > size_)
        std::memset(data_ + size_, 0, static_cast<std::size_t>(newSize - size_));
    size_ = newSize;
    if (position_ > size_)
        position_ = size_;
}

TStringStream::TStringStream(std::string_view text)
{
    Write(text.data(), static_cast<std::int64_t>(text.size()));
    // Rewinds, since Write left the position behind the text and the first read would find
    // nothing.
    SetPosition(0);
}

} // namespace vekftp
