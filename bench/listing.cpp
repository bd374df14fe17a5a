// Listing parse benchmark: generated Unix, Windows NT and MLSD listings parsed through the registry
// the way the client parses them, at growing sizes so that the cost per line shows whether it stays
// flat. Prints time per line (detection and loading) and heap bytes per entry.
//
//   listing [--quick | --lines N]
// --lines runs each listing once at that size (for instruction counts under callgrind).
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "listing/IdFTPList.h"
#include "listing/IdFTPListParseBase.h"
#include "platform/rtl/Classes.h"

namespace vekftp {
namespace {

const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A name of 6 to 29 characters, different for every line.
std::string NameFor(std::size_t i)
{
    static const char* const stems[] = {"a", "notes", "report_final", "IMG", "backup-archive-of-home", "data"};
    static const char* const suffixes[] = {".txt", ".tar.gz", ".jpg", "", ".c", ".html"};
    return std::string(stems[i % 6]) + "_" + std::to_string(i) + suffixes[(i / 6) % 6];
}

std::string UnixLine(std::size_t i)
{
    char line[160];
    const unsigned kind = i % 10;
    const char* perms = kind < 7 ? "-rw-r--r--" : kind < 9 ? "drwxr-xr-x" : "lrwxrwxrwx";
    const int day = int(i % 28) + 1;
    const char* month = Months[i % 12];
    char when[16];
    if (i % 2)
        std::snprintf(when, sizeof when, "%2d:%02d", int(i % 24), int(i % 60));
    else
        std::snprintf(when, sizeof when, " %4d", 1995 + int(i % 30));
    const std::string name = NameFor(i);
    std::snprintf(line, sizeof line, "%s %3u %-8s %-8s %10llu %s %2d %s %s%s", perms, unsigned(i % 40) + 1,
                  "ftpuser", "staff", static_cast<unsigned long long>((i * 7919) % 100000000), month, day, when,
                  name.c_str(), kind == 9 ? " -> ../target" : "");
    return line;
}

std::string NTLine(std::size_t i)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-%02d  %02d:%02d%s", int(i % 12) + 1, int(i % 28) + 1,
                  int(i % 100), int(i % 12) + 1, int(i % 60), (i % 2) ? "PM" : "AM");
    std::string line = stamp;
    if (i % 5 == 0) {
        line.resize(24, ' ');
        line += "<DIR>          ";
    } else {
        const std::string size = std::to_string((i * 7919) % 100000000);
        line.resize(38 - size.size(), ' ');
        line += size + " ";
    }
    return line + NameFor(i);
}

std::string MlsdLine(std::size_t i)
{
    char facts[128];
    std::snprintf(facts, sizeof facts, "type=%s;size=%llu;modify=%04d%02d%02d%02d%02d%02d;perm=adfrw; ",
                  i % 5 == 0 ? "dir" : "file", static_cast<unsigned long long>((i * 7919) % 100000000),
                  1995 + int(i % 30), int(i % 12) + 1, int(i % 28) + 1, int(i % 24), int(i % 60), int(i % 60));
    return facts + NameFor(i);
}

struct TFigures {
    double DetectNs = 0;   // per line
    double LoadNs = 0;     // per line
    double HeapBytes = 0;  // per entry
    double LineBytes = 0;  // per entry
    std::string Format;
    std::size_t Entries = 0;
};

// Both the heap proper and the large blocks that malloc maps on their own.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double NsPerLine(std::chrono::steady_clock::duration d, std::size_t lines)
{
    return std::chrono::duration<double, std::nano>(d).count() / double(lines ? lines : 1);
}

TFigures Measure(const TStringList& lines, bool mlsd, std::string_view system)
{
    TFigures f;
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    TIdFTPListParseClass parser =
        mlsd ? ListParserRegistry().FindByFormatName("MLST") : ListParserRegistry().FindRecognizer(lines, system, true);
    const auto t1 = Clock::now();
    f.Format = parser ? std::string(parser->FormatName()) : std::string();

    const std::size_t before = HeapInUse();
    auto* items = new TIdFTPListItems;
    const auto t2 = Clock::now();
    if (mlsd) {
        LoadListingWithFormat(lines, *items, "MLST");
    } else {
        std::string format;
        TIdFTPListParseClass found = nullptr;
        DetectAndLoadListingWithClass(lines, *items, format, found, system, true);
    }
    const auto t3 = Clock::now();
    const std::size_t after = HeapInUse();

    f.Entries = items->Count();
    // The client's parse detects and then loads; the detection was timed on its own above.
    f.DetectNs = NsPerLine(t1 - t0, lines.Count());
    f.LoadNs = NsPerLine((t3 - t2) - (t1 - t0), lines.Count());
    f.HeapBytes = double(after - before) / double(f.Entries ? f.Entries : 1);
    std::size_t lineBytes = 0;
    for (const auto& l : lines)
        lineBytes += l.Text.size();
    f.LineBytes = double(lineBytes) / double(lines.Count() ? lines.Count() : 1);
    delete items;
    return f;
}

void Run(const char* title, const std::function<std::string(std::size_t)>& make, bool mlsd, std::string_view system,
         const std::vector<std::size_t>& sizes, bool once)
{
    std::printf("%s\n", title);
    std::printf("  %9s %-12s %9s %10s %10s %10s %12s %12s\n", "lines", "format", "entries", "detect", "load", "total",
                "heap/entry", "beyond line");
    for (std::size_t n : sizes) {
        TStringList lines;
        lines.Reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            lines.Add(make(i));
        // Best of a few runs for the small sizes, where one run is short enough to be noisy.
        const int runs = once ? 1 : n <= 10000 ? 5 : n <= 100000 ? 3 : 1;
        TFigures best;
        for (int r = 0; r < runs; ++r) {
            const TFigures f = Measure(lines, mlsd, system);
            if (r == 0 || f.DetectNs + f.LoadNs < best.DetectNs + best.LoadNs)
                best = f;
        }
        std::printf("  %9zu %-12s %9zu %7.1f ns %7.1f ns %7.1f ns %10.1f B %10.1f B\n", n, best.Format.c_str(),
                    best.Entries, best.DetectNs, best.LoadNs, best.DetectNs + best.LoadNs, best.HeapBytes,
                    best.HeapBytes - best.LineBytes);
    }
}

} // namespace
} // namespace vekftp

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool once = argc > 2 && std::strcmp(argv[1], "--lines") == 0;
    const std::vector<std::size_t> sizes = once    ? std::vector<std::size_t>{std::size_t(std::strtoull(argv[2], nullptr, 10))}
                                           : quick ? std::vector<std::size_t>{100, 1000}
                                                   : std::vector<std::size_t>{10000, 100000, 1000000};
    std::printf("Listing parse through the registry; times per line, heap per entry "
                "(\"beyond line\" subtracts the line's own length)\n");
    vekftp::Run("Unix (LIST, SYST \"UNIX Type: L8\")", vekftp::UnixLine, false, "UNIX Type: L8", sizes, once);
    vekftp::Run("Windows NT (LIST, SYST \"Windows_NT\")", vekftp::NTLine, false, "Windows_NT", sizes, once);
    vekftp::Run("MLSD (by identifier)", vekftp::MlsdLine, true, "", sizes, once);
    return 0;
}
