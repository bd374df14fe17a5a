/*
 * Turns the argument list into one THostOptions and raises EUsage for a malformed one; nothing
 * here talks to a server. ParseCommandLine walks the arguments once: words with a leading dash set
 * options, the first other word is the server URL and the rest form the command, which is then
 * checked against the two tables. For words parsed apart from the command line, TakeCommandFlags
 * has to run before CheckCommand, because the argument count must not include flags. Password
 * positions are noted while parsing, and HideSecrets later uses them on the process's own argument
 * array.
 */
#include "HostOptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "platform/rtl/TextRoutines.h"

namespace vekftp::host {

// This text is printed as it stands and drives nothing: CommandShapes and the option chains decide
// what is accepted, so a new command or option has to be added in both places.
const char* const UsageText =
    "usage: vekftp [options] ftp://[user[:password]@]host[:port][/dir] COMMAND [ARGS] [options]\n"
    "commands:\n"
    "  ls [DIR]                  list a folder\n"
    "  pwd                       print the current remote folder\n"
    "  get REMOTE [LOCAL]        download a file\n"
    "  get -r REMOTE_DIR [LOCAL_DIR]   download a folder tree into LOCAL_DIR (default: here)\n"
    "  put LOCAL [REMOTE]        upload a file\n"
    "  put -r LOCAL_DIR [REMOTE_DIR]   upload a folder tree into REMOTE_DIR (default: the current folder)\n"
    "  mkdir DIR                 make a folder\n"
    "  rmdir DIR                 remove an empty folder\n"
    "  rm FILE                   delete a file\n"
    "  mv FROM TO                rename\n"
    "  chmod MODE PATH           change the mode (octal digits, such as 644)\n"
    "  rm -r DIR                 delete a folder tree\n"
    "  chmod -R MODE DIR         change the mode of a folder tree\n"
    "  find DIR MASK             list the entries of a tree whose names match MASK (* and ?)\n"
    "  tree DIR                  the tree report of a folder\n"
    "  fxp URL2 SOURCE DEST      server-to-server: SOURCE on this server to DEST on URL2's\n"
    "  resume-check              whether the server can continue a transfer\n"
    "  quote COMMAND...          send a raw command and print the reply\n"
    "  batch                     run commands from standard input, one per line, on one connection\n"
    "options (before or after the URL and the command; -- ends them):\n"
    "  --library PATH            the engine library to load\n"
    "  --active                  active data connections (passive by default)\n"
    "  --timeout MS              connect and read time-out\n"
    "  --overwrite               get, get -r, put -r: replace existing targets\n"
    "  --resume                  get/put, get -r: continue partial transfers\n"
    "  --skip-existing           get -r, put -r: leave existing targets alone\n"
    "  --append                  put: append to the remote file\n"
    "  --ascii                   ASCII transfer type (image by default)\n"
    "  -r, -R                    get, put, rm, chmod: the whole folder tree\n"
    "  --no-recurse              find, tree: the folder itself only\n"
    "  --alt                     fxp: the engine's alternative server-to-server starter\n"
    "  --cache                   find, tree: keep the entries seen for later commands of a batch\n"
    "  --proxy-type N --proxy HOST:PORT --proxy-user U --proxy-pass P   FTP proxy\n"
    "  --socks 4|4a|5 --socks-host HOST:PORT --socks-user U --socks-pass P   SOCKS proxy\n"
    "  --log                     protocol log on standard error\n"
    "  -q                        no progress bar or messages\n"
    "  --version                 print the version\n"
    "The passwords may also come from $VEKFTP_PASSWORD, $VEKFTP_PROXY_PASSWORD and $VEKFTP_SOCKS_PASSWORD.\n"
    "Ctrl-C cancels the running operation (exit 130); SIGTERM and SIGHUP cancel it alike (exit 143, 129).\n"
    "A second Ctrl-C ends at once.\n";

#ifndef VEKFTP_VERSION
// Has to be a string literal, since VersionText joins it to its neighbours at compile time.
#define VEKFTP_VERSION "0"
#endif
const char* const VersionText = "vekftp " VEKFTP_VERSION "\n";

namespace {

// Both limits are inclusive and leave out the command word itself: "mv FROM TO" has two arguments.
struct TCommandShape {
    std::string_view Name;
    std::size_t MinArgs;
    std::size_t MaxArgs;
};

// The largest size_t, so the test against MaxArgs in CheckCommand cannot fail for such a command.
constexpr std::size_t Unbounded = static_cast<std::size_t>(-1);

// Keep the array size equal to the number of rows: a missing row would leave a shape with an empty
// name, which an empty command word would match.
constexpr std::array<TCommandShape, 15> CommandShapes{{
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
    {"find", 2, 2},
    {"tree", 1, 1},
    {"fxp", 3, 3},
    {"resume-check", 0, 0},
}};

// The commands each flag applies to.
struct TFlagUse {
    std::string_view Flag;
    std::string_view Commands; // blank-separated
};

// The order of the rows is tied to the set array in CheckFlags, which is read by the same index. A
// new row needs its option at the same place there.
constexpr std::array<TFlagUse, 4> FlagUses{{
    {"-r", "get put rm chmod"},
    {"--no-recurse", "find tree"},
    {"--alt", "fxp"},
    {"--skip-existing", "get put"},
}};

// Compares whole words, so "rm" in the list does not admit "rmdir". For "get put rm chmod" and the
// command "rm", start moves from 0 to 4 to 8, where the word found is "rm". After the last word
// start is one past the size, which ends the loop.
bool Takes(std::string_view commands, std::string_view command)
{
    std::size_t start = 0;
    while (start <= commands.size()) {
        std::size_t end = commands.find(' ', start);
        if (end == std::string_view::npos)
            end = commands.size();
        if (commands.substr(start, end - start) == command)
            return true;
        start = end + 1;
    }
    return false;
}

// A flag of the command itself; false for any other word.
bool TakeCommandFlag(const std::string& word, THostOptions& o)
{
    if (word == "-r" || word == "-R")
        o.Recursive = true;
    else if (word == "--no-recurse")
        o.NoRecurse = true;
    else if (word == "--alt")
        o.Alt = true;
    else if (word == "--skip-existing")
        o.SkipExisting = true;
    else if (word == "--overwrite")
        o.Overwrite = true;
    else if (word == "--resume")
        o.Resume = true;
    else if (word == "--append")
        o.Append = true;
    else if (word == "--cache")
        o.Cache = true;
    else
        return false;
    return true;
}

// Refuses a flag the command does not take, and combinations that mean nothing together.
void CheckFlags(const std::string& command, const THostOptions& o)
{
    // Same order as FlagUses; set[2], for example, is --alt and belongs to the row that names fxp.
    const bool set[] = {o.Recursive, o.NoRecurse, o.Alt, o.SkipExisting};
    for (std::size_t i = 0; i < FlagUses.size(); ++i)
        if (set[i] && !Takes(FlagUses[i].Commands, command))
            throw EUsage("'" + std::string(FlagUses[i].Flag) + "' does not apply to '" + command + "'");
    // The table has already limited the option to get and put, so what is left to refuse is a
    // transfer of a single file.
    if (o.SkipExisting && !o.Recursive)
        throw EUsage("'--skip-existing' needs -r");
    if (o.Append && o.Recursive)
        throw EUsage("'--append' does not apply to folder transfers");
    // Each option counts as 1, so two of them together give 2 and are refused, whichever two they
    // are.
    if (int(o.Overwrite) + int(o.Resume) + int(o.SkipExisting) > 1)
        throw EUsage("--overwrite, --resume and --skip-existing exclude each other");
    // The engine's folder upload appends each whole file to what is there: no way to continue.
    if (o.Resume && o.Recursive && command == "put")
        throw EUsage("'put -r' cannot continue partial files; use --overwrite or --skip-existing");
}

// The whole text must be one number: "80x" stops before the end, an empty text or a leading blank
// does not parse, and a value too big for 64 bits sets ec. A port of 70000 parses but fails the
// range test. Callers must pass limits that fit 32 bits, or the final cast would change the value.
std::int32_t ParseNumber(const std::string& text, std::int64_t min, std::int64_t max, const std::string& what)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max)
        throw EUsage("invalid " + what + ": '" + text + "'");
    return static_cast<std::int32_t>(value);
}

