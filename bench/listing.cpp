// Listing benchmark on generated Unix, Windows NT and MLSD listings, at growing sizes so that the
// cost per line shows whether it stays flat:
// - the registry load: the lines parsed the way the client parses them; time per line (detection
//   and loading) and heap bytes per entry;
// - the client's listing path end to end: LIST from a local server streaming the listing, the lines,
//   the parsed collection; time per line from the first bytes received to the collection, and the
//   peak heap of that path per listing byte;
// - ftplist --count as a process on the listing's file: time per line from start to exit, and its
//   peak resident memory per file byte.
// Each figure is followed by its ratio to the goal (below 1 meets it).
//
//   listing [--quick | --lines N [unix|nt|mlsd]]
// --lines runs the registry load of each listing (or of the one named) once at that size, for
// instruction counts under callgrind, nothing else.
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "client/IdFTP.h"
#include "listing/IdFTPList.h"
#include "listing/IdFTPListParseBase.h"
#include "platform/rtl/Classes.h"
#include "support/ScriptedFtpServer.h"

#include "BenchSupport.h"

extern char** environ;

// The heap of the measuring thread: what it has in use (net of what it gave back) since counting
// began, and the most it had at once. The server thread's own buffers are not counted.
namespace {
thread_local bool heapCounting = false;
thread_local std::int64_t heapLive = 0;
thread_local std::int64_t heapPeak = 0;

void* Counted(void* p)
{
    if (!p)
        throw std::bad_alloc();
    if (heapCounting) {
        heapLive += std::int64_t(malloc_usable_size(p));
        heapPeak = std::max(heapPeak, heapLive);
    }
    return p;
}

void Uncount(void* p) noexcept
{
    if (p && heapCounting)
        heapLive -= std::int64_t(malloc_usable_size(p));
}
} // namespace

void* operator new(std::size_t n)
{
    return Counted(std::malloc(n ? n : 1));
}
void* operator new[](std::size_t n)
{
    return Counted(std::malloc(n ? n : 1));
}
void* operator new(std::size_t n, std::align_val_t a)
{
    return Counted(std::aligned_alloc(std::size_t(a), (n + std::size_t(a) - 1) / std::size_t(a) * std::size_t(a)));
}
void operator delete(void* p) noexcept
{
    Uncount(p);
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    Uncount(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Uncount(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Uncount(p);
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    Uncount(p);
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    Uncount(p);
    std::free(p);
}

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
    std::snprintf(line, sizeof line, "%s %4u %-8s %-8s %12llu %s %2d %s %s%s", perms, unsigned(i % 40) + 1, "ftpuser",
                  "staff", static_cast<unsigned long long>((i * 7919) % 100000000), month, day, when, name.c_str(),
                  kind == 9 ? " -> ../target" : "");
    return line;
}

std::string NTLine(std::size_t i)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-%02d  %02d:%02d%s", int(i % 12) + 1, int(i % 28) + 1, int(i % 100),
                  int(i % 12) + 1, int(i % 60), (i % 2) ? "PM" : "AM");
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
    double DetectNs = 0; // per line
    double LoadNs = 0; // per line
    double HeapBytes = 0; // per entry
    double LineBytes = 0; // per entry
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

constexpr double RegistryUnixNsGoal = 250;

// nsGoal 0: the listing has no goal of its own.
void Run(const char* title, const std::function<std::string(std::size_t)>& make, bool mlsd, std::string_view system,
         const std::vector<std::size_t>& sizes, bool once, double nsGoal = 0)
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
        std::printf("  %9zu %-12s %9zu %7.1f ns %7.1f ns %7.1f ns %10.1f B %10.1f B", n, best.Format.c_str(),
                    best.Entries, best.DetectNs, best.LoadNs, best.DetectNs + best.LoadNs, best.HeapBytes,
                    best.HeapBytes - best.LineBytes);
        if (nsGoal > 0)
            std::printf(" %7.2fx goal", (best.DetectNs + best.LoadNs) / nsGoal);
        std::printf("\n");
    }
}

// The listing as a server sends it: each line ended by CR LF.
std::string ListingText(const std::function<std::string(std::size_t)>& make, std::size_t n)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text.append(make(i)).append("\r\n");
    return text;
}

struct TEndToEnd {
    double NsPerLine = 0;
    double PeakPerByte = 0;
    std::size_t Entries = 0;
};

