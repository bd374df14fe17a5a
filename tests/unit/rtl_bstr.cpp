// Wide strings across the interfaces: the BSTR layout, null as empty, and UTF-8 round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/text/WideText.h"

using namespace vekftp;

namespace {

// Reads the four bytes just in front of the text, where a BSTR keeps its length. The pointer must
// therefore come from one of the BSTR allocators; null or a plain literal has no such prefix to
// read. The copy through memcpy avoids reading char16_t storage through an integer pointer.
std::uint32_t PrefixOf(const char16_t* s)
{
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(s) - 4, 4);
    return bytes;
}

TEST(BStr, LayoutHoldsByteLengthBeforeTextAndTerminatingZero)
{
    const char16_t text[] = u"ab\0cd";
    // The length is passed explicitly because a scan for the terminator would stop at the zero
    // after "ab" and keep two units instead of five.
    BSTR s = SysAllocStringLen(text, 5);
    ASSERT_NE(s, nullptr);
    // Five units of two bytes each give 10; the terminating zero is not counted.
    EXPECT_EQ(PrefixOf(s), 10u);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(SysStringByteLen(s), 10u);
    EXPECT_EQ(s[2], u'\0');
    EXPECT_EQ(s[5], u'\0');
    EXPECT_EQ(WideView(s), std::u16string_view(text, 5)); // embedded zero kept
    SysFreeString(s);

    // A null source with a length still allocates, with zeroed text expected here, whereas
    // SysAllocString(nullptr) gives null.
    BSTR z = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(SysStringLen(z), 3u);
    EXPECT_EQ(z[0], u'\0');
    EXPECT_EQ(z[3], u'\0');
    SysFreeString(z);

    BSTR c = SysAllocString(u"h\u00e9llo");
    EXPECT_EQ(SysStringLen(c), 5u);
    SysFreeString(c);
}

TEST(BStr, NullIsTheEmptyString)
{
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    EXPECT_EQ(WideToString(nullptr), "");
    EXPECT_TRUE(WideView(nullptr).empty());
    TBStr empty;
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(empty.Text(), "");
}

TEST(BStr, RefusesLengthsBeyondThePrefix)
{
    // 0x80000000 units would take 0x100000000 bytes, one more than a 32-bit prefix can express, so
    // the byte count would wrap to 0.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

struct RoundTrip {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

TEST(BStr, NonAsciiRoundTrips)
{
    // The embedded-zero row gives its length of 3 on both sides, since construction from a bare
    // literal would end at the zero.
    const RoundTrip cases[] = {
        {"ascii", "pub/file.txt", u"pub/file.txt"},
        {"empty", "", u""},
        {"latin",
         "M\xC3\xBC"
         "ller \xC3\xA9t\xC3\xA9",
         u"M\u00fcller \u00e9t\u00e9"},
        {"cjk", "\xE4\xB8\xAD\xE6\x96\x87\xE7\x9B\xAE\xE5\xBD\x95", u"\u4e2d\u6587\u76ee\u5f55"},
        {"full-width comma", "\xEF\xBC\x8C", u"\uff0c"},
        {"astral", "\xF0\x9F\x93\x81 x", u"\U0001F4C1 x"},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
        TBStr b(c.utf8);
        // The length counts UTF-16 units, not characters: the astral row has 6 bytes and 3
        // characters, but 4 units, because its first character takes a surrogate pair.
        EXPECT_EQ(SysStringLen(b.Get()), c.utf16.size());
        EXPECT_EQ(b.Text(), c.utf8);
    }
}

// Each byte that starts no well-formed sequence crosses as U+DC00 + byte and comes back as itself,
// so a Latin-1 name reaches the server as it was listed.
TEST(BStr, StrayBytesCrossAsEscapesAndComeBack)
{
    // In "broken then valid", E4 announces a three-byte sequence but 41 cannot continue it, so E4
    // alone is escaped and decoding resumes at the A.
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"latin-1 name", "caf\xE9.txt", u"caf\xDCE9.txt"},
        {"lone continuation", "a\x80z", u"a\xDC80z"},
        {"truncated at end", "a\xE4\xB8", u"a\xDCE4\xDCB8"},
        {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"GBK bytes", "\xA3\xAC", u"\xDCA3\xDCAC"},
        {"broken then valid", "\xE4\x41\xC3\xA9",
         u"\xDCE4"
         u"A\u00e9"},
        {"a real replacement character stays one", "\xEF\xBF\xBD", u"\ufffd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
        TBStr b(c.utf8);
        EXPECT_EQ(b.Text(), c.utf8);
    }
}

// Wide text a host made: a lone U+DC80-U+DCFF is the byte it stands for; other lone surrogates stand
// for no byte (U+DC00-U+DC7F would smuggle ASCII) and become U+FFFD.
TEST(BStr, LoneSurrogatesFromAHost)
{
    // In the last row DCC1 lies in the escape range, yet after D83D it completes a pair, so
    // pairing has to be tested before escapes.
    const struct {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {"byte escape", u"f\xDCFF", "f\xFF"},
        {"escapes that form UTF-8", u"\xDCC3\xDCA9", "\xC3\xA9"},
        {"unpaired high surrogate", std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
        {"high surrogate at the end", std::u16string(1, char16_t(0xDBFF)), "\xEF\xBF\xBD"},
        {"low surrogate below the escapes", u"\xDC2F", "\xEF\xBF\xBD"},
        {"low surrogate above the escapes", u"\xDD00", "\xEF\xBF\xBD"},
        {"a pair stays a pair", u"\xD83D\xDCC1", "\xF0\x9F\x93\x81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only this direction is checked, as it cannot always be undone: DCC3 DCA9 becomes C3 A9,
        // which reads back as the single unit U+00E9.
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }
}

TEST(BStr, OwnerFreesOrHandsOver)
{
    TBStr a("r\xC3\xA9sultat");
    // From here the raw pointer owns the string, and it must be adopted or freed exactly once.
    BSTR raw = a.Detach();
    EXPECT_EQ(a.Get(), nullptr);
    TBStr b = TBStr::Adopt(raw);
    TBStr c = std::move(b);
    EXPECT_EQ(b.Get(), nullptr);
    // The same address shows that adopting and moving pass the allocation along without copying
    // it.
    EXPECT_EQ(c.Get(), raw);
    EXPECT_EQ(c.Text(), "r\xC3\xA9sultat");
    c = TBStr("x"); // frees the previous string (checked by the leak sanitizer)
    EXPECT_EQ(c.Text(), "x");
}

} // namespace
