/*
 * Converts between UTF-8 and UTF-16 and makes control characters visible. NextCodePoint is the
 * shared UTF-8 decoder: Utf8ToUtf16 accepts its replacement character for malformed input, while
 * EscapeControls looks back at the source bytes to show them in hex. TWide and FromWide carry
 * these conversions to and from BSTR strings.
 */
#include "HostText.h"

#include <cstdint>
#include <new>

namespace vekftp::host {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// The code point starting at text[i]; advances i past it. Overlong forms, surrogates and values
// beyond U+10FFFF are malformed.
char32_t NextCodePoint(std::string_view text, std::size_t& i)
{
    // The caller must ensure i < text.size(). At least one byte is consumed on every path, so the
    // callers' loops always advance.
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    int extra;
    char32_t cp;
    // The smallest value that needs this length; C0 80 decodes to 0, below 0x80, and is rejected
    // as overlong.
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        return Replacement;
    }
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks the sequence is not consumed: E2 82 41 yields one replacement, then
        // "A".
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return Replacement;
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return Replacement;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Enough for the whole result: no sequence gives more UTF-16 units than it has bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = NextCodePoint(text, i);
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits give D83D, its lower ten DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate counts only with a low one directly after it; one standing alone, of
        // either kind, becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = Replacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string EscapeControls(std::string_view text, std::string_view keep)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](std::string_view bytes) {
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 0xF];
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = NextCodePoint(text, i);
        // A genuine U+FFFD in the text decodes to the same value as an error, so the bytes decide.
        if (cp == Replacement && text.substr(start, i - start) != replacement) {
            // Only the first byte is escaped and decoding resumes at the next, so valid text after
            // a broken sequence survives: E2 82 41 becomes "\xE2\x82A".
            escape(text.substr(start, 1));
            i = start + 1;
        } else if ((cp < 0x20 && keep.find(char(cp)) == std::string_view::npos) || (cp >= 0x7F && cp <= 0x9F)) {
            escape(text.substr(start, i - start));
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
