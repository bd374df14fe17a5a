#include "support/HostileInput.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "platform/rtl/SysUtils.h"

namespace vekftp::test {

namespace {

const char* const HugeNumbers[] = {
    "99999999999999999999999999999999",
    "2147483647",
    "2147483648",
    "4294967295",
    "4294967296",
    "-2147483649",
    "9223372036854775807",
    "9223372036854775808",
    "18446744073709551616",
    "-1",
    "0",
    "000000000000000000000000000000001",
    "1e308",
    "-0",
    "+5",
};

const char InsertedBytes[] = {' ', '\t', '\r', '\n', '\0', '\xFF', ',', ':', '-', '/', '(', ')', '|', '"', ';'};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Fields: maximal runs of non-blank characters, as [start, end) pairs.
std::vector<std::pair<std::size_t, std::size_t>> Fields(const std::string& text)
{
    std::vector<std::pair<std::size_t, std::size_t>> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        if (i > start)
            fields.emplace_back(start, i);
    }
    return fields;
}

} // namespace

std::vector<std::string> HostileMutator::Truncations(const std::string& text)
{
    std::vector<std::string> cuts;
    for (std::size_t n = 0; n < text.size(); ++n)
        cuts.push_back(text.substr(0, n));
    return cuts;
}

std::vector<std::string> HostileMutator::EdgeTexts()
{
    return {"",
            " ",
            "\t",
            "\r",
            std::string(1, '\0'),
            "\xFF",
            "\xFF\xFF\xFF\xFF",
            std::string(64, ' '),
            std::string(64, '-'),
            std::string(64, ':'),
            std::string(64, '/'),
            std::string(64, '.'),
            std::string(64, ','),
            std::string(64, '|'),
            std::string(64, '('),
            std::string(64, ')'),
            std::string(64, '"'),
            std::string(64, '\t'),
            std::string(64, '\0'),
            "- - - - - - - - - - - - - - - -",
            ": : : : : : : : : : : : : : : :",
            std::string(70000, 'A'),
            std::string(70000, '9'),
            std::string(70000, ' '),
            "d" + std::string(9, '-') + std::string(2000, ' ') + "x"};
}

std::string HostileMutator::Mutate(const std::string& text)
{
    std::string result = text;
    const std::uint32_t rounds = 1 + Below(3);
    for (std::uint32_t i = 0; i < rounds; ++i)
        result = MutateOnce(result);
    return result;
}

