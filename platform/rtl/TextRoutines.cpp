/*
 * Trims, compares, searches, splits and edits byte text, and turns it into integers. Number
 * reading funnels into TryTextToInt64, which reports failure through its result; the wrappers
 * around it add trimming, a 32-bit range check, and either an EConvertError or a default value.
 * Searching and editing convert between the callers' 1-based positions and the 0-based indices of
 * the standard strings at their edges, while IndexOfText counts entries from 0. Nothing is
 * remembered between calls.
 */
#include "platform/rtl/TextRoutines.h"

#include <limits>

#include "platform/rtl/SysUtils.h"

namespace vekftp {

std::string TrimText(std::string_view text)
{
    return TrimTextRight(TrimTextLeft(text));
}

std::string TrimTextLeft(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsTrimmable(text[i]))
        ++i;
    return std::string(text.substr(i));
}

std::string TrimTextRight(std::string_view text)
{
    std::size_t n = text.size();
    while (n > 0 && IsTrimmable(text[n - 1]))
        --n;
    return std::string(text.substr(0, n));
}

std::string UpperCaseAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = UpCaseAscii(c);
    return out;
}

std::string LowerCaseAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = LowCaseAscii(c);
    return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // Equal sizes also let one index serve both texts in the loop.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpCaseAscii(a[i]) != UpCaseAscii(b[i]))
            return false;
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

} // namespace

// Takes blanks, a sign and a base mark in that order, then digits to the end of the text, so
// "-$10" gives -16. value is written only on success. Leading spaces are skipped here, but a
// trailing one fails as a non-digit.
bool TryTextToInt64(std::string_view text, std::int64_t& value)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or base mark with no digit after it, such as "-" or "0x", is not a number.
    if (i >= text.size())
        return false;
    // Magnitude limit: 2^63 for a negative value, 2^63 - 1 otherwise.
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        int d = base == 16 ? HexDigit(text[i]) : (IsDigitChar(text[i]) ? text[i] - '0' : -1);
        if (d < 0)
            return false;
        std::uint64_t next;
        // The overflow checks must come before the comparison with limit, because a product or sum
        // that wrapped round could look small enough to pass.
        if (__builtin_mul_overflow(magnitude, std::uint64_t(base), &next) ||
            __builtin_add_overflow(next, std::uint64_t(d), &next) || next > limit)
            return false;
        magnitude = next;
    }
    // Negated while still unsigned: for -2^63 the magnitude 2^63 has no positive signed
    // counterpart, but 0 - 2^63 wraps to the right bit pattern.
    value = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
    return true;
}

bool ParsesAsInteger(std::string_view text)
{
    std::int64_t v;
    // The text is passed untrimmed, so "12 " is refused here although TextToInt64 accepts it.
    return TryTextToInt64(text, v);
}

std::int64_t TextToInt64Def(std::string_view text, std::int64_t defaultValue)
{
    std::int64_t v;
    return TryTextToInt64(TrimText(text), v) ? v : defaultValue;
}