// The prefix must be given in lower case, as the letters of text alone are converted. The
// conversion covers A to Z and does not depend on the locale.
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

// The results are the engine's interface values, which THostSession passes on unchanged; they are
// not the protocol's own version numbers.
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

// What follows a "=" may be a secret given the wrong way: it is not repeated.
std::string UnknownOptionText(const std::string& option)
{
    // Values are taken from the next argument, so "--proxy-pass=abc" is an unknown option and is
    // reported as '--proxy-pass'. Without a "=" find gives npos and the whole word is shown.
    return "unknown option '" + option.substr(0, option.find('=')) + "'";
}

// One to four octal digits: "644" and "0755" pass, "888" and "rwx" do not.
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

// Makes a single pass and leaves every byte outside an escape alone, so a "+" stays a "+".
std::string PercentDecode(const std::string& text, const char* secretName)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text; for a "%4" at the end the value is -1 and the
        // escape is refused without reading past the end.
        const int hi = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            throw EUsage("malformed percent escape in " + (secretName ? std::string(secretName) : "'" + text + "'"));
        // "%2F" gives 2 * 16 + 15 = 47, the slash.
        out += static_cast<char>(hi * 16 + lo);
        // Steps over both digits, so decoded output is not decoded again: "%2541" becomes "%41",
        // not "A".
        i += 2;
    }
    return out;
}

