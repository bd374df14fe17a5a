#include "listing/parsers/IdFTPListParseUnix.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <typeinfo>
#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

constexpr std::string_view UnitreeName = TIdFTPLPUnitree::ClassFormatName;

// The fields that BreakIntoFields cuts from a line at blanks, as views of the line (a listing
// pass looks at the fields of every line, so nothing is copied). Only the first Kept fields are
// cut; Count stops there, which is enough for every test below.
class TBlankFields {
public:
    static constexpr std::size_t Kept = 10;

    explicit TBlankFields(std::string_view line, std::size_t kept = Kept) : line_(line)
    {
        std::size_t begin = 0, end = line.size();
        while (begin < end && IsTrimmable(line[begin]))
            ++begin;
        while (end > begin && IsTrimmable(line[end - 1]))
            --end;
        std::size_t pos = begin;
        while (pos < end && count_ < kept) {
            std::size_t next = pos;
            while (next < end && line[next] != ' ')
                ++next;
            if (next > pos) {
                std::size_t a = pos, b = next;
                while (a < b && IsTrimmable(line[a]))
                    ++a;
                while (b > a && IsTrimmable(line[b - 1]))
                    --b;
                starts_[count_] = std::uint32_t(a);
                lengths_[count_++] = std::uint32_t(b - a);
            }
            pos = next + 1;
        }
    }

    // The number of fields, at most the number asked for.
    std::size_t Count() const { return count_; }
    // 1-based; empty text past the fields held.
    std::string_view operator()(std::size_t column) const
    {
        return column >= 1 && column <= count_ ? line_.substr(starts_[column - 1], lengths_[column - 1])
                                               : std::string_view();
    }

private:
    std::string_view line_;
    // Left uninitialised past count_: this runs for every line.
    std::array<std::uint32_t, Kept> starts_;
    std::array<std::uint32_t, Kept> lengths_;
    std::size_t count_ = 0;
};

// Takes words off the front of a line as CutToken with a blank takes them, without copying.
// Within the first date word (SplitDateWord), "-" and "/" part words as blanks do, and so do the
// dots of a dotted date (2004.07.15).
class TWordCursor {
public:
    explicit TWordCursor(std::string_view text) : text_(text) {}

    std::string_view Peek() const { return text_.substr(pos_, WordEnd() - pos_); }
    // The word and the one delimiter behind it.
    std::string_view Take()
    {
        const std::size_t end = WordEnd();
        const std::string_view word = text_.substr(pos_, end - pos_);
        pos_ = end < text_.size() ? end + 1 : end;
        return word;
    }
    // The word, then every blank in front of the rest.
    std::string_view TakeWord()
    {
        const std::string_view word = Take();
        SkipBlanks();
        return word;
    }
    void SkipBlanks()
    {
        while (pos_ < text_.size() && IsSkippable(pos_))
            ++pos_;
    }
    // True when the word held a "-" or "/" (or is a dotted date).
    bool SplitDateWord()
    {
        splitEnd_ = WordEnd();
        const std::string_view word = text_.substr(pos_, splitEnd_ - pos_);
        splitDots_ = IsDottedDate(word);
        return splitDots_ || word.find_first_of("-/") != std::string_view::npos;
    }

    std::size_t Position() const { return pos_; }
    void SetPosition(std::size_t pos) { pos_ = pos; }
    bool AtEnd() const { return pos_ >= text_.size(); }
    bool AtLetter() const
    {
        if (AtEnd())
            return false;
        const char c = text_[pos_];
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }

