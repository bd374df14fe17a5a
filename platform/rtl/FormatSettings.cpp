/*
 * Turns dates and numbers into text, and text back into dates, under the control of a
 * TFormatSettings value that FromLocale can fill from a system locale. FromLocale rewrites the
 * locale's strftime formats as pictures with placeholder separators. AppendPicture expands such a
 * picture over a date that was decoded beforehand, and calls itself where the picture refers to
 * the short date or long time format. TDateScanner goes the other way, taking the field order from
 * the short date format and the separators and names from the same settings. FormatFloat splits a
 * number picture around its placeholders and gets the rounded digits from RoundedDigits.
 */
#include "platform/rtl/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

// Works on single bytes without consulting the process locale. The bytes of multi-byte UTF-8
// characters lie outside A to Z and pass unchanged, so accented letters in names must match in
// case.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// The offset must not exceed text.size(), or the unsigned subtraction wraps around. An empty
// prefix counts as no match, so a name or AM/PM string that the locale leaves blank is not found
// at every position.
bool StartsWithText(std::string_view text, std::size_t at, std::string_view prefix)
{
    return !prefix.empty() && text.size() - at >= prefix.size() &&
           SameTextAscii(text.substr(at, prefix.size()), prefix);
}

// ---- locale reading --------------------------------------------------------------------------

// One strftime date or time format as a picture; the first separator met becomes *separator.
std::string PictureOfStrftime(std::string_view fmt, char placeholder, std::string& separator, bool& twelveHour)
{
    // With placeholder '/', "%d.%m.%Y" sets the separator to "." and yields dd/mm/yyyy. The
    // picture holds just the placeholder, and AppendPicture puts the real separator back from the
    // settings.
    std::string out;
    // Text between fields gathers here and is written in double quotes, since a bare letter such
    // as d or m would later be read as a field.
    std::string literal;
    auto flushLiteral = [&] {
        if (!literal.empty()) {
            out += '"' + literal + '"';
            literal.clear();
        }
    };
    // Pending literal text goes out first, so that it keeps its place before the field.
    auto field = [&](std::string_view picture) {
        flushLiteral();
        out += picture;
    };
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        // A percent sign at the very end of the format introduces nothing and ends up in the
        // literal text.
        if (c == '%' && i + 1 < fmt.size()) {
            char k = fmt[++i];
            // Flags and widths of the GNU extensions carry no meaning for a picture.
            while ((k == '-' || k == '_' || k == '0' || k == '^' || k == '#' || k == 'E' || k == 'O') &&
                   i + 1 < fmt.size())
                k = fmt[++i];
            switch (k) {
            case 'd': field("dd"); break;
            case 'e': field("d"); break;
            case 'm': field("mm"); break;
            case 'y': field("yy"); break;
            case 'Y':
            case 'G': field("yyyy"); break;
            case 'b':
            case 'h': field("mmm"); break;
            case 'B': field("mmmm"); break;
            case 'a': field("ddd"); break;
            case 'A': field("dddd"); break;
            // Compound conversions contain separators of their own. They supply one when none has
            // been met, but do not replace a separator found earlier in the format.
            case 'D':
                separator = separator.empty() ? "/" : separator;
                field("mm/dd/yy");
                break;
            case 'F':
                separator = separator.empty() ? "-" : separator;
                field("yyyy/mm/dd");
                break;
            case 'H': field("hh"); break;
            case 'k': field("h"); break;
            case 'I':
                field("hh");
                twelveHour = true;
                break;
            case 'l':
                field("h");
                twelveHour = true;
                break;
            case 'M': field("nn"); break;
            case 'S': field("ss"); break;
            case 'p':
            case 'P':
                field("AMPM");
                twelveHour = true;
                break;
            case 'T':
                separator = separator.empty() ? ":" : separator;
                field("hh:nn:ss");
                break;
            case 'R':
                separator = separator.empty() ? ":" : separator;
                field("hh:nn");
                break;
            case 'r':
                separator = separator.empty() ? ":" : separator;
                field("hh:nn:ss AMPM");
                twelveHour = true;
                break;
            case 'n':
            case 't': literal += ' '; break;
            case '%': literal += '%'; break;
            // A conversion with no picture counterpart, such as the time zone, adds nothing, while
            // the literal text around it stays.
            default: break;
            }
        } else if ((placeholder == '/' && (c == '/' || c == '.' || c == '-')) ||
                   (placeholder == ':' && (c == ':' || c == '.'))) {
            if (separator.empty())
                separator = std::string(1, c);
            // The settings hold a single separator per picture, so differing punctuation later on
            // is kept as literal text: "%d.%m-%Y" gives dd/mm"-"yyyy.
            if (separator == std::string(1, c)) {
                field(std::string(1, placeholder));
            } else {
                literal += c;
            }
        } else if (c == '"') {
            // Literals are enclosed in double quotes, so a double quote inside one would end it
            // early; an apostrophe stands in for it.
            literal += "'";
        } else {
            literal += c;
        }
    }
    flushLiteral();
    return out;
}

