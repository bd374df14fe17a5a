// Hostile listings: mutations of the sample listings and of the lines the listing tests use, fed
// through every parser class and through the registry's detection. A parser may refuse a line with
// the system's own exception; it must never crash, hang, trip a sanitizer or raise anything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdAllFTPListParsers.h"
#include "support/HostileInput.h"
#include "support/TestFiles.h"
#include "support/TextFixtures.h"

using namespace vekftp;
using vekftp::test::HangWatch;
using vekftp::test::HostileFindings;
using vekftp::test::HostileMutator;
using vekftp::test::HostileScale;
using vekftp::test::HostileSeed;
using vekftp::test::ReadFile;

namespace {

struct Sample {
    std::string name;
    std::vector<std::string> lines;
    std::string system;
};

// Lines without their CR LF, as the client hands them over.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<Sample> Samples()
{
    const std::filesystem::path dir = std::filesystem::path(VEKFTP_TEST_DATA) / "listings";
    std::vector<Sample> samples;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::filesystem::path path = entry.path();
        if (path.extension() != ".txt")
            continue;
        Sample s{path.stem().string(), SplitLines(ReadFile(path)), ""};
        path.replace_extension(".syst");
        if (std::filesystem::exists(path)) {
            const auto system = SplitLines(ReadFile(path));
            if (!system.empty())
                s.system = system[0];
        }
        samples.push_back(std::move(s));
    }
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.name < b.name; });
    return samples;
}

// The string literals of the listing tests (plain and raw), the lines those tests feed the parsers.
std::vector<std::string> TestLiterals()
{
    const std::filesystem::path dir = std::filesystem::path(VEKFTP_SOURCE_DIR) / "tests" / "unit";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("listing_") && name != "listing_hostile.cpp" && entry.path().extension() == ".cpp")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> literals;
    for (const auto& file : files) {
        const std::string src = ReadFile(file);
        for (std::size_t i = 0; i < src.size(); ++i) {
            if (src[i] == 'R' && i + 1 < src.size() && src[i + 1] == '"') {
                const std::size_t open = src.find('(', i + 2);
                if (open == std::string::npos)
                    break;
                const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
                const std::size_t end = src.find(close, open + 1);
                if (end == std::string::npos)
                    break;
                for (const auto& line : SplitLines(src.substr(open + 1, end - open - 1)))
                    literals.push_back(line);
                i = end + close.size() - 1;
            } else if (src[i] == '"' && (i == 0 || src[i - 1] != '\'')) {
                std::string text;
                std::size_t j = i + 1;
                for (; j < src.size() && src[j] != '"' && src[j] != '\n'; ++j) {
                    if (src[j] == '\\' && j + 1 < src.size()) {
                        const char c = src[++j];
                        text += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
                    } else {
                        text += src[j];
                    }
                }
                if (text.size() >= 4)
                    literals.push_back(text);
                i = j;
            }
        }
    }
    std::sort(literals.begin(), literals.end());
    literals.erase(std::unique(literals.begin(), literals.end()), literals.end());
    return literals;
}

// Drives the listing entry points on hostile listings and keeps what went wrong.
class HostileListings {
public:
    // Every parser class directly, then the registry's detection.
    void FeedAll(const std::vector<std::string>& lines, const std::string& system)
    {
        const TStringList list = Lines(lines);
        const std::string input = Input(lines, system);
        for (TIdFTPListParseClass parser : ListParserTable())
            FeedParser(parser, list, system, input);
        FeedRegistry(list, system, input, true);
    }

    // The parser class that owns the seed (if any) directly, then the registry's detection: the
    // cheap pass for the many inputs of a sweep.
    void FeedOwn(TIdFTPListParseClass owner, const std::vector<std::string>& lines, const std::string& system,
                 bool detect = true)
    {
        const TStringList list = Lines(lines);
        const std::string input = Input(lines, system);
        if (owner)
            FeedParser(owner, list, system, input);
        if (detect)
            FeedRegistry(list, system, input, false);
    }

    const HostileFindings& Findings() const { return findings_; }

private:
    std::string Input(const std::vector<std::string>& lines, const std::string& system)
    {
        std::string input = "[" + system + "] " + Joined(lines);
        watch_.Enter("listing", input);
        return input;
    }

