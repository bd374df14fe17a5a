// What the fuzz targets share: a control connection fed from memory in small chunks, and the rule
// that a routine may refuse hostile input only with the system's own exceptions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/IdIOHandler.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "listing/IdFTPListLines.h"

namespace vekftp::fuzz {

// Runs step; the system's own exceptions are the sound refusal of hostile input, anything else
// escapes and is the finding.
template<class Step> void Refusable(Step&& step)
{
    try {
        step();
    } catch (const Exception&) {
    }
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Cuts the first line (up to LF) off text and returns it without its CR.
inline std::string TakeLine(std::string_view& text)
{
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return std::string(line);
}

// The lines of a listing as the client hands them to the parsers.
inline TStringList ListingLines(std::string_view text)
{
    TStringList lines;
    SplitListingText(text, lines);
    return lines;
}

// A socket handler whose peer sends the given bytes in chunks of 1 to 8 bytes (the sizes follow
// from the seed), then closes; what the client writes is dropped.
class TMemoryIOHandler : public TIdIOHandlerSocket {
public:
    TMemoryIOHandler(std::string input, std::uint32_t seed) : input_(std::move(input)), state_(seed | 1) {}

    void Open() override {}
    void Close() override { closed_ = true; }
    bool Connected() override { return !closed_; }
    bool ClosedByUs() const override { return closed_; }
    bool Opened() const override { return !closed_; }

protected:
    std::ptrdiff_t ReadFromSource(char* buf, std::size_t len, int) override
    {
        state_ = state_ * 1103515245u + 12345u;
        const std::size_t chunk = std::min({len, std::size_t(1 + (state_ >> 16) % 8), input_.size() - offset_});
        std::copy_n(input_.data() + offset_, chunk, buf);
        offset_ += chunk;
        return std::ptrdiff_t(chunk);
    }
    std::size_t WriteToSource(const char*, std::size_t len, int) override { return len; }
    bool SourceReadable(int) override { return offset_ < input_.size(); }

private:
    std::string input_;
    std::size_t offset_ = 0;
    std::uint32_t state_;
    bool closed_ = false;
};

} // namespace vekftp::fuzz
