// The class library's byte stream, 64-bit throughout: what WriteStream reads from and
// ReceiveStream writes into. File streams and the in-memory stream derive from it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "platform/rtl/SysUtils.h"

namespace vekftp {

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Moves the position; returns the new position from the start.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    // Grows or cuts the stream; the position stays unless it lies past the new end.
    virtual void SetSize(std::int64_t newSize) = 0;

    virtual std::int64_t Size()
    {
        const std::int64_t pos = Seek(0, soCurrent);
        const std::int64_t end = Seek(0, soEnd);
        Seek(pos, soBeginning);
        return end;
    }
    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, soBeginning); }

    void ReadBuffer(void* buffer, std::int64_t count)
    {
        if (count != 0 && Read(buffer, count) != count)
            throw EStreamError("Stream read error");
    }
    void WriteBuffer(const void* buffer, std::int64_t count)
    {
        if (count != 0 && Write(buffer, count) != count)
            throw EStreamError("Stream write error");
    }
};

// A stream over bytes held in memory; DataString gives them as text.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string data) : data_(std::move(data)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        const std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, Size() - pos_));
        if (n > 0)
            std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
        pos_ += n;
        return n;
    }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        if (count <= 0)
            return 0;
        const auto end = static_cast<std::size_t>(pos_ + count);
        if (end > data_.size())
            data_.resize(end);
        std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(count));
        pos_ += count;
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        const std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
        pos_ = std::max<std::int64_t>(0, base + offset);
        return pos_;
    }
    void SetSize(std::int64_t newSize) override
    {
        data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, newSize)));
        pos_ = std::min<std::int64_t>(pos_, Size());
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

    const std::string& DataString() const { return data_; }

private:
    std::string data_;
    std::int64_t pos_ = 0;
};

// Passes everything on to another stream and counts the bytes written. The limit is asked for at
// the first write (so it may depend on what was learnt meanwhile; < 0: none); a write beyond it
// runs overflow, which raises, instead.
class TIdLimitedStream : public TStream {
public:
    TIdLimitedStream(TStream& inner, std::function<std::int64_t()> limit, std::function<void()> overflow)
        : inner_(inner), limitOf_(std::move(limit)), overflow_(std::move(overflow))
    {
    }

    std::int64_t Read(void* buffer, std::int64_t count) override { return inner_.Read(buffer, count); }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        if (limit_ == Unasked)
            limit_ = limitOf_ ? std::max<std::int64_t>(limitOf_(), -1) : -1;
        if (limit_ >= 0 && count > limit_ - written_)
            overflow_();
        const std::int64_t n = inner_.Write(buffer, count);
        written_ += std::max<std::int64_t>(n, 0);
        return n;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
    void SetSize(std::int64_t newSize) override { inner_.SetSize(newSize); }
    std::int64_t Size() override { return inner_.Size(); }

    std::int64_t Written() const { return written_; }

private:
    static constexpr std::int64_t Unasked = -2;
    TStream& inner_;
    std::function<std::int64_t()> limitOf_;
    std::function<void()> overflow_;
    std::int64_t limit_ = Unasked;
    std::int64_t written_ = 0;
};

} // namespace vekftp