std::string LangInfo(nl_item item, locale_t loc)
{
    // The result is copied at once because the C library may reuse or release its storage on a
    // later call or when the locale is freed.
    const char* s = nl_langinfo_l(item, loc);
    return s != nullptr ? std::string(s) : std::string();
}

// ---- date-time pictures --------------------------------------------------------------------

struct TDateParts {
    // dow counts from 1, so day names are indexed with dow - 1; a value below 1 prints no name.
    int year, month, day, hour, minute, second, ms, dow;
};

TDateParts Decode(TDateTime value)
{
    TDateParts p{};
    SplitDate(value, p.year, p.month, p.day);
    SplitTime(value, p.hour, p.minute, p.second, p.ms);
    p.dow = DayOfWeek(value);
    return p;
}

// Widens with leading zeros but does not shorten: Pad(7, 2) is "07" and Pad(123, 2) stays "123".
std::string Pad(int value, int width)
{
    std::string s = std::to_string(value);
    while (static_cast<int>(s.size()) < width)
        s.insert(s.begin(), '0');
    return s;
}

bool PictureHasAmPm(std::string_view picture)
{
    // Quoted text is stepped over, so a literal containing "am/pm" does not switch the hours to
    // the 12-hour clock. An unclosed quote hides the rest of the picture, as it does in
    // AppendPicture.
    for (std::size_t i = 0; i < picture.size(); ++i) {
        if (picture[i] == '"' || picture[i] == '\'') {
            const char q = picture[i];
            while (++i < picture.size() && picture[i] != q) {
            }
            continue;
        }
        if (StartsWithText(picture, i, "am/pm") || StartsWithText(picture, i, "a/p") ||
            StartsWithText(picture, i, "ampm"))
            return true;
    }
    return false;
}