    // The rest of the line. When it still begins inside the split date word, that part reads with
    // blanks for its "-" and "/", followed by the blank that ended the word.
    std::string_view Rest(std::string& buffer) const
    {
        if (pos_ >= splitEnd_)
            return text_.substr(pos_);
        buffer.assign(text_.substr(pos_));
        for (std::size_t i = 0; i < splitEnd_ - pos_; ++i)
            if (IsDateSeparator(pos_ + i))
                buffer[i] = ' ';
        if (splitEnd_ == text_.size())
            buffer += ' ';
        return buffer;
    }

private:
    bool IsDateSeparator(std::size_t i) const
    {
        return i < splitEnd_ && (text_[i] == '-' || text_[i] == '/' || (splitDots_ && text_[i] == '.'));
    }
    // Digits, a dot, digits, a dot, digits.
    static bool IsDottedDate(std::string_view word)
    {
        int dots = 0;
        bool digits = false;
        for (char c : word) {
            if (c == '.') {
                if (!digits)
                    return false;
                ++dots;
                digits = false;
            } else if (IsDigitChar(c)) {
                digits = true;
            } else {
                return false;
            }
        }
        return dots == 2 && digits;
    }
    bool IsSkippable(std::size_t i) const { return IsTrimmable(text_[i]) || IsDateSeparator(i); }
    std::size_t WordEnd() const
    {
        std::size_t i = pos_;
        while (i < splitEnd_ && i < text_.size() && text_[i] != ' ' && !IsDateSeparator(i))
            ++i;
        if (i < splitEnd_)
            return i;
        // Past the date word only a blank ends a word.
        while (i < text_.size() && text_[i] != ' ')
            ++i;
        return i;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t splitEnd_ = 0;
    bool splitDots_ = false;
};

// MonthFromName; only a word of three characters can be a month name.
int MonthOf(std::string_view word)
{
    return word.size() == 3 ? MonthFromName(word) : 0;
}

// A number column: an integer, or digits too many for 64 bits (a size that is then unknown).
bool IsNumberColumn(std::string_view word)
{
    return ColumnIsInteger(word) ||
           (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return IsDigitChar(c); }));
}

// The marks of a date in a Japanese or Chinese locale: 12月 25日 2019年.
constexpr std::string_view MonthMark = "\xE6\x9C\x88";
constexpr std::string_view DayMark = "\xE6\x97\xA5";
constexpr std::string_view YearMark = "\xE5\xB9\xB4";

// The digits of a word that is at most maxDigits digits followed by the mark, or by nothing when
// the mark may be left out; 0 for any other word.
int MarkedNumber(std::string_view word, std::string_view mark, bool markNeeded, std::size_t maxDigits)
{
    if (word.ends_with(mark))
        word.remove_suffix(mark.size());
    else if (markNeeded)
        return 0;
    std::int64_t v;
    return PlainColumnDigits(word, maxDigits, v) ? int(v) : 0;
}

// A month written N月 (a number of one or two digits and the mark).
bool IsMarkedMonth(std::string_view word)
{
    return MarkedNumber(word, MonthMark, true, 2) != 0;
}

// The month of a month column: a name, or N月.
int MonthOfColumn(std::string_view word)
{
    const int month = MonthOf(word);
    return month != 0 ? month : MarkedNumber(word, MonthMark, true, 2);
}

// Leading blanks (some servers indent their lines) are no part of the entry.
std::string_view WithoutLeadingBlanks(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && IsTrimmable(line[i]))
        ++i;
    return line.substr(i);
}

// TextToIntDef with a default that is worked out only when the word is no number.
template<class Default> int IntOr(std::string_view word, Default fallback)
{
    const std::int32_t v = ColumnToIntDef(word, 0);
    if (v != 0 || ColumnToIntDef(word, 1) == 0)
        return v;
    return fallback();
}

// The characters from the 1-based start, at most count of them.
std::string_view Mid(std::string_view text, std::size_t start, std::size_t count)
{
    return start - 1 < text.size() ? text.substr(start - 1, count) : std::string_view();
}

