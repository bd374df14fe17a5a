// Conversion between single-byte text (UTF-8, the system's default code page here) and the wide
// strings of the engine's interfaces, and an owner for wide strings inside the library.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "vekftp/WideConversion.h"
#include "vekftp/WideString.h"

namespace vekftp {

// A BSTR's text by its stored length (embedded zeros kept); null is the empty text.
std::u16string_view WideView(const char16_t* s);
// The text of a BSTR as single-byte text.
std::string WideToString(const char16_t* s);
// A new BSTR holding the text; the caller owns it. Raises std::bad_alloc when memory runs out.
BSTR StringToWide(std::string_view text);
BSTR U16ToWide(std::u16string_view text);

// Owns one BSTR and frees it at the end of its life.
class TBStr {
public:
    TBStr() = default;
    explicit TBStr(std::string_view text) : s_(StringToWide(text)) {}
    // Takes over a string the caller owned.
    static TBStr Adopt(BSTR s)
    {
        TBStr b;
        b.s_ = s;
        return b;
    }
    ~TBStr() { SysFreeString(s_); }
    TBStr(TBStr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
    TBStr& operator=(TBStr&& other) noexcept
    {
        if (this != &other) {
            SysFreeString(s_);
            s_ = std::exchange(other.s_, nullptr);
        }
        return *this;
    }
    TBStr(const TBStr&) = delete;
    TBStr& operator=(const TBStr&) = delete;

    // Valid while this owner lives; null for the empty default.
    BSTR Get() const { return s_; }
    // Hands the string over, e.g. as a result the caller will free.
    BSTR Detach() { return std::exchange(s_, nullptr); }
    std::string Text() const { return WideToString(s_); }

private:
    BSTR s_ = nullptr;
};

} // namespace vekftp
