/*
 * Table-like checks of the small text helpers: integer parsing, trimming, token cutting, column
 * splitting and position searches. Positions are one-based throughout, with 0 for "not found",
 * while list indexes start at 0. The routines that edit a string change the caller's variable, so
 * several tests check both the result and what is left of the input.
 */
#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextRoutines.h"

using namespace vekftp;

TEST(ParsesAsInteger, AcceptsAndRefuses)
{
    struct Case {
        const char* text;
        bool ok;
    };
    // Leading blanks are skipped, but trailing ones and a leading tab are refused. "$", "0x" and
    // "X" introduce hexadecimal digits, and the range is that of a signed 64-bit number.
    const Case cases[] = {
        {" 12", true},
        {"-7", true},
        {"+7", true},
        {"$1F", true},
        {"0x1f", true},
        {"X1F", true},
        {"9223372036854775807", true},
        {"-9223372036854775808", true},
        {"", false},
        {"12 ", false},
        {"1.5", false},
        {"12a", false},
        {"-", false},
        {"$", false},
        {"9223372036854775808", false},
        {"\t12", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsesAsInteger(c.text), c.ok) << '"' << c.text << '"';
}

TEST(TextToInt, TrimsAndRaisesWithMessage)
{
    // Unlike ParsesAsInteger, this accepts blanks and control codes at the end, because it trims
    // first.
    EXPECT_EQ(TextToInt(" 42\r"), 42);
    // 2147483648 is one above the 32-bit maximum, so the default comes back instead of a wrapped
    // value.
    EXPECT_EQ(TextToIntDef("2147483648", -1), -1);
    EXPECT_EQ(TextToIntDef("x", 5), 5);
    EXPECT_EQ(TextToInt64Def(" 4294967296 ", 0), 4294967296LL);
    try {
        TextToInt("1,5");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'1,5' is not a valid integer value");
    }
}

TEST(TrimAndCase, ControlCodesAndHighBytes)
{
    // Trimming removes control codes such as 0x01 as well as blanks, but only at the ends.
    EXPECT_EQ(TrimText("\x01 a b\t\r\n"), "a b");
    EXPECT_EQ(TrimText("\xe9x\xe9"), "\xe9x\xe9"); // bytes >= 0x80 are not blanks
    EXPECT_EQ(UpperCaseAscii("ab\xe9z"), "AB\xe9Z");
    EXPECT_TRUE(EqualsIgnoringCase("Unix", "UNIX"));
}

TEST(CutToken, Cases)
{
    std::string s = "a,b";
    EXPECT_EQ(CutToken(s, ","), "a");
    EXPECT_EQ(s, "b");
    s = "abc";
    EXPECT_EQ(CutToken(s, ","), "abc");
    EXPECT_EQ(s, "");
    s = ",b";
    EXPECT_EQ(CutToken(s, ","), "");
    EXPECT_EQ(s, "b");
    // One delimiter is cut at a time, so the second blank stays at the front of the rest.
    s = "a  b";
    EXPECT_EQ(CutToken(s, " "), "a");
    EXPECT_EQ(s, " b");
    s = "a,b";
    // With the third argument false, the token is returned and the text is left whole.
    EXPECT_EQ(CutToken(s, ",", false), "a");
    EXPECT_EQ(s, "a,b");
    s = "oneXtwo";
    // With the fourth argument false, the delimiter matches in either case.
    EXPECT_EQ(CutToken(s, "x", true, false), "one");
    EXPECT_EQ(s, "two");
}

TEST(BreakIntoFields, ColumnsFromTextPassedIn)
{
    TStringList f;
    BreakIntoFields("  drw  12   x ", f, " ");
    ASSERT_EQ(f.Count(), 3u);
    EXPECT_EQ(f[0], "drw");
    // Objects holds the one-based column where the field starts: two blanks precede "drw", so it
    // is 3.
    EXPECT_EQ(f.Objects(0), 3);
    EXPECT_EQ(f[1], "12");
    EXPECT_EQ(f.Objects(1), 8);
    EXPECT_EQ(f[2], "x");
    EXPECT_EQ(f.Objects(2), 13);

    BreakIntoFields("a \t b", f, " ");
    ASSERT_EQ(f.Count(), 3u);
    EXPECT_EQ(f[1], ""); // a piece of TABs only is kept as an empty field

    // The list is refilled by each call, not appended to: two fields remain, and "b" starts in
    // column 5.
    BreakIntoRawFields(" a  b", f, " ");
    ASSERT_EQ(f.Count(), 2u);
    EXPECT_EQ(f.Objects(1), 5);
}

TEST(SmallRoutines, Table)
{
    EXPECT_EQ(TextPos("b", "abc"), 2u);
    EXPECT_EQ(TextPos("", "abc"), 0u);
    EXPECT_EQ(LastPosOf("A", "abca"), 4u);
    // The third argument is where the backward search starts, so the "a" at position 4 is passed
    // over.
    EXPECT_EQ(LastPosOf("a", "abca", 3), 1u);
    EXPECT_EQ(RightChars("abc", 2), "bc");
    EXPECT_EQ(RightChars("abc", -1), "abc");
    EXPECT_EQ(CharRangeString('a', 'd'), "abcd");
    EXPECT_EQ(CharRangeString('d', 'a'), "");
    EXPECT_EQ(ReplaceAll("a--b--", "--", "+"), "a+b+");
    EXPECT_TRUE(StartsWithUpperPrefix("total 4", "TOTAL"));
    EXPECT_FALSE(StartsWithUpperPrefix("", ""));
    EXPECT_EQ(IndexOfText("dk", {"AR", "DK"}, false), 1);
    EXPECT_EQ(IndexOfText("dk", {"AR", "DK"}, true), -1);
    EXPECT_TRUE(ContainsOnlyBlanks(" \t"));
    EXPECT_TRUE(CharIsInSet("abc", 2, "xb"));
    // A position past the end is simply false, whereas position 0 in the next line throws.
    EXPECT_FALSE(CharIsInSet("abc", 4, "c"));
    EXPECT_THROW(CharIsInSet("abc", 0, "a"), Exception);
    std::string s = "abcdef";
    // Removing two characters from position 2 of "abcdef" leaves "adef"; the insertion then goes
    // in front of the "d".
    DeleteChars(s, 2, 2);
    EXPECT_EQ(s, "adef");
    InsertText("XY", s, 2);
    EXPECT_EQ(s, "aXYdef");
}