// One LIST of the text from a scripted local server, then the parsed listing. The clock starts at
// the first bytes received (the first work event), the heap count at the start of the transfer.
TEndToEnd MeasureClient(const std::string& text, std::size_t lines)
{
    test::ScriptedFtpServer server;
    server.DataTimeoutMs = 120000;
    server.OnConnect().Reply("220 Bench");
    server.On("USER u").Reply("331 Password");
    server.On("PASS p").Reply("230 Logged in");
    server.On("FEAT").Reply("500 No features");
    server.On("TYPE A").Reply("200 Type set");
    server.On("PASV").Passive();
    server.On("LIST").Reply("150 Here").SendData(text, std::size_t(1) << 20).Reply("226 Done");
    server.On("QUIT").Reply("221 Bye");

    TIdFTP ftp;
    ftp.SetHost(server.Host());
    ftp.SetPort(server.Port());
    ftp.SetReadTimeout(120000);
    ftp.SetTransferTimeout(120000);
    ftp.SetUsername("u");
    ftp.SetPassword("p");
    ftp.SetAutoLogin(false);
    ftp.SetPassive(true);
    ftp.SetTransferType(ftASCII);
    ftp.Connect();
    ftp.Login();
    // Every size starts from fresh memory, as a client's first listing does, not from the heap that
    // the run before left behind.
    malloc_trim(0);

    using Clock = std::chrono::steady_clock;
    Clock::time_point first{};
    bool started = false;
    ftp.OnWorkBegin = [&](TIdComponent*, TWorkMode, std::int64_t) {
        heapLive = heapPeak = 0;
        heapCounting = true;
    };
    ftp.OnWork = [&](TIdComponent*, TWorkMode, std::int64_t) {
        if (!started)
            first = Clock::now();
        started = true;
    };
    ftp.ListDirectory(nullptr, "", true);
    TEndToEnd r;
    r.Entries = ftp.ParsedListing()->Count();
    const auto end = Clock::now();
    heapCounting = false;
    r.NsPerLine = NsPerLine(end - (started ? first : end), lines);
    r.PeakPerByte = double(heapPeak) / double(text.size() ? text.size() : 1);
    try {
        ftp.Disconnect();
    } catch (const std::exception&) {
    }
    return r;
}

// ftplist --count as a process on the file: start to exit, and its peak resident memory. The
// child starts as a copy of this process, whose peak resident memory then counts as the child's
// own: so this runs first, while this process is still small.
TEndToEnd MeasureTool(const std::string& file, std::size_t bytes, std::size_t lines, const char* option)
{
    const std::string output = file + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = VEKFTP_FTPLIST_PATH, count = "--count", path = file, how = option ? option : "";
    std::vector<char*> argv = {program.data(), count.data()};
    if (option)
        argv.push_back(how.data());
    argv.push_back(path.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("cannot start " + program);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " failed on " + file);
    TEndToEnd r;
    r.NsPerLine = NsPerLine(end - start, lines);
    r.PeakPerByte = double(usage.ru_maxrss) * 1024.0 / double(bytes ? bytes : 1);
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("entries: "))
            r.Entries = std::strtoull(line.c_str() + 9, nullptr, 10);
    return r;
}

// The best of runs: least time, and least peak.
template<class F> TEndToEnd Best(int runs, F measure)
{
    TEndToEnd best;
    for (int r = 0; r < runs; ++r) {
        const TEndToEnd m = measure();
        best.NsPerLine = r == 0 ? m.NsPerLine : std::min(best.NsPerLine, m.NsPerLine);
        best.PeakPerByte = r == 0 ? m.PeakPerByte : std::min(best.PeakPerByte, m.PeakPerByte);
        best.Entries = m.Entries;
    }
    return best;
}

constexpr double ClientNsGoal = 400;
constexpr double ToolNsGoal = 300;
constexpr double PeakGoal = 2.5;
constexpr double SpreadGoal = 1.3;
constexpr double FormatGoal = 1.5;

void PrintEndToEndHeader()
{
    std::printf("  %9s %11s %10s %9s %11s %9s\n", "lines", "bytes/line", "ns/line", "to goal", "peak/byte", "to goal");
}

void PrintEndToEnd(std::size_t lines, std::size_t bytes, const TEndToEnd& r, double nsGoal)
{
    std::printf("  %9zu %11.1f %10.1f %8.2fx %11.2f %8.2fx\n", lines, double(bytes) / double(lines ? lines : 1),
                r.NsPerLine, r.NsPerLine / nsGoal, r.PeakPerByte, r.PeakPerByte / PeakGoal);
}