void AppendPicture(std::string& out, std::string_view picture, const TDateParts& p, const TFormatSettings& fs,
                   int depth)
{
    // FormatDateTime starts at depth 0, so three nested levels are expanded. Without the limit, a
    // ShortDateFormat containing "c" would recurse until the stack ran out.
    if (depth > 3)
        return; // a picture naming itself through the settings
    // Decided for the whole picture before any output, because the marker usually follows the hour
    // it affects. A nested picture decides for itself from its own text.
    const bool twelveHour = PictureHasAmPm(picture);
    bool lastWasHour = false;
    std::size_t i = 0;
    // Consumes the run of one letter in either case and returns its length, which selects the form
    // of the field. The argument must be lower case.
    auto run = [&](char c) {
        std::size_t n = 0;
        while (i + n < picture.size() && LowerAscii(picture[i + n]) == c)
            ++n;
        i += n;
        return n;
    };
    while (i < picture.size()) {
        const char c = picture[i];
        const char lc = LowerAscii(c);
        if (c == '"' || c == '\'') {
            const std::size_t end = picture.find(c, i + 1);
            // A quote without a partner takes the rest of the picture as literal text; the index
            // then stops at the end rather than one past it.
            const std::size_t stop = end == std::string_view::npos ? picture.size() : end;
            out.append(picture.substr(i + 1, stop - i - 1));
            i = stop == picture.size() ? stop : stop + 1;
            continue;
        }
        // The markers are tested before the switch, which would otherwise read the m as a month
        // and the slash as the date separator.
        if (StartsWithText(picture, i, "am/pm")) {
            out += p.hour < 12 ? "am" : "pm";
            i += 5;
            continue;
        }
        if (StartsWithText(picture, i, "a/p")) {
            out += p.hour < 12 ? "a" : "p";
            i += 3;
            continue;
        }
        // Unlike the two forms above, which print fixed lower-case letters, this one prints the
        // strings of the settings and so may print nothing.
        if (StartsWithText(picture, i, "ampm")) {
            out += p.hour < 12 ? fs.TimeAMString : fs.TimePMString;
            i += 4;
            continue;
        }
        bool hour = false;
        switch (lc) {
        case 'c': {
            ++i;
            AppendPicture(out, fs.ShortDateFormat, p, fs, depth + 1);
            // At exactly midnight the date stands alone. Milliseconds are not considered, so
            // 00:00:00.500 also prints without a time.
            if (p.hour != 0 || p.minute != 0 || p.second != 0) {
                out += ' ';
                AppendPicture(out, fs.LongTimeFormat, p, fs, depth + 1);
            }
            break;
        }
        // One or two letters give the day number, three or four the weekday name, and five or more
        // the whole short date.
        case 'd': {
            const std::size_t n = run('d');
            if (n == 1)
                out += std::to_string(p.day);
            else if (n == 2)
                out += Pad(p.day, 2);
            else if (n == 3)
                out += p.dow >= 1 ? fs.ShortDayNames[p.dow - 1] : std::string();
            else if (n == 4)
                out += p.dow >= 1 ? fs.LongDayNames[p.dow - 1] : std::string();
            else
                AppendPicture(out, fs.ShortDateFormat, p, fs, depth + 1);
            break;
        }
        case 'm': {
            const std::size_t n = run('m');
            // Just one or two letters can mean minutes; three or more give a month name even
            // straight after an hour.
            if (lastWasHour && n <= 2) {
                out += n == 1 ? std::to_string(p.minute) : Pad(p.minute, 2);
            } else if (n == 1) {
                out += std::to_string(p.month);
            } else if (n == 2) {
                out += Pad(p.month, 2);
            } else if (p.month >= 1) {
                out += n == 3 ? fs.ShortMonthNames[p.month - 1] : fs.LongMonthNames[p.month - 1];
            }
            break;
        }
        case 'y': {
            const std::size_t n = run('y');
            // One or two letters give the last two digits, so 2005 prints as "05"; longer runs
            // give the year with at least four digits.
            out += n <= 2 ? Pad(p.year % 100, 2) : Pad(p.year, 4);
            break;
        }
        case 'h': {
            const std::size_t n = run('h');
            int h = p.hour;
            // Maps 0 to 12, leaves 12 as it is and turns 13 into 1.
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += n == 1 ? std::to_string(h) : Pad(h, 2);
            hour = true;
            break;
        }
        case 'n': {
            const std::size_t n = run('n');
            out += n == 1 ? std::to_string(p.minute) : Pad(p.minute, 2);
            break;
        }
        case 's': {
            const std::size_t n = run('s');
            out += n == 1 ? std::to_string(p.second) : Pad(p.second, 2);
            break;
        }
        case 'z': {
            const std::size_t n = run('z');
            // Fewer than three letters print the plain count, so 7 ms is "7"; three or more print
            // "007".
            out += n < 3 ? std::to_string(p.ms) : Pad(p.ms, 3);
            break;
        }
        case 't': {
            const std::size_t n = run('t');
            // A single t is the hour and minute; a longer run expands the long time format.
            AppendPicture(out, n == 1 ? std::string_view("hh:nn") : std::string_view(fs.LongTimeFormat), p, fs,
                          depth + 1);
            break;
        }
        case '/':
            out += fs.DateSeparator;
            ++i;
            break;
        case ':':
            out += fs.TimeSeparator;
            ++i;
            break;
        default:
            out += c;
            ++i;
            break;
        }
        // "hh:mm" reads minutes: separators do not break the hour-minute pair.
        if (lc != ' ' && lc != ':')
            lastWasHour = hour;
    }
}

