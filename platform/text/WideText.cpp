#include "platform/text/WideText.h"

#include <cstdint>
#include <new>

namespace vekftp {

std::u16string_view WideView(const char16_t* s)
{
    if (s == nullptr)
        return {};
    // SysStringLen reads the length stored with a BSTR, so s must be one and not a plain character
    // array.
    return std::u16string_view(s, SysStringLen(s));
}

std::string WideToString(const char16_t* s)
{
    return Utf16ToUtf8(WideView(s));
}

BSTR U16ToWide(std::u16string_view text)
{
    // The allocator takes a 32-bit length; without this check the cast would silently shorten the
    // text.
    if (text.size() > UINT32_MAX)
        throw std::bad_alloc();
    BSTR s = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
    if (s == nullptr)
        throw std::bad_alloc();
    return s;
}

BSTR StringToWide(std::string_view text)
{
    return U16ToWide(Utf8ToUtf16(text));
}

} // namespace vekftp
