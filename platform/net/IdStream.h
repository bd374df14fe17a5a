// The class library's byte stream, 64-bit throughout: what WriteStream reads from and
// ReceiveStream writes into. File streams and the in-memory stream derive from it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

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

    virtual std::int64_t Size() {
        const std::int64_t pos = Seek(0, soCurrent);
        const std::int64_t end = Seek(0, soEnd);
        Seek(pos, soBeginning);
        return end;
    }
    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, soBeginning); }

    void ReadBuffer(void* buffer, std::int64_t count) {
        if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
    }
    void WriteBuffer(const void* buffer, std::int64_t count) {
        if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
    }
};

// A stream over bytes held in memory; DataString gives them as text.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string data) : data_(std::move(data)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override {
        const std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, Size() - pos_));
        if (n > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
        pos_ += n;
        return n;
    }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        if (count <= 0) return 0;
        const auto end = static_cast<std::size_t>(pos_ + count);
        if (end > data_.size()) data_.resize(end);
        std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(count));
        pos_ += count;
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
        pos_ = std::max<std::int64_t>(0, base + offset);
        return pos_;
    }
    void SetSize(std::int64_t newSize) override {
        data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, newSize)));
        pos_ = std::min<std::int64_t>(pos_, Size());
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

    const std::string& DataString() const { return data_; }

private:
    std::string data_;
    std::int64_t pos_ = 0;
};

} // namespace vekftp