// Brackets decide how colons are read: inside them they belong to the address, outside them the
// one colon allowed starts the port. "[::1]:2121" gives the host "::1", without brackets, and port
// 2121.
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
            // Kept apart from portText so that an empty port, as in "host:", reaches ParseNumber
            // and is refused instead of quietly becoming the default.
            havePort = true;
        }
    } else {
        const std::size_t colon = text.find(':');
        result.Host = text.substr(0, colon);
        if (colon != std::string::npos) {
            // Without brackets, "::1" could not be split into host and port with certainty, so a
            // second colon is an error.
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

// Splits from the outside in: the scheme, then everything up to the first slash, then the user
// information before the "@". Decoding comes after splitting, so an escaped separator stays part
// of its field; a slash in a password has to be written %2F.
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
    // The last "@" separates the host, so a password may hold a plain one: "a:p@x@host" gives the
    // user "a" and the password "p@x".
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string userInfo = authority.substr(0, at);
        hostPart = authority.substr(at + 1);
        // The first colon ends the user name; later ones belong to the password.
        const std::size_t colon = userInfo.find(':');
        url.User = PercentDecode(userInfo.substr(0, colon));
        if (colon != std::string::npos) {
            url.PasswordAt = scheme.size() + colon + 1;
            url.PasswordLength = at - colon - 1;
            // The name is passed so that a malformed escape is reported without quoting the
            // password.
            url.Password = PercentDecode(userInfo.substr(colon + 1), "the URL's password");
        }
    }
    url.Server = ParseHostPort(hostPart, 21);
    // The separating slash is dropped: "/pub" gives "pub", while "/%2Fpub" gives "/pub".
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
    // The command word is not an argument. This check must come before the chmod test, which reads
    // words[1].
    const std::size_t args = words.size() - 1;
    if (args < shape->MinArgs || args > shape->MaxArgs)
        throw EUsage("wrong number of arguments for '" + words[0] + "'");
    if (shape->Name == "chmod" && !IsPermissionMode(words[1]))
        throw EUsage("invalid mode '" + words[1] + "' (octal digits, such as 644)");
}

// Flags may stand anywhere among the words up to a "--", which is itself removed; a lone "-" is an
// ordinary word. Options are switched on and not off, so flags already set in options stay in
// force.
void TakeCommandFlags(std::vector<std::string>& words, THostOptions& options)
{
    std::vector<std::string> kept;
    bool flags = true;
    for (const std::string& word : words) {
        // A recognised flag is stored by the call inside the second condition and matches no
        // branch, which is how it drops out of kept.
        if (flags && word == "--")
            flags = false;
        else if (flags && word.size() > 1 && word[0] == '-' && !TakeCommandFlag(word, options))
            throw EUsage(UnknownOptionText(word));
        else if (!flags || word.size() <= 1 || word[0] != '-')
            kept.push_back(word);
    }
    words = std::move(kept);
    // With no word left there is no command to check flags against; CheckCommand reports that
    // case.
    if (!words.empty())
        CheckFlags(words[0], options);
}

// A password that is given but empty still counts: "joe:@host" logs in with an empty one and does
// not look at the environment. A named user with no password from either source gets an empty one
// too.
TLogin LoginFor(const TFtpUrl& url, const std::optional<std::string>& environmentPassword)
{
    TLogin login;
    login.User = url.User.value_or("anonymous");
    if (url.Password)
        login.Password = *url.Password;
    else if (environmentPassword)
        login.Password = *environmentPassword;
    else if (!url.User)
        login.Password = "anonymous@";
    return login;
}

void CheckReachable(const THostPort& server)
{
    // ParseHostPort lets a colon into the host from the bracketed form alone, so a colon here
    // means an IPv6 address. Names are not resolved at this point.
    if (server.Host.find(':') != std::string::npos)
        throw EUsage("the engine connects over IPv4 only and cannot reach the IPv6 address " + server.Host +
                     "; give an IPv4 address or a host name with one");
}

