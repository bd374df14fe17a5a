// The runtime's text and number routines. Text is bytes; positions are 1-based; trimming removes
// codes <= 32 compared as unsigned; case changes touch ASCII letters only.
//
// A listing parser reaches for these for text work that knows nothing of listings: trimming, case,
// numbers from text, finding text, CutToken and BreakIntoFields. Reading a listing's columns, dates
// and permissions is in listing/IdFTPCommon.h; the cuts of a line the parsers share are in
// listing/parsers/IdFTPListParseWords.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"

namespace vekftp {

inline bool IsTrimmable(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}
inline bool IsDigitChar(char c)
{
    return c >= '0' && c <= '9';
}
// 0 to 15 for a hexadecimal digit in either case; -1 otherwise.
int HexDigit(char c);
inline char UpCaseAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}
inline char LowCaseAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

std::string TrimText(std::string_view text);
std::string TrimTextLeft(std::string_view text);
std::string TrimTextRight(std::string_view text);
std::string UpperCaseAscii(std::string_view text);
std::string LowerCaseAscii(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Whole text reads as a 64-bit signed integer: leading blanks, one sign, decimal or hex after
// "$", "x", "X", "0x", "0X"; nothing may follow.
bool ParsesAsInteger(std::string_view text);
bool TryTextToInt64(std::string_view text, std::int64_t& value);
// The trimmed text as a 32-bit integer; raises EConvertError "'%s' is not a valid integer value".
std::int32_t TextToInt(std::string_view text);
std::int32_t TextToIntDef(std::string_view text, std::int32_t defaultValue);
std::int64_t TextToInt64(std::string_view text);
std::int64_t TextToInt64Def(std::string_view text, std::int64_t defaultValue);

// 1-based position of sub in text, 0 when none or sub empty.
std::size_t TextPos(std::string_view sub, std::string_view text);
// Last occurrence of sub beginning at or before start (-1: the end), ignoring case; 0 when none.
std::size_t LastPosOf(std::string_view sub, std::string_view text, long start = -1);

// The text before the first delimiter; with del the input loses it and one delimiter.
std::string CutToken(std::string& input, std::string_view delimiter, bool del = true, bool caseSensitive = true);

// Trimmed non-empty pieces with their 1-based start column as the object.
void BreakIntoFields(std::string_view text, TStringList& fields, std::string_view delimiter = " ");
// Untrimmed non-empty pieces with their 1-based start column.
void BreakIntoRawFields(std::string_view text, TStringList& fields, std::string_view delimiter = " ");

// Raises Exception "Invalid ACharPos in CharIsInSet." for a position below 1.
bool CharIsInSet(std::string_view text, long position, std::string_view set);
long IndexOfText(std::string_view text, std::initializer_list<std::string_view> entries, bool caseSensitive);
long IndexOfText(std::string_view text, const std::vector<std::string_view>& entries, bool caseSensitive);
// The upper-cased text begins with prefix (given upper case); False for empty text.
bool StartsWithUpperPrefix(std::string_view text, std::string_view prefix);
std::string RightChars(std::string_view text, long n);
std::string CharRangeString(char first, char last);
std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText);
void DeleteChars(std::string& text, long index, long count);
void InsertText(std::string_view sub, std::string& text, long index);
bool ContainsOnlyBlanks(std::string_view text);

} // namespace vekftp
