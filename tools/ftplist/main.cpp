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
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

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

bool ReadAll(const std::string& file, std::string& text)
{
    if (file == "-") {
        std::ostringstream buffer;
        buffer << std::cin.rdbuf();
        text = buffer.str();
        return !std::cin.bad();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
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
    std::string text;
    if (!ReadAll(options.File, text)) {
        std::cerr << "ftplist: cannot read " << options.File << "\n";
        return 1;
    }
    TStringList lines;
    SplitListingText(text, lines);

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
    return status;
}

} // namespace
} // namespace vekftp

int main(int argc, char** argv)
{
    return vekftp::Run(argc, argv);
}