void RunClient(const std::vector<std::size_t>& sizes)
{
    std::printf("Client listing path, Unix: LIST from a local server, lines, parsed collection "
                "(goals %.0f ns/line, peak %.1f x bytes, per-line spread %.1f)\n",
                ClientNsGoal, PeakGoal, SpreadGoal);
    PrintEndToEndHeader();
    double fastest = 0, slowest = 0;
    for (std::size_t n : sizes) {
        const std::string text = ListingText(UnixLine, n);
        const TEndToEnd r = Best(n <= 100000 ? 3 : 1, [&] { return MeasureClient(text, n); });
        PrintEndToEnd(n, text.size(), r, ClientNsGoal);
        fastest = fastest == 0 ? r.NsPerLine : std::min(fastest, r.NsPerLine);
        slowest = std::max(slowest, r.NsPerLine);
    }
    if (fastest > 0)
        std::printf("  per-line spread over the sizes: %.2f (%.2fx the goal)\n", slowest / fastest,
                    slowest / fastest / SpreadGoal);
}

void RunTool(std::size_t n, int runs)
{
    std::printf("ftplist --count as a process, start to exit (goals %.0f ns/line, peak RSS %.1f x bytes, "
                "other forms within %.1f x of Unix)\n",
                ToolNsGoal, PeakGoal, FormatGoal);
    std::printf("  %-11s", "form");
    PrintEndToEndHeader();
    const bench::TScratchFolder scratch;
    struct Form {
        const char* name;
        std::string (*make)(std::size_t);
        const char* option; // how ftplist is told to read it, null when it detects the format
    };
    // The MLSD listing is read as the client reads an MLSD answer: no format detects it.
    const Form forms[] = {{"Unix", UnixLine, nullptr}, {"Windows NT", NTLine, nullptr}, {"MLSD", MlsdLine, "--mlsd"}};
    double unixNs = 0;
    for (const Form& form : forms) {
        const std::string file = (scratch.Path() / "listing.txt").string();
        std::size_t bytes = 0;
        {
            // Line by line: this process stays small, as the child's peak includes it (MeasureTool).
            std::ofstream out(file, std::ios::binary);
            for (std::size_t i = 0; i < n; ++i) {
                const std::string line = form.make(i) + "\r\n";
                out << line;
                bytes += line.size();
            }
        }
        const TEndToEnd r = Best(runs, [&] { return MeasureTool(file, bytes, n, form.option); });
        std::printf("  %-11s", form.name);
        PrintEndToEnd(n, bytes, r, ToolNsGoal);
        std::printf("  %-11s  %zu entries\n", "", r.Entries);
        if (unixNs == 0)
            unixNs = r.NsPerLine;
        else
            std::printf("  %-11s  %.2f x the Unix time (%.2fx the goal)\n", "", r.NsPerLine / unixNs,
                        r.NsPerLine / unixNs / FormatGoal);
    }
}

} // namespace
} // namespace vekftp

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool once = argc > 2 && std::strcmp(argv[1], "--lines") == 0;
    const std::vector<std::size_t> sizes =
        once    ? std::vector<std::size_t>{std::size_t(std::strtoull(argv[2], nullptr, 10))}
        : quick ? std::vector<std::size_t>{100, 1000}
                : std::vector<std::size_t>{10000, 100000, 1000000};
    if (!once)
        vekftp::RunTool(quick ? 1000 : 1000000, quick ? 1 : 3);
    std::printf("Listing parse through the registry; times per line, heap per entry "
                "(\"beyond line\" subtracts the line's own length); Unix load goal %.0f ns/line\n",
                vekftp::RegistryUnixNsGoal);
    const std::string only = once && argc > 3 ? argv[3] : "";
    if (only.empty() || only == "unix")
        vekftp::Run("Unix (LIST, SYST \"UNIX Type: L8\")", vekftp::UnixLine, false, "UNIX Type: L8", sizes, once,
                    vekftp::RegistryUnixNsGoal);
    if (only.empty() || only == "nt")
        vekftp::Run("Windows NT (LIST, SYST \"Windows_NT\")", vekftp::NTLine, false, "Windows_NT", sizes, once);
    if (only.empty() || only == "mlsd")
        vekftp::Run("MLSD (by identifier)", vekftp::MlsdLine, true, "", sizes, once);
    if (once)
        return 0;
    vekftp::RunClient(quick ? std::vector<std::size_t>{1000, 10000}
                            : std::vector<std::size_t>{10000, 100000, 1000000, 3000000});
    return 0;
}