// ---- reading dates back --------------------------------------------------------------------

class TDateScanner {
public:
    // Holds a view of the text and a reference to the settings, so both must outlive the scanner.
    // TryStrToDateTime uses it as a temporary within one expression.
    TDateScanner(std::string_view text, const TFormatSettings& fs) : t_(text), fs_(fs) {}

    // Reads three date fields in the settings' order, then an optional time. The value is assigned
    // just before success is returned, so a failed scan leaves the caller's variable untouched.
    // Parsing does not back up to try another order.
    bool Scan(TDateTime& value)
    {
        SkipBlanks();
        int fields[3] = {0, 0, 0};
        int digits[3] = {0, 0, 0};
        const std::string order = DateOrder();
        for (int k = 0; k < 3; ++k) {
            if (k > 0 && !Take(fs_.DateSeparator))
                return false;
            // A month may be typed as a name even when the short date format uses numbers, and as
            // a number when the format uses names.
            if (order[k] == 'm' && !IsDigitChar(Peek())) {
                if (!MonthName(fields[k]))
                    return false;
                digits[k] = 2;
            } else if (!Number(fields[k], digits[k], 4)) {
                return false;
            }
        }
        // The fields were read in the locale's order; here they are sorted by meaning. With order
        // "dmy", the text 3/4/2021 gives day 3, month 4.
        int y = 0, m = 0, d = 0, yDigits = 0;
        for (int k = 0; k < 3; ++k) {
            if (order[k] == 'y') {
                y = fields[k];
                yDigits = digits[k];
            } else if (order[k] == 'm') {
                m = fields[k];
            } else {
                d = fields[k];
            }
        }
        // The number of digits typed decides, not the value, so "0005" stays year 5 while "05" is
        // placed in a century. With a window of 49, 50 would become 1950 and 49 would become 2049.
        if (yDigits <= 2)
            y += y > TwoDigitYearWindow() ? 1900 : 2000;
        TDateTime date;
        if (!TryMakeDate(y, m, d, date))
            return false;
        TDateTime time = 0;
        const std::size_t afterDate = pos_;
        SkipBlanks();
        if (pos_ < t_.size()) {
            // At least one blank must part date and time, so text stuck to the date is refused.
            // Trailing blanks alone are accepted, and the time then stays zero.
            if (pos_ == afterDate || !ScanTime(time))
                return false;
            SkipBlanks();
            if (pos_ != t_.size())
                return false;
        }
        value = date + time;
        return true;
    }

private:
    // The order of day, month and year in the short date format, e.g. "mdy".
    std::string DateOrder() const
    {
        // Notes the first appearance of each of the three letters outside quotes: "dd/mm/yyyy"
        // gives "dmy".
        std::string order;
        bool quoted = false;
        char quote = 0;
        for (char c : fs_.ShortDateFormat) {
            if (quoted) {
                quoted = c != quote;
                continue;
            }
            if (c == '"' || c == '\'') {
                quoted = true;
                quote = c;
                continue;
            }
            const char lc = LowerAscii(c);
            if ((lc == 'd' || lc == 'm' || lc == 'y') && order.find(lc) == std::string::npos)
                order += lc;
        }
        // Scan indexes three characters of the result, so a format lacking one of the fields falls
        // back to a complete order.
        return order.size() == 3 ? order : std::string("mdy");
    }

