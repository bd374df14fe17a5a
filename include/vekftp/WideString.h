// Wide strings as they cross the engine's interfaces: UTF-16 units with a 32-bit byte length in the
// four bytes before the first unit and a terminating zero unit. A null BSTR is the empty string.
//
// Allocation is header-only over malloc/free, so a string made by the host can be freed by the
// library and the other way round. Ownership across a call:
//   - a BSTR argument belongs to the caller; the callee reads it during the call only;
//   - a BSTR result is a new string that the caller owns and frees with SysFreeString;
//   - a BSTR passed to a host handler belongs to the engine and is freed when the handler returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vekftp {

using BSTR = char16_t*;

namespace widestring_detail {
inline constexpr std::size_t PrefixBytes = sizeof(std::uint32_t);
// Largest unit count whose byte length still fits the 32-bit prefix.
inline constexpr std::uint32_t MaxUnits = (UINT32_MAX - 2u) / 2u;
} // namespace widestring_detail

// Units before the terminating zero; 0 for null.
inline std::uint32_t SysStringLen(const char16_t* s)
{
    if (s == nullptr)
        return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(s) - widestring_detail::PrefixBytes, sizeof bytes);
    return bytes / 2u;
}

// Byte length as stored in the prefix; 0 for null.
inline std::uint32_t SysStringByteLen(const char16_t* s)
{
    return SysStringLen(s) * 2u;
}

// A new string of len units copied from source (zero-filled when source is null).
// Null when len is too large or memory runs out.
inline BSTR SysAllocStringLen(const char16_t* source, std::uint32_t len)
{
    if (len > widestring_detail::MaxUnits)
        return nullptr;
    const std::size_t units = static_cast<std::size_t>(len) + 1;
    auto* block = static_cast<unsigned char*>(std::malloc(widestring_detail::PrefixBytes + units * sizeof(char16_t)));
    if (block == nullptr)
        return nullptr;
    const std::uint32_t bytes = len * 2u;
    std::memcpy(block, &bytes, sizeof bytes);
    auto* text = reinterpret_cast<char16_t*>(block + widestring_detail::PrefixBytes);
    if (source != nullptr)
        std::memcpy(text, source, static_cast<std::size_t>(len) * sizeof(char16_t));
    else
        std::memset(text, 0, static_cast<std::size_t>(len) * sizeof(char16_t));
    text[len] = u'\0';
    return text;
}

// A new copy of a zero-terminated source; null for a null source.
inline BSTR SysAllocString(const char16_t* source)
{
    if (source == nullptr)
        return nullptr;
    std::size_t len = 0;
    while (source[len] != u'\0')
        ++len;
    if (len > widestring_detail::MaxUnits)
        return nullptr;
    return SysAllocStringLen(source, static_cast<std::uint32_t>(len));
}

inline void SysFreeString(BSTR s)
{
    if (s != nullptr)
        std::free(reinterpret_cast<unsigned char*>(s) - widestring_detail::PrefixBytes);
}

} // namespace vekftp
