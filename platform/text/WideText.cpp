/*
 * Converts between UTF-8 and UTF-16 one code point at a time and carries text into and out of
 * BSTRs. Bytes pass through DecodeUtf8 to AppendUtf16; 16-bit units are paired in Utf16ToUtf8 and
 * passed to AppendUtf8. Ill-formed input is replaced before it reaches either append function, so
 * these do no checking of their own.
 */
#include "platform/text/WideText.h"

#include <cstdint>
#include <new>

namespace vekftp {

namespace {

constexpr char32_t Replacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600 here; its upper ten bits give 0xD83D and its lower ten 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Four, six and six bits: U+20AC becomes E2 82 AC.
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

// Decodes one sequence at text[i], advancing i; an ill-formed sequence gives the replacement
// character and consumes its longest valid prefix (at least one byte).
char32_t DecodeUtf8(std::string_view text, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(text[i++]);
    if (b0 < 0x80)
        return b0;
    int more;
    char32_t cp;
    // Bounds for the next continuation byte. Some lead bytes narrow them for the first one: E0 and
    // F0 to refuse overlong forms, ED surrogates, and F4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return Replacement;
    }
    for (int k = 0; k < more; ++k) {
        if (i >= text.size())
            return Replacement;
        const auto b = static_cast<unsigned char>(text[i]);
        // The offending byte is not consumed and starts the next sequence, so E2 82 41 gives
        // U+FFFD and then "A".
        if (b < lo || b > hi)
            return Replacement;
        // The narrowed range applies to the first continuation byte only.
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
        AppendUtf16(out, DecodeUtf8(text, i));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // Undoes the surrogate split: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
                // U+1F600. The extra step of i skips the low half.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                // The unit after a lone high surrogate is left for the next turn.
                cp = Replacement;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = Replacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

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