    // With and without details, with and without the system reply.
    void FeedParser(TIdFTPListParseClass parser, const TStringList& list, const std::string& system,
                    const std::string& input)
    {
        const std::string name(parser->FormatName());
        findings_.Run(name + " RecognizesListing", input, [&] {
            parser->RecognizesListing(list, "", true);
            parser->RecognizesListing(list, system, true);
            parser->RecognizesListing(list, system, false);
        });
        findings_.Run(name + " LoadListing", input, [&] {
            TIdFTPListItems items;
            parser->LoadListing(list, items);
        });
    }

    // As the client asks (its system reply); thorough: also as the engine asks (no system reply)
    // and as after NLST (no details).
    void FeedRegistry(const TStringList& list, const std::string& system, const std::string& input, bool thorough)
    {
        if (thorough) {
            findings_.Run("DetectAndLoadListing", input, [&] {
                TIdFTPListItems items;
                std::string format;
                DetectAndLoadListing(list, items, format, "", true);
            });
        }
        findings_.Run("DetectAndLoadListingWithClass", input, [&] {
            for (bool details : {true, false}) {
                if (!details && !thorough)
                    break;
                TIdFTPListItems items;
                std::string format;
                TIdFTPListParseClass parserClass = nullptr;
                DetectAndLoadListingWithClass(list, items, format, parserClass, system, details);
            }
        });
    }

    HostileFindings findings_;
    HangWatch watch_;
};

// System replies the detection is fed besides the samples' own.
const char* const Systems[] = {"UNIX Type: L8",
                               "Windows_NT",
                               "MAC NCSA",
                               "Cisco IOS Software, Version 12.2",
                               "TOPS20",
                               "VMS",
                               "MVS is the operating system of this server.",
                               "OS/400"};

TIdFTPListParseClass Owner(const std::vector<std::string>& lines, const std::string& system)
{
    return ListParserRegistry().FindRecognizer(Lines(lines), system, true);
}

} // namespace

// Hand-made listings at the edges random mutations reach only by chance: numbers past 64 bits,
// dates out of range, fields that end the line, separators with nothing between them.
TEST(HostileListing, CraftedRows)
{
    const std::vector<std::vector<std::string>> rows = {
        {""},
        {"total 18446744073709551616", "-rw-r--r-- 1 u g 99999999999999999999 Jan  1  2020 x"},
        {"drwxr-xr-x 1 u g 0 Jan 99 99999 x", "-rw-r--r-- 1 u g -1 Feb 30 25:61 y"},
        {"lrwxrwxrwx 1 u g 4 Jan  1 00:00 a -> ", "lrwxrwxrwx 1 u g 4 Jan  1 00:00  -> b",
         "lrwxrwxrwx 1 u g 4 Jan  1 00:00 ->"},
        {"/:", "", ":", "total 0", "x:", "-rw-r--r-- 1 u g 1 Jan  1 00:00 "},
        {"01-01-99  12:00PM       <DIR>          ", "99-99-99  99:99PM 18446744073709551616 x"},
        {"12-31-1999  11:59PM  9223372036854775808 big", "00-00-00  00:00AM <DIR> z"},
        {"A.B;1 ", "A.B;99999999999 1/2 1-JAN-2000 00:00:00 [U,G] (RWED,RWED,,)", "Total of 9999999999999 files."},
        {"+", "+\t", "+m99999999999999999999,\tx", "+s-1,\tx", "+i,m,s,/,\t"},
        {"size=18446744073709551616; x", "modify=99999999999999.999; y", "type=dir;", ";", "= x", "modify=; z"},
        {"Directory DISK1:[A]", "", "X.Y;1   99999999999999999999  31-DEC-9999 23:59:59.99"},
    };
    HostileListings run;
    for (const auto& lines : rows)
        for (const char* system : Systems)
            run.FeedAll(lines, system);
    run.FeedAll({"---------- 1 0 0 0 Jan 1 1970 " + std::string(70000, '/')}, "");
    EXPECT_TRUE(run.Findings().Empty()) << run.Findings().Report();
}

TEST(HostileListing, EdgeTextsAsListings)
{
    HostileListings run;
    for (const auto& text : HostileMutator::EdgeTexts()) {
        run.FeedAll({text}, "");
        run.FeedAll({"total 3", text, text, "-rw-r--r--   1 root  root  0 Jan  1 00:00 x"}, "UNIX Type: L8");
    }
    run.FeedAll({}, "");
    EXPECT_TRUE(run.Findings().Empty()) << run.Findings().Report();
}