    bool ScanTime(TDateTime& time)
    {
        // Minutes, seconds and milliseconds are optional and stay zero when absent, so a bare hour
        // is a valid time. Range checks on the parts are left to TryMakeTime.
        int h = 0, n = 0, s = 0, ms = 0, digits = 0;
        if (!Number(h, digits, 2))
            return false;
        if (Take(fs_.TimeSeparator)) {
            if (!Number(n, digits, 2))
                return false;
            if (Take(fs_.TimeSeparator)) {
                if (!Number(s, digits, 2))
                    return false;
                if (Take(fs_.DecimalSeparator) && !Number(ms, digits, 3))
                    return false;
            }
        }
        const std::size_t beforeBlank = pos_;
        SkipBlanks();
        int half = 0; // 1 am, 2 pm
        // The locale's own markers are tried before the English ones, which are accepted in any
        // locale. Blank locale strings are passed over by StartsWithText.
        for (const auto& [text, which] :
             {std::pair<std::string_view, int>{fs_.TimeAMString, 1}, {fs_.TimePMString, 2}, {"AM", 1}, {"PM", 2}}) {
            if (StartsWithText(t_, pos_, text)) {
                pos_ += text.size();
                half = which;
                break;
            }
        }
        if (half == 0)
            pos_ = beforeBlank;
        if (half != 0) {
            if (h < 1 || h > 12)
                return false;
            // 12 am becomes 0, 12 pm stays 12 and 3 pm becomes 15. The test above has already
            // refused hours such as 0 or 13 with a marker.
            h = (h % 12) + (half == 2 ? 12 : 0);
        }
        return TryMakeTime(h, n, s, ms, time);
    }

    bool MonthName(int& month)
    {
        for (int k = 0; k < 12; ++k) {
            // The long name goes first: matching "Mar" in "March" would leave "ch" behind and make
            // the next separator fail.
            for (const std::string* name : {&fs_.LongMonthNames[k], &fs_.ShortMonthNames[k]}) {
                if (StartsWithText(t_, pos_, *name)) {
                    pos_ += name->size();
                    month = k + 1;
                    return true;
                }
            }
        }
        return false;
    }

    bool Number(int& value, int& digits, int maxDigits)
    {
        value = 0;
        digits = 0;
        while (pos_ < t_.size() && IsDigitChar(t_[pos_])) {
            // An overlong run of digits fails instead of being split into two fields. With the
            // callers' limit of four digits at most, the sum cannot overflow an int.
            if (++digits > maxDigits)
                return false;
            value = value * 10 + (t_[pos_++] - '0');
        }
        return digits > 0;
    }

    bool Take(std::string_view sep)
    {
        // An empty separator fails to match; otherwise it would succeed without consuming
        // anything.
        if (sep.empty() || t_.substr(pos_, sep.size()) != sep)
            return false;
        pos_ += sep.size();
        return true;
    }

    char Peek() const { return pos_ < t_.size() ? t_[pos_] : '\0'; }

    void SkipBlanks()
    {
        while (pos_ < t_.size() && t_[pos_] == ' ')
            ++pos_;
    }

    std::string_view t_;
    const TFormatSettings& fs_;
    std::size_t pos_ = 0;
};

// ---- number pictures -----------------------------------------------------------------------

bool IsNumberPlaceholder(char c)
{
    return c == '0' || c == '#' || c == '.' || c == ',';
}

// Decimal digits of |value| rounded half away from zero to `decimals` places, on its 15
// significant digits: integer digits (no leading zeros, "" for 0) and exactly `decimals` digits.
void RoundedDigits(double value, int decimals, std::string& intPart, std::string& fracPart)
{
    char buf[64];
    // Fifteen significant digits hide binary noise: 1.005 is stored slightly below its decimal
    // value but prints as 1.00500000000000, and so rounds to 1.01 at two places. The value must be
    // finite, which FormatFloat checks beforehand.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    // d.dddddddddddddde[+-]XX
    std::string digits;
    // Collecting digits alone skips the decimal point, whichever character the current C locale
    // uses for it.
    const char* p = buf;
    for (; *p != 'e' && *p != '\0'; ++p)
        if (IsDigitChar(*p))
            digits += *p;
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    // Digit k of `digits` has weight 10^(exponent - k). Keep the digits down to 10^-decimals.
    int pointPos = exponent + 1; // digits before the point
    // The number of leading digits that survive. For 9.995 with two decimals the exponent is 0,
    // pointPos is 1 and keep is 3.
    const int keep = pointPos + decimals;
    // The first significant digit lies at least two places beyond the last one wanted, so the
    // value rounds to zero: 0.001 with one decimal has keep -1.
    if (keep < 0) {
        intPart.clear();
        fracPart.assign(decimals, '0');
        return;
    }
    // Must be read before the digits are cut, since the deciding digit is the first one dropped. A
    // keep of 0 still counts: 0.07 with one decimal rounds up to 0.1.
    const bool roundUp = keep < static_cast<int>(digits.size()) && digits[keep] >= '5';
    if (keep < static_cast<int>(digits.size()))
        digits.resize(keep);
    else
        digits.append(keep - digits.size(), '0');
    if (roundUp) {
        int k = keep - 1;
        for (; k >= 0; --k) {
            if (digits[k] == '9') {
                digits[k] = '0';
            } else {
                ++digits[k];
                break;
            }
        }
        // The carry ran past the first digit, so the number gains a place: 9.995 becomes "999",
        // then "000", then "1000" with pointPos 2, giving "10" and "00".
        if (k < 0) {
            digits.insert(digits.begin(), '1');
            ++pointPos;
        }
    }
    // Pad on the left when the value is below 1 (pointPos <= 0).
    if (pointPos < 0) {
        // For 0.012 with three decimals, "12" and pointPos -1 become "012", which falls entirely
        // to the fraction.
        digits.insert(0, -pointPos, '0');
        pointPos = 0;
    }
    intPart = digits.substr(0, pointPos);
    fracPart = digits.substr(pointPos);
    // Dropping leading zeros leaves the integer part empty for values below 1, so the picture
    // alone decides whether a zero is shown.
    const std::size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? std::string() : intPart.substr(nz);
}

} // namespace

