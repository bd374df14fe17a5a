/*
 * Pure text and number helpers for the transfer queue, holding no state of their own. Two work on
 * remote paths, taking a name out of one or joining a folder to the site's root. Speeds leave as
 * regional text through SpeedToText and come back as numbers in AverageSpeed, so both calls need
 * the same decimal separator. The last one packs a server reply into a single line.
 */
#include "engine/UTransItems.h"

#include <charconv>
#include <system_error>

#include "engine/allvar.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

class EVekFTPNoRootPath : public Exception {
public:
    EVekFTPNoRootPath() : Exception("The site's root path is empty.") {}
};

// Reads a number as SpeedToText and FormatFloat write it; the C library's readers follow the
// process's locale, which the host may have changed.
double TextToSpeed(const std::string& text, const TFormatSettings& fs)
{
    std::string plain = fs.DecimalSeparator.empty() ? text : ReplaceAll(text, fs.DecimalSeparator, ".");
    plain = TrimText(plain);
    double value = 0;
    const char* end = plain.data() + plain.size();
    const auto [stop, error] = std::from_chars(plain.data(), end, value);
    // Parsing stops at the first character that can't belong to the number, so the end check
    // refuses text such as "12 KB" instead of reading it as 12.
    if (error != std::errc() || stop != end || plain.empty())
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return value;
}

bool NeedsQuotes(const std::string& line)
{
    // Without the cast, bytes above 127 would be negative where char is signed and count as
    // control characters.
    for (const char c : line)
        if (static_cast<unsigned char>(c) <= 32 || c == '"' || c == ',')
            return true;
    return false;
}

} // namespace

std::string ExtractRemoteName(const std::string& Path)
{
    const std::size_t slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string ResolveRootPath(const std::string& RemoteDir, const std::string& Root)
{
    const std::string holder = sRootPathHolder;
    if (RemoteDir.find(holder) == std::string::npos)
        return RemoteDir;
    if (Root.empty())
        throw EVekFTPNoRootPath();
    // TextPos counts from 1, hence the subtraction. With Root "/home", "<%RootPath%>/pub" leaves
    // "/pub" and gives "/home/pub"; "<%RootPath%>pub" gives the same through AppendSlash.
    const std::size_t at = TextPos(UpperCaseAscii(holder), UpperCaseAscii(RemoteDir)) - 1;
    const std::string rest = RemoteDir.substr(0, at) + RemoteDir.substr(at + holder.size());
    if (rest.empty() || rest == "/")
        return Root;
    if (rest.front() != '/')
        return AppendSlash(Root) + rest;
    return Root + rest;
}

std::string SpeedToText(double Speed, const TFormatSettings& fs)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, Speed, std::chars_format::general, 15);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
    const std::size_t point = text.find('.');
    if (point != std::string::npos)
        text.replace(point, 1, fs.DecimalSeparator);
    return text;
}

double AverageSpeed(const TStringList& Speeds, const TFormatSettings& fs)
{
    // A walk that sent no file has no speed to average.
    if (Speeds.Empty())
        return 0;
    double sum = 0;
    for (const auto& item : Speeds)
        sum += TextToSpeed(item.Text, fs);
    // Formatting and reading back does the rounding: speeds 1, 1 and 2 average 1.333..., become
    // "1.33" and return as 1.33.
    return TextToSpeed(FormatFloat("0.00", sum / static_cast<double>(Speeds.Count()), fs), fs);
}

std::string ReplyErrorText(const std::string& Code, const TStringList& Lines)
{
    // Code 550 with the lines "No access" and "Bye" gives 550:"No access",Bye; without lines it
    // gives 550: alone.
    std::string text = Code + ":";
    bool first = true;
    for (const auto& item : Lines) {
        if (!first)
            text += ',';
        first = false;
        if (!NeedsQuotes(item.Text)) {
            text += item.Text;
            continue;
        }
        text += '"';
        text += ReplaceAll(item.Text, "\"", "\"\"");
        text += '"';
    }
    return text;
}

} // namespace vekftp