// Every prefix of every sample line in place within its listing (the lines after it dropped),
// through the sample's own parser, every few also through the detection.
TEST(HostileListing, SampleLinesTruncatedEverywhere)
{
    const std::size_t DetectEvery = std::max(1, 4 / HostileScale());
    HostileListings run;
    for (const Sample& sample : Samples()) {
        const TIdFTPListParseClass owner = Owner(sample.lines, sample.system);
        for (std::size_t i = 0; i < sample.lines.size(); ++i) {
            std::vector<std::string> lines(sample.lines.begin(), sample.lines.begin() + long(i) + 1);
            const auto cuts = HostileMutator::Truncations(sample.lines[i]);
            for (std::size_t c = 0; c < cuts.size(); ++c) {
                lines.back() = cuts[c];
                run.FeedOwn(owner, lines, sample.system, c % DetectEvery == 0);
            }
        }
    }
    EXPECT_TRUE(run.Findings().Empty()) << run.Findings().Report();
}

// Random mutations of one line of each sample within its listing, and of the listing's shape;
// every few through all parser classes, the others through the sample's own.
TEST(HostileListing, SampleListingsMutated)
{
    const int mutationsPerLine = 4 * HostileScale();
    constexpr int AllParsersEvery = 4;
    HostileMutator mutator(HostileSeed(20240611));
    HostileListings run;
    for (const Sample& sample : Samples()) {
        const TIdFTPListParseClass owner = Owner(sample.lines, sample.system);
        const auto feed = [&](int m, const std::vector<std::string>& lines, const std::string& system) {
            if (m % AllParsersEvery == 0)
                run.FeedAll(lines, system);
            else
                run.FeedOwn(owner, lines, system, m % 2 == 0);
        };
        for (std::size_t i = 0; i < sample.lines.size(); ++i) {
            for (int m = 0; m < mutationsPerLine; ++m) {
                std::vector<std::string> lines = sample.lines;
                lines[i] = mutator.Mutate(lines[i]);
                feed(m, lines, m % 4 == 3 ? mutator.Mutate(sample.system) : sample.system);
            }
        }
        for (int m = 0; m < mutationsPerLine && !sample.lines.empty(); ++m) {
            std::vector<std::string> lines = sample.lines;
            const std::size_t at = mutator.Below(std::uint32_t(lines.size()));
            switch (m % 4) {
            case 0: lines.erase(lines.begin() + long(at)); break;
            case 1: lines.insert(lines.begin() + long(at), lines[at]); break;
            case 2: lines.insert(lines.begin() + long(at), m % 8 == 2 ? "" : std::string(40, "-: \t"[m % 4])); break;
            default: std::reverse(lines.begin(), lines.end()); break;
            }
            feed(m, lines, sample.system);
        }
    }
    EXPECT_TRUE(run.Findings().Empty()) << run.Findings().Report();
}

// The lines the listing tests use as one-line listings, cut and mutated; every few through all
// parser classes, the others through the parser that takes the line as it is (and some through
// the detection).
TEST(HostileListing, TestLinesMutated)
{
    const int mutationsPerLine = 2 * HostileScale();
    constexpr std::size_t AllParsersEvery = 8;
    HostileMutator mutator(HostileSeed(977));
    HostileListings run;
    const auto literals = TestLiterals();
    ASSERT_GT(literals.size(), 100u);
    for (std::size_t n = 0; n < literals.size(); ++n) {
        const std::string& literal = literals[n];
        const std::string system = Systems[n % (sizeof Systems / sizeof Systems[0])];
        const TIdFTPListParseClass owner = Owner({literal}, system);
        for (int m = 0; m < mutationsPerLine; ++m) {
            const std::string mutated = mutator.Mutate(literal);
            if (m == 0 && n % AllParsersEvery == 0)
                run.FeedAll({mutated}, system);
            else
                run.FeedOwn(owner, {mutated}, system, m == 0);
            run.FeedOwn(owner, {literal.substr(0, mutator.Below(std::uint32_t(literal.size())))}, system, false);
        }
    }
    EXPECT_TRUE(run.Findings().Empty()) << run.Findings().Report();
}
