// Text as the host hands it to the engine and takes it back: UTF-8 here, BSTR wide strings across
// the interface. Kept in the host so that it needs nothing of the engine's own code.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "vekftp/WideString.h"

namespace vekftp::host {

// Malformed input becomes U+FFFD; the result is always well formed.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The UTF-8 text of a BSTR; null is the empty text.
std::string FromWide(const char16_t* s);

// Server text made safe for a terminal: control characters (C0, DEL, C1) and bytes that are no
// UTF-8 become "\xHH", so a name or a reply cannot drive the user's terminal. The characters in
// keep (our own line breaks and column tabs) pass as they are.
std::string EscapeControls(std::string_view text, std::string_view keep = {});

// Owns one BSTR: a string the host passes in, or a result it received.
class TWide {
public:
    explicit TWide(std::string_view text);
    static TWide Adopt(BSTR s) { return TWide(s); }
    ~TWide() { SysFreeString(s_); }
    TWide(TWide&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
    TWide(const TWide&) = delete;
    TWide& operator=(const TWide&) = delete;
    TWide& operator=(TWide&&) = delete;

    BSTR get() const { return s_; }
    operator BSTR() const { return s_; }
    std::string str() const { return FromWide(s_); }

private:
    explicit TWide(BSTR s) : s_(s) {}
    BSTR s_ = nullptr;
};

} // namespace vekftp::host
