#include "HostText.h"

#include <cstdint>
#include <new>

namespace vekftp::host {

std::string EscapeControls(std::string_view text, std::string_view keep)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        char32_t cp;
        const bool wellFormed = DecodeUtf8At(text, i, cp);
        if (!wellFormed || (cp < 0x20 && keep.find(char(cp)) == std::string_view::npos) || (cp >= 0x7F && cp <= 0x9F)) {
            for (const char c : text.substr(start, i - start)) {
                out += "\\x";
                out += digits[static_cast<unsigned char>(c) >> 4];
                out += digits[static_cast<unsigned char>(c) & 0xF];
            }
        } else {
            out += text.substr(start, i - start);
        }
    }
    return out;
}

std::string FromWide(const char16_t* s)
{
    // The length comes from the BSTR and not from a terminator, so embedded nulls are kept.
    return Utf16ToUtf8(std::u16string_view(s == nullptr ? u"" : s, SysStringLen(s)));
}

TWide::TWide(std::string_view text)
{
    const std::u16string wide = Utf8ToUtf16(text);
    s_ = SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
    if (s_ == nullptr)
        throw std::bad_alloc();
}

} // namespace vekftp::host