TFormatSettings TFormatSettings::FromLocale(const char* name)
{
    // A null name selects the locale named by the environment. The locale object is separate, so
    // the process-wide locale set by setlocale is not changed.
    locale_t loc = newlocale(LC_ALL_MASK, name != nullptr ? name : "", static_cast<locale_t>(nullptr));
    // An unknown locale name falls back to "C"; if that fails too, the settings are returned with
    // their default values.
    if (loc == static_cast<locale_t>(nullptr))
        loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    TFormatSettings fs;
    if (loc == static_cast<locale_t>(nullptr))
        return fs;

    bool twelveHour = false;
    std::string dateSep, timeSep;
    fs.ShortDateFormat = PictureOfStrftime(LangInfo(D_FMT, loc), '/', dateSep, twelveHour);
    // Cleared so that the AM/PM fallback below depends on the time format alone.
    twelveHour = false;
    fs.LongTimeFormat = PictureOfStrftime(LangInfo(T_FMT, loc), ':', timeSep, twelveHour);
    // A format without a recognised separator still needs one, because pictures may contain the
    // placeholder and TDateScanner fails on an empty separator.
    fs.DateSeparator = dateSep.empty() ? "/" : dateSep;
    fs.TimeSeparator = timeSep.empty() ? ":" : timeSep;
    fs.DecimalSeparator = LangInfo(RADIXCHAR, loc);
    if (fs.DecimalSeparator.empty())
        fs.DecimalSeparator = ".";
    fs.ThousandSeparator = LangInfo(THOUSEP, loc);
    fs.TimeAMString = LangInfo(AM_STR, loc);
    fs.TimePMString = LangInfo(PM_STR, loc);
    // The English markers fill in just for a 12-hour format with both strings missing, where
    // morning and evening would otherwise look alike. A 24-hour locale keeps its blanks.
    if (fs.TimeAMString.empty() && fs.TimePMString.empty() && twelveHour) {
        fs.TimeAMString = "AM";
        fs.TimePMString = "PM";
    }
    static constexpr nl_item abmon[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                          ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    static constexpr nl_item mon[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                        MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    static constexpr nl_item abday[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
    static constexpr nl_item day[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
    // The library constants are listed in tables because POSIX does not promise consecutive values
    // for them.
    for (int k = 0; k < 12; ++k) {
        fs.ShortMonthNames[k] = LangInfo(abmon[k], loc);
        fs.LongMonthNames[k] = LangInfo(mon[k], loc);
    }
    for (int k = 0; k < 7; ++k) {
        fs.ShortDayNames[k] = LangInfo(abday[k], loc);
        fs.LongDayNames[k] = LangInfo(day[k], loc);
    }
    // The strings in fs are copies, so they stay valid once the locale is released.
    freelocale(loc);
    return fs;
}

std::string FormatDateTime(std::string_view picture, TDateTime value, const TFormatSettings& fs)
{
    std::string out;
    AppendPicture(out, picture, Decode(value), fs, 0);
    return out;
}

// The "c" picture gives the short date, followed by the long time unless the time is midnight.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs)
{
    return FormatDateTime("c", value, fs);
}

// Returns false on bad text without throwing, and leaves value as it was.
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs)
{
    return TDateScanner(text, fs).Scan(value);
}

// The throwing form of TryStrToDateTime; the exception text quotes the input.
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& fs)
{
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value, fs))
        throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
    return value;
}