std::int64_t TextToInt64(std::string_view text)
{
    std::int64_t v;
    // Parsing uses the trimmed text, but the message quotes the text as it was given.
    if (!TryTextToInt64(TrimText(text), v))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

namespace {

bool TryTextToInt32(std::string_view text, std::int32_t& value)
{
    std::int64_t v;
    if (!TryTextToInt64(TrimText(text), v))
        return false;
    // Checked before narrowing, so "$FFFFFFFF" is refused as 4294967295 instead of turning into
    // -1.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

} // namespace

std::int32_t TextToInt(std::string_view text)
{
    std::int32_t v;
    if (!TryTextToInt32(text, v))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

std::int32_t TextToIntDef(std::string_view text, std::int32_t defaultValue)
{
    std::int32_t v;
    return TryTextToInt32(text, v) ? v : defaultValue;
}

std::size_t TextPos(std::string_view sub, std::string_view text)
{
    // find would report an empty sub at index 0, which would come out as position 1.
    if (sub.empty())
        return 0;
    std::size_t p = text.find(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::size_t LastPosOf(std::string_view sub, std::string_view text, long start)
{
    if (sub.empty() || sub.size() > text.size())
        return 0;
    long last = static_cast<long>(text.size() - sub.size()) + 1; // highest 1-based start
    // start can only lower the first candidate. With 10 characters and a sub of 3 the search
    // begins at 8, or at 5 when start is 5; a start of 0 leaves nothing to try.
    if (start >= 0 && start < last)
        last = start;
    for (long p = last; p >= 1; --p)
        if (EqualsIgnoringCase(text.substr(std::size_t(p - 1), sub.size()), sub))
            return std::size_t(p);
    return 0;
}

// Cutting "a=b=c" at "=" returns "a" and, with del, leaves "b=c". When case is ignored the search
// runs on upper-cased copies; these keep the length, so the index found also fits the original
// input.
std::string CutToken(std::string& input, std::string_view delimiter, bool del, bool caseSensitive)
{
    std::size_t p;
    if (delimiter.empty())
        p = std::string::npos;
    else if (caseSensitive)
        p = input.find(delimiter);
    else
        p = UpperCaseAscii(input).find(UpperCaseAscii(delimiter));
    // Without a delimiter the whole input is the token, and del empties it, so a caller cutting in
    // a loop comes to an end.
    if (p == std::string::npos) {
        std::string all = input;
        if (del)
            input.clear();
        return all;
    }
    std::string head = input.substr(0, p);
    if (del)
        input.erase(0, p + delimiter.size());
    return head;
}

namespace {

// Shared body of both field breakers. Trim narrows the range at both ends before splitting and
// also trims each piece; the stored column is where the piece began before its own trimming.
template<bool Trim> void BreakFields(std::string_view text, TStringList& fields, std::string_view delimiter)
{
    fields.Clear();
    // Columns count from the text passed in, so remember where the trimmed part begins.
    std::size_t begin = 0, end = text.size();
    if (Trim) {
        while (begin < end && IsTrimmable(text[begin]))
            ++begin;
        while (end > begin && IsTrimmable(text[end - 1]))
            --end;
    }
    // With nothing to split at, the whole range becomes a single field, or none when it is empty.
    if (delimiter.empty()) {
        if (end > begin)
            fields.AddObject(Trim ? TrimText(text.substr(begin, end - begin))
                                  : std::string(text.substr(begin, end - begin)),
                             std::intptr_t(begin + 1));
        return;
    }
    std::size_t pos = begin;
    while (pos <= end) {
        // Only the tail is cut off before searching, so next stays an index into the text passed
        // in. For "  ab c" the trimmed fields "ab" and "c" get columns 3 and 6.
        std::size_t next = text.substr(0, end).find(delimiter, pos);
        if (next == std::string_view::npos)
            next = end;
        // Adjacent delimiters give next equal to pos, and no field is added for them.
        if (next > pos) {
            std::string_view piece = text.substr(pos, next - pos);
            fields.AddObject(Trim ? TrimText(piece) : std::string(piece), std::intptr_t(pos + 1));
        }
        if (next >= end)
            break;
        pos = next + delimiter.size();
    }
}

} // namespace

void BreakIntoFields(std::string_view text, TStringList& fields, std::string_view delimiter)
{
    BreakFields<true>(text, fields, delimiter);
}

void BreakIntoRawFields(std::string_view text, TStringList& fields, std::string_view delimiter)
{
    BreakFields<false>(text, fields, delimiter);
}

bool CharIsInSet(std::string_view text, long position, std::string_view set)
{
    if (position < 1)
        throw Exception("Invalid ACharPos in CharIsInSet.");
    // A position past the end is an ordinary "no", unlike one below 1, which raises.
    if (std::size_t(position) > text.size())
        return false;
    return set.find(text[std::size_t(position - 1)]) != std::string_view::npos;
}

namespace {

// Returns the 0-based index of the first match, so of duplicate entries the earlier one wins; -1
// when none matches.
template<typename Range> long IndexIn(std::string_view text, const Range& entries, bool caseSensitive)
{
    long i = 0;
    for (std::string_view e : entries) {
        if (caseSensitive ? e == text : EqualsIgnoringCase(e, text))
            return i;
        ++i;
    }
    return -1;
}

} // namespace

long IndexOfText(std::string_view text, std::initializer_list<std::string_view> entries, bool caseSensitive)
{
    return IndexIn(text, entries, caseSensitive);
}

long IndexOfText(std::string_view text, const std::vector<std::string_view>& entries, bool caseSensitive)
{
    return IndexIn(text, entries, caseSensitive);
}

bool StartsWithUpperPrefix(std::string_view text, std::string_view prefix)
{
    if (text.empty() || text.size() < prefix.size())
        return false;
    // Only text is upper-cased; a lower-case letter in prefix can never match.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (UpCaseAscii(text[i]) != prefix[i])
            return false;
    return true;
}

std::string RightChars(std::string_view text, long n)
{
    // A negative n gives the whole text, just as an n that reaches or exceeds its length does.
    if (n < 0 || std::size_t(n) >= text.size())
        return std::string(text);
    return std::string(text.substr(text.size() - std::size_t(n)));
}

std::string CharRangeString(char first, char last)
{
    std::string out;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never pass a
    // last of 255. A first above last gives an empty string.
    for (int c = static_cast<unsigned char>(first); c <= static_cast<unsigned char>(last); ++c)
        out += static_cast<char>(c);
    return out;
}

std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText)
{
    if (oldText.empty())
        return std::string(text);
    std::string out;
    std::size_t pos = 0;
    // Scans the source and never the output, so replacing "a" with "aa" ends. Matches are taken
    // from the left without overlap: "aaa" with "aa" replaced by "b" becomes "ba".
    for (;;) {
        std::size_t p = text.find(oldText, pos);
        if (p == std::string_view::npos)
            break;
        out.append(text.substr(pos, p - pos));
        out.append(newText);
        pos = p + oldText.size();
    }
    out.append(text.substr(pos));
    return out;
}

void DeleteChars(std::string& text, long index, long count)
{
    if (index < 1 || count <= 0 || std::size_t(index) > text.size())
        return;
    // erase stops at the end of the text, so count may exceed what is left.
    text.erase(std::size_t(index - 1), std::size_t(count));
}

void InsertText(std::string_view sub, std::string& text, long index)
{
    if (index < 1)
        index = 1;
    // An index past the end is pulled back to size + 1, which appends.
    if (std::size_t(index) > text.size() + 1)
        index = long(text.size() + 1);
    text.insert(std::size_t(index - 1), sub);
}

bool ContainsOnlyBlanks(std::string_view text)
{
    // Accepts just space and tab, a narrower set than IsTrimmable; empty text counts as blank.
    for (char c : text)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

} // namespace vekftp