// Cuts the text before the first ":" off the front; the whole text when there is none.
std::string_view CutAtColon(std::string_view& text)
{
    const std::size_t p = text.find(':');
    const std::string_view head = text.substr(0, p);
    text = p == std::string_view::npos ? std::string_view() : text.substr(p + 1);
    return head;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The permission column, also with a kind letter that the permission test does not know (some
// systems mark their own kinds of entry so); such an entry is a file.
bool LooksLikePermissionColumn(std::string_view text)
{
    if (LooksLikeUnixPermissions(text, false))
        return true;
    if (text.size() < 10 || !(IsAsciiLetter(text[0]) || text[0] == '?'))
        return false;
    char known[10];
    known[0] = '-';
    text.copy(known + 1, 9, 1);
    return LooksLikeUnixPermissions(std::string_view(known, 10), false);
}

// A time-zone word after a clock with seconds (+0100): neither a year nor part of the name.
bool IsZoneWord(std::string_view word)
{
    std::int64_t v;
    return word.size() == 5 && (word[0] == '+' || word[0] == '-') && PlainColumnDigits(word.substr(1), 4, v);
}

// The milliseconds of the fraction of a second: its first three digits, filled with zeros.
int FractionMilliseconds(std::string_view fraction)
{
    int ms = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (!IsDigitChar(c))
            return 0;
        ms = ms * 10 + (c - '0');
    }
    return ms;
}

// Permissions, link count, size, month, day and time or year: a line with neither owner nor group.
bool LacksOwnerAndGroup(std::string_view line)
{
    // The month column decides most lines, and it is the fourth field after the leading
    // numbers: cut no more fields until it has.
    std::size_t first = 1;
    const TBlankFields head(line, 4);
    if (ColumnIsInteger(head(first))) {
        ++first;
        if (ColumnIsInteger(head(first)))
            ++first;
    }
    if (MonthOfColumn(first == 1 ? head(4) : TBlankFields(line, first + 3)(first + 3)) == 0)
        return false;
    const TBlankFields fields(line);
    if (fields.Count() <= 2 || fields.Count() - (first - 1) <= 5)
        return false;
    const std::string_view c5 = fields(first + 4), c6 = fields(first + 5);
    return (IsNumberColumn(c5) || MarkedNumber(c5, DayMark, true, 2) != 0) &&
           (IsNumberColumn(c6) || c6.find(':') != std::string_view::npos || MarkedNumber(c6, YearMark, true, 4) != 0);
}

TIdFTPItemKind KindFromLetter(char letter)
{
    switch (letter) {
    case 'D': return ikDirectory;
    case 'L': return ikSymLink;
    case 'B': return ikBlockDevice;
    case 'C': return ikCharDevice;
    case 'P': return ikPipe;
    case 'S': return ikSocket;
    default: return ikFile;
    }
}

// The columns of one entry line, as views of it, with the date and time read.
struct TUnixColumns {
    std::string_view firstNumber, secondNumber, permissions, linkCount, owner, group, size, name;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 999;
    // The link count and size when the reading has already taken them as plain digits, else -1.
    std::int32_t linkValue = -1;
    std::int64_t sizeValue = -1;
    // The time-or-year column was where it belongs, so the name after it is the name even when
    // the date it gives is no possible date.
    bool nameCertain = true;
};

// The entry's fields from the columns, in an order that leaves the same half-filled entry
// whichever reading found them when the date is impossible.
void StoreColumns(TIdUnixFTPListItem& entry, const TUnixColumns& c, std::string_view path)
{
    const std::string_view permissions = c.permissions;
    std::string_view name = c.name;
    entry.ItemKind = KindFromLetter(permissions.empty() ? '\0' : UpCaseAscii(permissions[0]));
    entry.PermissionText = permissions.substr(0, 10);
    entry.UserAccess = Mid(permissions, 2, 3);
    entry.GroupAccess = Mid(permissions, 5, 3);
    entry.OtherAccess = Mid(permissions, 8, 3);
    entry.LinkCount = c.linkValue >= 0 ? c.linkValue : ColumnToIntDef(c.linkCount, 0);
    entry.FileOwner = c.owner;
    entry.FileGroup = c.group;
    if (c.sizeValue >= 0) {
        entry.Size = c.sizeValue;
    } else if (!c.size.empty()) {
        ReadSizeOrNone(entry, c.size);
    }
    TDateTime date, time;
    if (TryMakeDate(c.year, c.month, c.day, date) && TryMakeTime(c.hour, c.minute, c.second, c.millisecond, time)) {
        entry.LastModified = date + time;
    } else if (c.nameCertain) {
        // A localized month, a day-first date of another shape, 24:00: the entry without its date.
        entry.HasLastModified = false;
    } else {
        // Neither date nor name: the line is no entry, and the conversion error says why.
        entry.LastModified = MakeDate(c.year, c.month, c.day) + MakeTime(c.hour, c.minute, c.second, c.millisecond);
    }

    if (entry.ItemKind == ikSymLink) {
        const std::size_t arrow = name.find(" -> ");
        if (arrow != std::string_view::npos) {
            std::string_view target = name.substr(arrow + 4);
            name = name.substr(0, arrow);
            if (target.ends_with('/')) {
                entry.ItemKind = ikSymLinkToDirectory;
                target.remove_suffix(1);
            }
            entry.LinkTarget = target;
        }
    }
    // Nearly always absent: no number routine for them then.
    entry.SecondLeadingNumber = c.secondNumber.empty() ? 0 : ColumnToIntDef(c.secondNumber, 0);
    entry.FirstLeadingNumber = c.firstNumber.empty() ? 0 : ColumnToIntDef(c.firstNumber, 0);
    if (name.ends_with('/') || name.ends_with('*'))
        name.remove_suffix(1);

    if (path.empty()) {
        entry.SetFileName(name);
    } else {
        entry.LocalName = name;
        std::string full;
        full.reserve(path.size() + 1 + name.size());
        full.append(path).append("/").append(name);
        std::string_view fullName = full;
        if (fullName.starts_with("./"))
            fullName.remove_prefix(2);
        entry.SetFileName(fullName);
    }
}

// One pass over the line shape nearly every server writes: permissions, link count, owner, group,
// size, month name, day, clock time or year, one blank and the name. Columns are parted by blanks
// only. False for anything else (leading numbers, a missing group, device numbers, a group that
// reads as a month, TABs or control characters before the name, other date forms), which the
// word-by-word reading takes; where True, the columns are the ones that reading finds.
// The line must be followed by a NUL byte (a stored text is), which ends every word and gap.
class TCommonLineScan {
public:
    explicit TCommonLineScan(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

    bool Scan(TListingToday& today, TUnixColumns& c)
    {
        if (!Word(c.permissions) || !Gap() || !Word(c.linkCount) || !Gap() || !Word(c.owner) || !Gap() ||
            !Word(c.group) || !Gap() || !Word(c.size) || !Gap())
            return false;
        std::string_view monthWord, dayWord, timeWord;
        if (!Word(monthWord) || !Gap() || !Word(dayWord) || !Gap() || !Word(timeWord))
            return false;
        // The time or year is followed by one blank or the end of the line; the name is the rest.
        if (p_ < end_ && *p_++ != ' ')
            return false;
        c.name = std::string_view(p_, std::size_t(end_ - p_));

        std::int64_t links;
        // A link count of more than three digits with a leading zero ran into the next column.
        if (!PlainColumnDigits(c.linkCount, 9, links) || (c.linkCount.size() > 3 && c.linkCount[0] == '0'))
            return false;
        // A group that is a month name may be a line without owner and group.
        if (MonthOf(c.group) != 0 || !PlainColumnDigits(c.size, 18, c.sizeValue))
            return false;
        c.linkValue = std::int32_t(links);
        if (!IsLetter(monthWord[0]) || (c.month = MonthOf(monthWord)) == 0)
            return false;
        if (!Number(dayWord, 2, c.day))
            return false;
        // A name that begins with a digit after a year may begin with the clock time (Oct 08,
        // 2002 09:47): the word-by-word reading looks.
        if (timeWord.size() == 4 && Number(timeWord, 4, c.year))
            return c.name.empty() || !IsDigitChar(c.name[0]);
        // H:MM or HH:MM of this year or the last.
        const std::size_t colon = timeWord.size() - 3;
        if (timeWord.size() < 4 || timeWord.size() > 5 || timeWord[colon] != ':' ||
            !Number(timeWord.substr(0, colon), 2, c.hour) || !Number(timeWord.substr(colon + 1), 2, c.minute) ||
            c.hour > 23 || c.minute > 59)
            return false;
        c.year = today.YearFor(c.day, c.month);
        return true;
    }

private:
    static bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
    static bool Number(std::string_view text, std::size_t maxDigits, int& value)
    {
        std::int64_t v;
        if (!PlainColumnDigits(text, maxDigits, v))
            return false;
        value = int(v);
        return true;
    }
    // Bytes above the blank, at least one. A NUL inside the line stops it early, and the gap or
    // end test after it then fails.
    bool Word(std::string_view& word)
    {
        const char* begin = p_;
        // Eight bytes at a time while they lie within the line: a byte below 0x21 sets its top bit
        // in the flags (a high byte does not), and the lowest flag is exact.
        while (p_ + 8 <= end_) {
            const std::uint64_t x = Load8(p_);
            const std::uint64_t flags = (x - Ones * 0x21) & ~x & Ones * 0x80;
            if (flags) {
                p_ += std::countr_zero(flags) / 8;
                return Took(begin, word);
            }
            p_ += 8;
        }
        while (static_cast<unsigned char>(*p_) > ' ')
            ++p_;
        return Took(begin, word);
    }
    // Blanks, at least one, with more of the line behind them.
    bool Gap()
    {
        const char* begin = p_;
        while (p_ + 8 <= end_) {
            const std::uint64_t other = Load8(p_) ^ Ones * ' ';
            if (other) {
                p_ += std::countr_zero(other) / 8;
                return p_ != begin;
            }
            p_ += 8;
        }
        while (*p_ == ' ')
            ++p_;
        return p_ != begin && p_ < end_;
    }

    static constexpr std::uint64_t Ones = 0x0101010101010101ull;
    static std::uint64_t Load8(const char* p)
    {
        std::uint64_t x;
        std::memcpy(&x, p, sizeof x);
        if constexpr (std::endian::native == std::endian::big)
            x = __builtin_bswap64(x);
        return x;
    }
    bool Took(const char* begin, std::string_view& word) const
    {
        word = std::string_view(begin, std::size_t(p_ - begin));
        return p_ != begin;
    }

    const char* p_;
    const char* end_;
};

bool ScanCommonLine(const CompactText& line, TListingToday& today, TUnixColumns& columns)
{
    // A suffix of the stored text: the NUL behind it stays.
    const std::string_view text = WithoutLeadingBlanks(line.view());
    return LooksLikeUnixPermissions(text, false) && TCommonLineScan(text).Scan(today, columns);
}

} // namespace

bool TIdFTPLPUnix::LooksLikeUnixEntry(std::string_view line) const
{
    line = WithoutLeadingBlanks(line);
    if (LooksLikePermissionColumn(line)) {
        const char kind = UpCaseAscii(line[0]);
        if (kind == 'C' || kind == 'B')
            return true;
        const TBlankFields fields(line);
        if (fields.Count() <= 9)
            return true;
        const bool clockInColumn9 = fields(9).find(':') != std::string_view::npos;
        // A clock followed by AM or PM is another format's; a name's second word may be "am".
        if (clockInColumn9 && (EqualsIgnoringCase(fields(10), "AM") || EqualsIgnoringCase(fields(10), "PM")))
            return false;
        if (clockInColumn9 || MonthOf(fields(7).substr(0, 3)) == 0)
            return true;
        // A month in column 7: a group of two words, then a day and a year.
        const std::int32_t day = ColumnToIntDef(fields(8), 0);
        return day >= 1 && day <= 31 && ColumnIsInteger(fields(9));
    }
    const TBlankFields fields(line);
    if (fields.Count() < 4)
        return false;
    return ColumnIsInteger(fields(1)) && (LooksLikeUnixPermissions(fields(2), false) ||
                                          (ColumnIsInteger(fields(2)) && LooksLikeUnixPermissions(fields(3), false)));
}

bool TIdFTPLPUnix::LooksLikeUnitreeEntry(std::string_view line) const
{
    const TBlankFields fields(line);
    if (fields.Count() >= 5 && IndexOfText(fields(5), UnitreeResidenceCodes, true) >= 0)
        return true;
    return IsUnitreeTitleLine(line);
}

bool TIdFTPLPUnix::IsUnitreeTitleLine(std::string_view line) const
{
    return line.starts_with('/') && line.size() >= 2 && line.ends_with(").") &&
           line.find('(') != std::string_view::npos;
}

bool TIdFTPLPUnix::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    for (const auto& entry : lines) {
        const std::string_view line = entry.Text;
        if (line.empty())
            continue;
        if (LooksLikeUnixEntry(line)) {
            const bool unitree = LooksLikeUnitreeEntry(line);
            return FormatName() == UnitreeName ? unitree : !unitree;
        }
        // A Unitree title line heads its listing; the entries after it decide.
        if (IsTotalCountLine(line) || IsDirectoryBanner(line) || IsUnitreeTitleLine(line))
            continue;
        return false;
    }
    return false;
}

