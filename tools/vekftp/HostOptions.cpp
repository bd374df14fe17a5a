#include "HostOptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace vekftp::host {

const char* const UsageText =
    "usage: vekftp [options] ftp://[user[:password]@]host[:port][/dir] COMMAND [ARGS]\n"
    "commands:\n"
    "  ls [DIR]            list a folder\n"
    "  pwd                 print the current remote folder\n"
    "  get REMOTE [LOCAL]  download a file\n"
    "  put LOCAL [REMOTE]  upload a file\n"
    "  mkdir DIR | rmdir DIR | rm FILE | mv FROM TO | chmod MODE PATH\n"
    "  quote COMMAND...    send a raw command and print the reply\n"
    "  batch               run commands from standard input, one per line, on one connection\n"
    "options:\n"
    "  --library PATH      the engine library to load\n"
    "  --active            active data connections (passive by default)\n"
    "  --timeout MS        connect and read time-out\n"
    "  --overwrite         get: replace an existing local file\n"
    "  --resume            get/put: continue a partial transfer\n"
    "  --append            put: append to the remote file\n"
    "  --ascii             ASCII transfer type (image by default)\n"
    "  --proxy-type N --proxy HOST:PORT --proxy-user U --proxy-pass P   FTP proxy\n"
    "  --socks 4|4a|5 --socks-host HOST:PORT --socks-user U --socks-pass P   SOCKS proxy\n"
    "  --log               protocol log on standard error\n"
    "  -q                  no progress bar or messages\n"
    "The password may also come from $VEKFTP_PASSWORD.\n";

namespace {

struct TCommandShape {
    std::string_view Name;
    std::size_t MinArgs;
    std::size_t MaxArgs;
};

constexpr std::size_t Unbounded = static_cast<std::size_t>(-1);

constexpr std::array<TCommandShape, 11> CommandShapes{{
    {"ls", 0, 1},
    {"pwd", 0, 0},
    {"get", 1, 2},
    {"put", 1, 2},
    {"mkdir", 1, 1},
    {"rmdir", 1, 1},
    {"rm", 1, 1},
    {"mv", 2, 2},
    {"chmod", 2, 2},
    {"quote", 1, Unbounded},
    {"batch", 0, 0},
}};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::int32_t ParseNumber(const std::string& text, std::int64_t min, std::int64_t max, const std::string& what)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max)
        throw EUsage("invalid " + what + ": '" + text + "'");
    return static_cast<std::int32_t>(value);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::int32_t SocksVersionValue(const std::string& text)
{
    if (text == "4")
        return 21;
    if (text == "4a" || text == "4A")
        return 22;
    if (text == "5")
        return 23;
    throw EUsage("invalid SOCKS version: '" + text + "' (4, 4a or 5)");
}

bool IsPermissionMode(const std::string& mode)
{
    if (mode.empty() || mode.size() > 4)
        return false;
    for (char c : mode)
        if (c < '0' || c > '7')
            return false;
    return true;
}

} // namespace

std::string PercentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int hi = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            throw EUsage("malformed percent escape in '" + text + "'");
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

THostPort ParseHostPort(const std::string& text, std::int32_t defaultPort)
{
    THostPort result;
    result.Port = defaultPort;
    std::string portText;
    bool havePort = false;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos)
            throw EUsage("missing ']' in '" + text + "'");
        result.Host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':')
                throw EUsage("unexpected text after ']' in '" + text + "'");
            portText = text.substr(close + 2);
            havePort = true;
        }
    } else {
        const std::size_t colon = text.find(':');
        result.Host = text.substr(0, colon);
        if (colon != std::string::npos) {
            if (text.find(':', colon + 1) != std::string::npos)
                throw EUsage("an IPv6 address must be written in brackets: '" + text + "'");
            portText = text.substr(colon + 1);
            havePort = true;
        }
    }
    if (result.Host.empty())
        throw EUsage("missing host in '" + text + "'");
    if (havePort)
        result.Port = ParseNumber(portText, 1, 65535, "port");
    return result;
}