std::string HostileMutator::MutateOnce(const std::string& text)
{
    std::string s = text;
    const auto fields = Fields(s);
    const auto anyField = [&] { return fields[Below(std::uint32_t(fields.size()))]; };
    const auto anyPos = [&] { return std::size_t(Below(std::uint32_t(s.size() + 1))); };
    switch (Below(14)) {
    case 0: // one bit flipped
        if (!s.empty())
            s[Below(std::uint32_t(s.size()))] ^= char(1u << Below(8));
        break;
    case 1: // one byte replaced by any byte
        if (!s.empty())
            s[Below(std::uint32_t(s.size()))] = char(Below(256));
        break;
    case 2: // a blank, TAB, CR, LF, NUL, 0xFF or separator inserted
        s.insert(anyPos(), 1, InsertedBytes[Below(sizeof InsertedBytes)]);
        break;
    case 3: // a field removed
        if (!fields.empty()) {
            const auto f = anyField();
            s.erase(f.first, f.second - f.first);
        }
        break;
    case 4: // a field duplicated
        if (!fields.empty()) {
            const auto f = anyField();
            s.insert(f.second, " " + s.substr(f.first, f.second - f.first));
        }
        break;
    case 5: // a field made very long
        if (!fields.empty()) {
            const auto f = anyField();
            // Mostly a few KB; now and then past 64 KB, where 16-bit lengths wrap.
            const std::size_t length = Below(8) == 0 ? 65536 + Below(4096) : 256 + Below(4096);
            s.replace(f.first, f.second - f.first, std::string(length, s[f.first]));
        }
        break;
    case 6: { // a digit run replaced by a huge or odd number
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (std::size_t i = 0; i < s.size();) {
            if (s[i] >= '0' && s[i] <= '9') {
                std::size_t j = i;
                while (j < s.size() && s[j] >= '0' && s[j] <= '9')
                    ++j;
                runs.emplace_back(i, j);
                i = j;
            } else {
                ++i;
            }
        }
        const char* number = HugeNumbers[Below(sizeof HugeNumbers / sizeof HugeNumbers[0])];
        if (!runs.empty()) {
            const auto r = runs[Below(std::uint32_t(runs.size()))];
            s.replace(r.first, r.second - r.first, number);
        } else {
            s.insert(anyPos(), number);
        }
        break;
    }
    case 7: // truncated
        s.resize(anyPos());
        break;
    case 8: { // separators only, as long as the text
        static const char separators[] = " \t-:,./|()[];=";
        for (char& c : s)
            c = separators[Below(sizeof separators - 1)];
        break;
    }
    case 9: // emptied
        s.clear();
        break;
    case 10: { // a range removed
        const std::size_t start = anyPos();
        s.erase(start, Below(std::uint32_t(s.size() - start + 1)));
        break;
    }
    case 11: // two fields swapped
        if (fields.size() >= 2) {
            const auto a = anyField();
            const auto b = anyField();
            if (a.first < b.first) {
                const std::string first = s.substr(a.first, a.second - a.first);
                const std::string second = s.substr(b.first, b.second - b.first);
                s.replace(b.first, b.second - b.first, first);
                s.replace(a.first, a.second - a.first, second);
            }
        }
        break;
    case 12: // a run of one separator
        s.insert(anyPos(), std::string(1 + Below(40), InsertedBytes[Below(sizeof InsertedBytes)]));
        break;
    default: // the blanks between fields removed or doubled
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (IsBlank(s[i])) {
                if (Below(2) == 0)
                    s.erase(i--, 1);
                else {
                    const char blank = s[i];
                    s.insert(i++, 1, blank);
                }
            }
        }
        break;
    }
    return s;
}

int HostileScale()
{
    const char* text = std::getenv("VEKFTP_HOSTILE_SCALE");
    const int scale = text ? std::atoi(text) : 1;
    return scale > 0 ? scale : 1;
}

std::uint32_t HostileSeed(std::uint32_t fixed)
{
    const char* text = std::getenv("VEKFTP_HOSTILE_SEED");
    return text ? fixed ^ std::uint32_t(std::strtoul(text, nullptr, 10)) * 2654435761u : fixed;
}

std::string Printable(const std::string& text, std::size_t limit)
{
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += char(c);
        }
    }
    if (text.size() > limit)
        out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

void HostileFindings::Run(const std::string& label, const std::string& input, const std::function<void()>& step)
{
    ++runs_;
    std::string kind;
    std::string message;
    try {
        step();
        return;
    } catch (const vekftp::Exception&) {
        return; // the system's own refusal: an allowed outcome
    } catch (const std::exception& e) {
        kind = typeid(e).name();
        message = e.what();
    } catch (...) {
        kind = "non-standard exception";
    }
    Finding& f = findings_[label + " / " + kind];
    if (f.count++ == 0) {
        f.message = message;
        f.input = input;
    }
}

std::string HostileFindings::Report() const
{
    std::string report;
    for (const auto& [key, f] : findings_)
        report +=
            key + " (" + f.message + ") x" + std::to_string(f.count) + " first on \"" + Printable(f.input) + "\"\n";
    return report;
}

HangWatch::HangWatch(int limitMs) : limitMs_(limitMs), entered_(std::chrono::steady_clock::now())
{
    thread_ = std::thread([this] { Watch(); });
}

HangWatch::~HangWatch()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
}

void HangWatch::Enter(const std::string& label, const std::string& input)
{
    std::lock_guard<std::mutex> lock(mutex_);
    label_ = label;
    input_ = input;
    entered_ = std::chrono::steady_clock::now();
}

void HangWatch::Watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        stop_.wait_for(lock, std::chrono::milliseconds(250));
        if (stopping_)
            return;
        if (std::chrono::steady_clock::now() - entered_ > std::chrono::milliseconds(limitMs_)) {
            std::fprintf(stderr, "HangWatch: %s did not return within %d ms on \"%s\"\n", label_.c_str(), limitMs_,
                         Printable(input_).c_str());
            std::abort();
        }
    }
}

} // namespace vekftp::test