bool TIdFTPLPUnix::LoadListing(const TStringList& lines, TIdFTPListItems& items) const
{
    std::string path;
    items.Reserve(items.Count() + lines.Count());
    // The clock is read once for the whole pass. A class of another's making may read its lines
    // otherwise: it gets its own FillItem.
    TListingToday today;
    const bool ownReading = typeid(*this) == typeid(TIdFTPLPUnix) || typeid(*this) == typeid(TIdFTPLPUnitree);
    const auto fill = [&](TIdFTPListItem& item) { return FillWith(item, path, today); };
    for (const auto& entry : lines) {
        const std::string_view line = entry.Text;
        if (ContainsOnlyBlanks(line) || IsTotalCountLine(line) || IsLsErrorLine(line) || IsUnitreeTitleLine(line))
            continue;
        if (IsDirectoryBanner(line) && !LooksLikeUnixEntry(line)) {
            path.assign(line.substr(0, line.size() - 1));
            continue;
        }
        if (ownReading)
            AddEntryWith(line, items, fill);
        else
            AddEntry(line, items, path);
    }
    return true;
}

bool TIdFTPLPUnix::FillItem(TIdFTPListItem& item, std::string_view path) const
{
    TListingToday today;
    return FillWith(item, path, today);
}

bool TIdFTPLPUnix::FillWith(TIdFTPListItem& item, std::string_view path, TListingToday& today) const
{
    // The entry is nearly always of the class CreateItem makes; a type compare is cheaper then.
    auto* unixItem = typeid(item) == typeid(TIdUnixFTPListItem) ? static_cast<TIdUnixFTPListItem*>(&item)
                                                                : dynamic_cast<TIdUnixFTPListItem*>(&item);
    if (!unixItem)
        return false;
    return FillCommonItem(*unixItem, path, today) || FillItemByWords(*unixItem, path, today);
}

