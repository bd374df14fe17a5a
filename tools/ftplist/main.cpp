// ftplist: parse a directory listing file the way the client (or, with --engine, the engine) does
// and print the format and the entries.
//
//   ftplist [--syst TEXT] [--engine | --mlsd | --names] [--count] [FILE|-]
//
// --mlsd reads the listing as the client reads an MLSD answer, --names as a name list (a listing
// without details).
// Output: "# format: NAME", then TYPE<TAB>SIZE<TAB>MODIFIED<TAB>NAME per entry (or "entries: N"
// with --count). Exit 0 on success, 1 on a usage or read error, 2 when nothing of the listing could
// be read (a line that cannot be read costs that line only).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "listing/IdFTPList.h"
#include "listing/IdFTPListFormat.h"
#include "listing/IdFTPListLines.h"
#include "listing/IdFTPListParseBase.h"

namespace vekftp {
namespace {

struct TOptions {
    std::string System;
    bool Engine = false;
    bool Mlsd = false;
    bool Names = false;
    bool CountOnly = false;
    std::string File = "-";
};

int Usage()
{
    std::cerr << "usage: ftplist [--syst TEXT] [--engine | --mlsd | --names] [--count] [FILE|-]\n";
    return 1;
}

bool ParseOptions(int argc, char** argv, TOptions& options)
{
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--syst" && i + 1 < argc)
            options.System = argv[++i];
        else if (arg == "--engine")
            options.Engine = true;
        else if (arg == "--mlsd")
            options.Mlsd = true;
        else if (arg == "--names")
            options.Names = true;
        else if (arg == "--count")
            options.CountOnly = true;
        else if ((arg == "-" || arg.empty() || arg[0] != '-') && !haveFile) {
            options.File = arg;
            haveFile = true;
        } else
            return false;
    }
    return int(options.Engine) + int(options.Mlsd) + int(options.Names) <= 1;
}

// The input's lines, read in large blocks and split as they come, so that the whole text is never
// held beside its lines.
bool ReadLines(const std::string& file, TStringList& lines)
{
    const int fd = file == "-" ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    TListingLineSplitter splitter(lines);
    std::vector<char> block(std::size_t(1) << 20);
    // A file's size and the lines of its first block foretell how many lines it has: room for
    // them at once spares the line list its copies as it grows.
    struct stat info {};
    const std::size_t fileBytes = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? std::size_t(info.st_size) : 0;
    bool firstBlock = true;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        splitter.Append(std::string_view(block.data(), std::size_t(n)));
        if (firstBlock && fileBytes > std::size_t(n) && lines.Count() > 0)
            lines.Reserve(std::size_t(double(lines.Count()) * double(fileBytes) / double(n) * 1.05) + 16);
        firstBlock = false;
    }
    splitter.Finish();
    if (fd != STDIN_FILENO)
        ::close(fd);
    return ok;
}

void Print(const std::string& format, const TIdFTPListItems& items, bool countOnly)
{
    std::string out = "# format: " + format + "\n";
    if (countOnly) {
        out += "entries: " + std::to_string(items.Count()) + "\n";
    } else {
        for (const TIdFTPListItem* item : items)
            out += FormatListingEntry(*item) + "\n";
    }
    std::cout << out;
}

int Run(int argc, char** argv)
{
    TOptions options;
    if (!ParseOptions(argc, argv, options))
        return Usage();
    TStringList lines;
    if (!ReadLines(options.File, lines)) {
        std::cerr << "ftplist: cannot read " << options.File << "\n";
        return 1;
    }

    TIdFTPListItems items;
    std::string format;
    int status = 0;
    try {
        if (options.Engine) {
            DetectAndLoadListing(lines, items, format, "", true);
        } else if (lines.Empty()) {
            // The client parses nothing when the listing has no lines.
        } else if (options.Mlsd) {
            format = "MLST";
            LoadListingWithFormat(lines, items, format);
        } else {
            TIdFTPListParseClass parserClass = nullptr;
            DetectAndLoadListingWithClass(lines, items, format, parserClass, options.System, !options.Names);
        }
    } catch (const std::exception& e) {
        std::cerr << "ftplist: " << e.what() << "\n";
        status = 2;
    }
    Print(format, items, options.CountOnly);
    // The process ends here with the lines and entries in place: the system takes their memory back
    // at once, where freeing a million of them one by one would cost more than all the printing.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
}

} // namespace
} // namespace vekftp

int main(int argc, char** argv)
{
    return vekftp::Run(argc, argv);
}
