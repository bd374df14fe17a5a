// Text as the host hands it to the engine and takes it back: bytes (UTF-8 in practice) here, BSTR
// wide strings across the interface, converted as the interface's header does.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "vekftp/WideConversion.h"
#include "vekftp/WideString.h"

namespace vekftp::host {

// The bytes of a BSTR, a name that is no UTF-8 included; null is the empty text.
std::string FromWide(const char16_t* s);

// Server text made safe for a terminal: control characters (C0, DEL, C1) and bytes that are no
// UTF-8 become "\xHH", so a name or a reply cannot drive the user's terminal and a Latin-1 name
// shows its bytes. The characters in keep (our own line breaks and column tabs) pass as they are.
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