// All values are copied into the result, so overwriting the arguments later does not change the
// options.
THostOptions ParseCommandLine(const std::vector<std::string>& args, const TSecretEnvironment& environment)
{
    THostOptions o;
    // An empty password has nothing to hide and gets no span.
    auto secret = [&](std::size_t arg, std::size_t at, std::size_t length) {
        if (length > 0)
            o.Secrets.push_back({arg, at, length});
    };
    auto url = [&](std::size_t arg) {
        TFtpUrl parsed = ParseFtpUrl(args[arg]);
        secret(arg, parsed.PasswordAt, parsed.PasswordLength);
        return parsed;
    };
    std::optional<std::string> proxyPass, socksPass;
    std::size_t i = 0;
    // Moves i on to the value, so the loop does not read it as an option or a command word, even
    // when it starts with a dash. After the call i is the index of the value, which the secret
    // calls below rely on.
    auto value = [&](const std::string& option) -> std::string {
        if (i + 1 >= args.size())
            throw EUsage("option " + option + " needs a value");
        return args[++i];
    };
    bool haveUrl = false;
    bool options = true;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--", each word is taken literally; a lone "-" is literal everywhere.
        if (!options || a.size() <= 1 || a[0] != '-') {
            if (!haveUrl) {
                o.Url = url(i);
                haveUrl = true;
            } else {
                // The second server of fxp.
                if (o.Command.size() == 1 && o.Command[0] == "fxp")
                    url(i);
                // The text of a second URL stays in the command as written; parsing it above
                // checks it early and records where its password is.
                o.Command.push_back(a);
            }
        } else if (a == "--")
            options = false;
        else if (TakeCommandFlag(a, o))
            continue;
        else if (a == "--library")
            o.Library = value(a);
        else if (a == "--active")
            o.Active = true;
        else if (a == "--timeout")
            o.Timeout = ParseNumber(value(a), 0, INT32_MAX, "time-out");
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
        else if (a == "--proxy-pass") {
            proxyPass = value(a);
            secret(i, 0, args[i].size());
        } else if (a == "--socks")
            o.SocksVersion = SocksVersionValue(value(a));
        else if (a == "--socks-host")
            o.Socks = ParseHostPort(value(a), 1080);
        else if (a == "--socks-user")
            o.SocksUser = value(a);
        else if (a == "--socks-pass") {
            socksPass = value(a);
            secret(i, 0, args[i].size());
        } else if (a == "-h" || a == "--help")
            o.Help = true;
        else if (a == "--version")
            o.Version = true;
        else
            throw EUsage(UnknownOptionText(a));
    }
    // Returned before the checks below, so that "--help" works without a URL or command. Malformed
    // options met during the walk have still been refused.
    if (o.Help || o.Version)
        return o;
    if (!haveUrl)
        throw EUsage("missing server URL");
    // Has to come first: it guarantees that Command[0] exists for CheckFlags.
    CheckCommand(o.Command, false);
    CheckFlags(o.Command[0], o);
    // THostSession::Configure reads the SOCKS host without testing for it whenever a version is
    // set.
    if (o.SocksVersion && !o.Socks)
        throw EUsage("--socks needs --socks-host");
    if (o.ProxyType && *o.ProxyType != 1 && !o.Proxy)
        throw EUsage("--proxy-type needs --proxy");
    // Unset and empty are kept apart here, as LoginFor treats an empty value as a password.
    if (environment.Password != nullptr)
        o.EnvironmentPassword = environment.Password;
    auto fromEnvironment = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    // An option given with an empty value still wins over the environment.
    o.ProxyPass = proxyPass ? *proxyPass : fromEnvironment(environment.ProxyPassword);
    o.SocksPass = socksPass ? *socksPass : fromEnvironment(environment.SocksPassword);
    const TLogin login = LoginFor(o.Url, o.EnvironmentPassword);
    o.User = login.User;
    o.Password = login.Password;
    return o;
}

// Args must be the array that ParseCommandLine saw, in the same order, or the spans would hit
// other text. Stars replace the bytes one for one, so the length and the final zero stay as they
// were.
void HideSecrets(char** args, const std::vector<TSecretSpan>& secrets)
{
    for (const TSecretSpan& span : secrets)
        std::fill_n(args[span.Arg] + span.At, span.Length, '*');
}

} // namespace vekftp::host