bool TIdFTPLPUnix::FillCommonItem(TIdUnixFTPListItem& entry, std::string_view path) const
{
    TListingToday today;
    return FillCommonItem(entry, path, today);
}

bool TIdFTPLPUnix::FillItemByWords(TIdUnixFTPListItem& entry, std::string_view path) const
{
    TListingToday today;
    return FillItemByWords(entry, path, today);
}

bool TIdFTPLPUnix::FillCommonItem(TIdUnixFTPListItem& entry, std::string_view path, TListingToday& today) const
{
    TUnixColumns columns;
    if (!ScanCommonLine(entry.RawLine, today, columns))
        return false;
    StoreColumns(entry, columns, path);
    return true;
}

bool TIdFTPLPUnix::FillItemByWords(TIdUnixFTPListItem& entry, std::string_view path, TListingToday& today) const
{
    const std::string_view line = entry.RawLine.view();
    TWordCursor words(line);

    // Up to two numeric columns in front of the permissions.
    std::string_view firstNumber, secondNumber;
    words.SkipBlanks();
    std::string scratch;
    if (!LooksLikePermissionColumn(words.Rest(scratch))) {
        firstNumber = words.TakeWord();
        if (!LooksLikePermissionColumn(words.Rest(scratch)))
            secondNumber = words.TakeWord();
    }

    const std::string_view permissions = words.TakeWord();

    // Link count, then owner and group unless the line has none.
    std::string_view linkCount, owner, group;
    bool ownerColumns = false;
    const std::size_t linkStart = words.Position();
    linkCount = words.TakeWord();
    if (EqualsIgnoringCase(linkCount, "folder")) {
        linkCount = {};
    } else {
        ownerColumns = !LacksOwnerAndGroup(line);
        // The link count ran into the owner column; without owner and group it is whole.
        if (ownerColumns && linkCount.size() > 3 && linkCount[0] == '0') {
            linkCount = "0";
            words.SetPosition(linkStart + 1);
        }
    }
    if (ownerColumns) {
        owner = words.TakeWord();
        group = words.TakeWord();
    }

    // The size column, or the device numbers, or the Unitree residence columns.
    std::string_view size;
    std::string groupWords;
    bool groupJoined = false;
    if ((words.AtLetter() || IsMarkedMonth(words.Peek())) && FormatName() != UnitreeName) {
        // What was read as owner and group was not both of them.
        if (IsNumberColumn(group)) {
            size = group;
            group = owner;
            owner = {};
        } else {
            groupWords.assign(group);
            groupJoined = true;
            while (!words.AtEnd()) {
                const std::string_view word = words.TakeWord();
                if (IsNumberColumn(word)) {
                    size = word;
                    break;
                }
                groupWords += ' ';
                groupWords += word;
            }
        }
    } else {
        const std::string_view word = words.TakeWord();
        auto* unitree = (word == "AR" || word == "DK") ? dynamic_cast<TIdUnitreeFTPListItem*>(&entry) : nullptr;
        if (word.find(',') != std::string_view::npos) {
            // Major device number; the minor one follows as a word of its own unless it is
            // written right after the comma.
            if (word.back() == ',')
                words.TakeWord();
        } else if (unitree) {
            unitree->Archived = word == "AR";
            unitree->ResidenceDetail = words.TakeWord();
            size = words.TakeWord();
        } else {
            size = word;
        }
    }

    // The date: year first or last, month as number or name, day first when it exceeds 12.
    int year = 0, month = 0, day = 0;
    bool yearRead = false;
    // 12月 25日 then 2019年 or a clock: the marks tell month, day and year; a word that does not
    // read leaves the entry undated, its name after the third word all the same.
    const bool marked = IsMarkedMonth(words.Peek());
    const bool dateWordSplit = !marked && words.SplitDateWord();
    bool dayRead = false;
    if (marked) {
        month = MarkedNumber(words.TakeWord(), MonthMark, true, 2);
        day = MarkedNumber(words.TakeWord(), DayMark, false, 2);
        dayRead = true;
    } else {
        std::string_view word = words.TakeWord();
        if (word.size() > 3) {
            year = IntOr(word, [&] { return today.Year(); });
            yearRead = true;
            word = words.TakeWord();
        }
        if (ColumnIsInteger(word)) {
            const int n = IntOr(word, [&] { return today.Month(); });
            if (n > 12) {
                day = n;
                // The month after a day comes as a number or a name (29 Jul).
                const std::string_view monthWord = words.TakeWord();
                month = ColumnIsInteger(monthWord) ? ColumnToIntDef(monthWord, n) : MonthOf(monthWord);
                dayRead = true;
            } else {
                month = n;
            }
        } else {
            month = MonthOf(word);
        }
    }
    if (!dayRead) {
        // "Oct 08, 2002": the comma behind the day is no part of it.
        std::string_view dayWord = words.TakeWord();
        if (dayWord.ends_with(','))
            dayWord.remove_suffix(1);
        day = IntOr(dayWord, [&] { return today.Day(); });
    }

    int hour = 0, minute = 0, second = 0, millisecond = 999;
    // The clock time of step 10; with seconds, a year may follow unless the date gave one.
    bool yearKnown = yearRead;
    const auto readClock = [&](std::string_view parts) {
        hour = ColumnToIntDef(CutAtColon(parts), 0);
        const bool hasSeconds = parts.find(':') != std::string_view::npos;
        minute = ColumnToIntDef(CutAtColon(parts), 0);
        std::string_view secondText = CutAtColon(parts);
        // ls --full-time writes the seconds with a fraction and a zone after them.
        const std::size_t dot = secondText.find('.');
        if (dot != std::string_view::npos) {
            millisecond = FractionMilliseconds(secondText.substr(dot + 1));
            secondText = secondText.substr(0, dot);
        }
        second = ColumnToIntDef(secondText, 0);
        if (IsZoneWord(words.Peek())) {
            words.Take();
        } else if (hasSeconds && !yearKnown && ColumnIsInteger(words.Peek())) {
            if (dot == std::string_view::npos)
                millisecond = ColumnToIntDef(CutAtColon(parts), 999);
            year = ColumnToIntDef(words.TakeWord(), year);
        } else if (dot == std::string_view::npos) {
            millisecond = ColumnToIntDef(parts, 999);
        }
    };

    // A clock time (then an undated entry takes its year from today) or a year.
    auto yearSoFar = [&] { return today.Year(); };
    bool nameCertain = true;
    const std::size_t timeStart = words.Position();
    const std::string_view timeWord = words.Take();
    if (timeWord.find(':') == std::string_view::npos) {
        if (marked) {
            year = MarkedNumber(timeWord, YearMark, false, 4);
        } else if (yearKnown && dateWordSplit) {
            // After a year-first date a word without a clock is where the name begins, not a year.
            words.SetPosition(timeStart);
        } else {
            year = IntOr(timeWord, yearSoFar);
            nameCertain = ColumnIsInteger(timeWord);
            // A clock after the year (Oct 08, 2002 09:47; 24-04-2003 17:12) is the time, not
            // the first word of the name.
            const std::size_t nameStart = words.Position();
            words.SkipBlanks();
            yearKnown = true;
            if (nameCertain && LooksLikeClockTime(words.Peek(), ":"))
                readClock(words.Take());
            else
                words.SetPosition(nameStart);
        }
    } else {
        if (!yearRead)
            year = today.YearFor(day, month);
        readClock(timeWord);
    }

    std::string nameBuffer;
    TUnixColumns columns{firstNumber, secondNumber,
                         permissions, linkCount,
                         owner,       groupJoined ? std::string_view(groupWords) : group,
                         size,        words.Rest(nameBuffer),
                         year,        month,
                         day,         hour,
                         minute,      second,
                         millisecond};
    columns.nameCertain = nameCertain;
    StoreColumns(entry, columns, path);
    return true;
}

} // namespace vekftp