TFtpUrl ParseFtpUrl(const std::string& text)
{
    constexpr std::string_view scheme = "ftp://";
    if (!StartsWithNoCase(text, scheme))
        throw EUsage("the server must be given as ftp://[user[:password]@]host[:port][/dir]");
    const std::string rest = text.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);

    TFtpUrl url;
    std::string hostPart = authority;
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string userInfo = authority.substr(0, at);
        hostPart = authority.substr(at + 1);
        const std::size_t colon = userInfo.find(':');
        url.User = PercentDecode(userInfo.substr(0, colon));
        if (colon != std::string::npos)
            url.Password = PercentDecode(userInfo.substr(colon + 1));
    }
    url.Server = ParseHostPort(hostPart, 21);
    if (slash != std::string::npos)
        url.Dir = PercentDecode(rest.substr(slash + 1));
    return url;
}

void CheckCommand(const std::vector<std::string>& words, bool inBatch)
{
    if (words.empty())
        throw EUsage("missing command");
    const auto shape = std::find_if(CommandShapes.begin(), CommandShapes.end(),
                                    [&](const TCommandShape& s) { return s.Name == words[0]; });
    if (shape == CommandShapes.end())
        throw EUsage("unknown command '" + words[0] + "'");
    if (inBatch && shape->Name == "batch")
        throw EUsage("'" + words[0] + "' cannot be used inside a batch");
    const std::size_t args = words.size() - 1;
    if (args < shape->MinArgs || args > shape->MaxArgs)
        throw EUsage("wrong number of arguments for '" + words[0] + "'");
    if (shape->Name == "chmod" && !IsPermissionMode(words[1]))
        throw EUsage("invalid mode '" + words[1] + "' (octal digits, such as 644)");
}

THostOptions ParseCommandLine(const std::vector<std::string>& args, const char* environmentPassword)
{
    THostOptions o;
    std::size_t i = 0;
    auto value = [&](const std::string& option) -> std::string {
        if (i + 1 >= args.size())
            throw EUsage("option " + option + " needs a value");
        return args[++i];
    };
    bool haveUrl = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--library")
            o.Library = value(a);
        else if (a == "--active")
            o.Active = true;
        else if (a == "--timeout")
            o.Timeout = ParseNumber(value(a), 0, INT32_MAX, "time-out");
        else if (a == "--overwrite")
            o.Overwrite = true;
        else if (a == "--resume")
            o.Resume = true;
        else if (a == "--append")
            o.Append = true;
        else if (a == "--ascii")
            o.Ascii = true;
        else if (a == "--log")
            o.Log = true;
        else if (a == "-q" || a == "--quiet")
            o.Quiet = true;
        else if (a == "--proxy-type")
            o.ProxyType = ParseNumber(value(a), 1, 8, "proxy type (1 to 8)");
        else if (a == "--proxy")
            o.Proxy = ParseHostPort(value(a), 21);
        else if (a == "--proxy-user")
            o.ProxyUser = value(a);
        else if (a == "--proxy-pass")
            o.ProxyPass = value(a);
        else if (a == "--socks")
            o.SocksVersion = SocksVersionValue(value(a));
        else if (a == "--socks-host")
            o.Socks = ParseHostPort(value(a), 1080);
        else if (a == "--socks-user")
            o.SocksUser = value(a);
        else if (a == "--socks-pass")
            o.SocksPass = value(a);
        else if (a == "-h" || a == "--help")
            o.Help = true;
        else if (!a.empty() && a[0] == '-')
            throw EUsage("unknown option '" + a + "'");
        else if (!haveUrl) {
            o.Url = ParseFtpUrl(a);
            haveUrl = true;
        } else {
            // The command word: what follows belongs to the command, options included.
            break;
        }
    }
    if (o.Help)
        return o;
    if (!haveUrl)
        throw EUsage("missing server URL");
    o.Command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    CheckCommand(o.Command, false);
    if (o.SocksVersion && !o.Socks)
        throw EUsage("--socks needs --socks-host");
    if (o.ProxyType && *o.ProxyType != 1 && !o.Proxy)
        throw EUsage("--proxy-type needs --proxy");

    o.User = o.Url.User.value_or("anonymous");
    if (o.Url.Password)
        o.Password = *o.Url.Password;
    else if (environmentPassword != nullptr)
        o.Password = environmentPassword;
    else if (!o.Url.User)
        o.Password = "anonymous@";
    return o;
}

} // namespace vekftp::host
