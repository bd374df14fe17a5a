// Single-byte text (UTF-8, the system's default code page here) to the UTF-16 of the interfaces'
// wide strings and back, the same for the engine and its hosts.
//
// Names on a server are bytes, and not all of them are UTF-8 (a Latin-1 "caf\xE9", say). Each byte
// that starts no well-formed UTF-8 sequence crosses as the lone surrogate U+DC80-U+DCFF that holds
// it, and comes back as that very byte, so any byte string survives the trip to wide text and back
// unchanged. Well-formed UTF-8 converts as usual.
//
// From wide text, a lone surrogate U+DC80-U+DCFF therefore stands for its byte, even when a host
// made it itself; the bytes may then form UTF-8 (U+DCC3 U+DCA9 comes back from the trip as U+00E9).
// Any other lone surrogate (an unpaired U+D800-U+DBFF, or U+DC00-U+DC7F, which would stand for
// ASCII, a byte never escaped) stands for nothing and becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vekftp {

inline constexpr char16_t FirstByteEscape = 0xDC80;
inline constexpr char16_t LastByteEscape = 0xDCFF;

// Reads the sequence at text[i] into cp and advances i past it. False for a stray byte: then cp is
// that byte and i has moved by one. Overlong forms, encoded surrogates and values beyond U+10FFFF
// are stray bytes.
inline bool DecodeUtf8At(std::string_view text, std::size_t& i, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    cp = b0;
    if (b0 < 0x80) {
        ++i;
        return true;
    }
    int more;
    char32_t value;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1, value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2, value = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3, value = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        ++i;
        return false;
    }
    for (int k = 1; k <= more; ++k) {
        const auto b = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        if (b < lo || b > hi) {
            ++i;
            return false;
        }
        lo = 0x80, hi = 0xBF;
        value = (value << 6) | (b & 0x3F);
    }
    i += more + 1;
    cp = value;
    return true;
}

inline std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        if (!DecodeUtf8At(text, i, cp)) {
            out.push_back(static_cast<char16_t>(0xDC00 + cp));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

inline std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= FirstByteEscape && cp <= LastByteEscape) {
            out.push_back(static_cast<char>(cp - 0xDC00));
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace vekftp