std::string FormatFloat(std::string_view picture, double value, const TFormatSettings& fs)
{
    // These have no decimal digits for RoundedDigits to work on, so they return fixed words
    // without the picture's prefix and suffix.
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";

    // Text before the first placeholder is the prefix and text after the last one is the suffix.
    // Other characters in between are not printed. A picture without placeholders becomes all
    // prefix, followed by the rounded integer.
    const std::size_t first = [&] {
        for (std::size_t i = 0; i < picture.size(); ++i)
            if (IsNumberPlaceholder(picture[i]))
                return i;
        return picture.size();
    }();
    std::size_t last = picture.size();
    while (last > first && !IsNumberPlaceholder(picture[last - 1]))
        --last;
    const std::string_view prefix = picture.substr(0, first);
    const std::string_view body = picture.substr(first, last - first);
    const std::string_view suffix = picture.substr(last);

    const std::size_t point = body.find('.');
    // Without a point, find returns npos and substr takes the whole body as the integer part.
    const std::string_view intPic = body.substr(0, point);
    const std::string_view fracPic = point == std::string_view::npos ? std::string_view() : body.substr(point + 1);
    int intZeros = 0, fracZeros = 0, decimals = 0;
    bool grouping = false;
    // A comma anywhere in the integer part turns on grouping by threes; its exact position does
    // not matter. "#,##0.00" gives one required integer digit, grouping, and two decimals that are
    // both required.
    for (char c : intPic) {
        intZeros += c == '0';
        grouping = grouping || c == ',';
    }
    for (char c : fracPic) {
        if (c == '0' || c == '#')
            ++decimals;
        fracZeros += c == '0';
    }

    std::string intPart, fracPart;
    RoundedDigits(value, decimals, intPart, fracPart);
    // Rounding used every decimal place of the picture; now trailing zeros beyond the required
    // ones go. With "0.0##", 1.5 has "500" cut to "5", while 2 keeps one zero and prints 2.0.
    while (static_cast<int>(fracPart.size()) > fracZeros && !fracPart.empty() && fracPart.back() == '0')
        fracPart.pop_back();
    // The number of '0' characters is a minimum width: "000" prints 7 as 007, while "#" prints
    // nothing for zero.
    while (static_cast<int>(intPart.size()) < intZeros)
        intPart.insert(intPart.begin(), '0');
    // Tested on the rounded digits, so -0.001 with "0.00" prints 0.00 without a minus sign.
    const bool isZero =
        intPart.find_first_not_of('0') == std::string::npos && fracPart.find_first_not_of('0') == std::string::npos;

    std::string out(prefix);
    // The sign follows the prefix, directly before the digits.
    if (value < 0 && !isZero)
        out += '-';
    if (grouping) {
        for (std::size_t i = 0; i < intPart.size(); ++i) {
            // Counts the digits still to come, so groups are formed from the right: 1234567 gets
            // separators before the 2 and the 5. Zeros added as padding are grouped as well.
            if (i > 0 && (intPart.size() - i) % 3 == 0)
                out += fs.ThousandSeparator;
            out += intPart[i];
        }
    } else {
        out += intPart;
    }
    // When no fraction digits remain, the decimal separator is dropped with them: "0.##" prints 3
    // as "3".
    if (!fracPart.empty()) {
        out += fs.DecimalSeparator;
        out += fracPart;
    }
    out += suffix;
    return out;
}

} // namespace vekftp
