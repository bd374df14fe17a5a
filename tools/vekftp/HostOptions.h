// The command line of vekftp: options, the server URL, the command and its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekftp::host {

// A malformed command line; the message says what is wrong.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct THostPort {
    std::string Host;
    std::int32_t Port = 0;
};

// ftp://[user[:password]@]host[:port][/dir], user, password and dir percent-decoded.
struct TFtpUrl {
    std::optional<std::string> User;
    std::optional<std::string> Password;
    // Where the password stands in the URL's text, as written.
    std::size_t PasswordAt = 0;
    std::size_t PasswordLength = 0;
    THostPort Server;
    std::string Dir; // relative to the login folder unless it starts with "/" (written %2F)
};

// Bytes of one argument that hold a secret.
struct TSecretSpan {
    std::size_t Arg; // index into the arguments given to ParseCommandLine
    std::size_t At;
    std::size_t Length;
};

// The passwords the environment may give: $VEKFTP_PASSWORD, $VEKFTP_PROXY_PASSWORD and
// $VEKFTP_SOCKS_PASSWORD; null when unset.
struct TSecretEnvironment {
    const char* Password = nullptr;
    const char* ProxyPassword = nullptr;
    const char* SocksPassword = nullptr;
};

struct THostOptions {
    bool Help = false;
    bool Version = false;
    std::string Library;
    bool Active = false;
    std::optional<std::int32_t> Timeout;
    bool Overwrite = false;
    bool Resume = false;
    bool Append = false;
    bool Ascii = false;
    bool Log = false;
    bool Quiet = false;
    // Flags of the command: a folder tree (-r, -R), one folder only (--no-recurse), the
    // alternative server-to-server starter (--alt), keep existing targets (--skip-existing), and
    // the engine's directory cache for find and tree (--cache).
    bool Recursive = false;
    bool NoRecurse = false;
    bool Alt = false;
    bool SkipExisting = false;
    bool Cache = false;

    std::optional<std::int32_t> ProxyType;
    std::optional<THostPort> Proxy;
    std::string ProxyUser;
    std::string ProxyPass;

    std::optional<std::int32_t> SocksVersion; // interface value 21, 22 or 23
    std::optional<THostPort> Socks;
    std::optional<std::string> SocksUser;
    std::string SocksPass;

    TFtpUrl Url;
    std::string User; // as sent: the URL's user, else "anonymous"
    std::string Password; // the URL's, else $VEKFTP_PASSWORD, else "anonymous@" for anonymous
    std::optional<std::string> EnvironmentPassword;
    std::vector<std::string> Command; // the command word, then its arguments
    // The passwords among the arguments, to be overwritten in the process's argument list.
    std::vector<TSecretSpan> Secrets;
};

struct TLogin {
    std::string User;
    std::string Password;
};

// Replaces each %XX by its byte; raises EUsage on a malformed escape, naming secretName in place
// of the text when that is a secret.
std::string PercentDecode(const std::string& text, const char* secretName = nullptr);
// "host", "host:port", "[v6]" or "[v6]:port"; defaultPort when none is given.
THostPort ParseHostPort(const std::string& text, std::int32_t defaultPort);
TFtpUrl ParseFtpUrl(const std::string& text);
// The number of arguments a command takes, checked here so that a batch line is refused before
// anything is sent for it. Raises EUsage.
void CheckCommand(const std::vector<std::string>& words, bool inBatch);
// Takes the command's own flags (see THostOptions) out of words into options, up to a "--";
// raises EUsage on any other option and on a flag the command does not take.
void TakeCommandFlags(std::vector<std::string>& words, THostOptions& options);
// A host the engine cannot reach: it connects over IPv4 only. Raises EUsage.
void CheckReachable(const THostPort& server);
// The URL's user, else "anonymous"; the URL's password, else $VEKFTP_PASSWORD, else "anonymous@"
// for anonymous.
TLogin LoginFor(const TFtpUrl& url, const std::optional<std::string>& environmentPassword);
// The proxy and SOCKS passwords come from their options, else from the environment.
THostOptions ParseCommandLine(const std::vector<std::string>& args, const TSecretEnvironment& environment);
// Overwrites the secret bytes of args (the arguments after the program's name, in place) so that
// the process list no longer shows them.
void HideSecrets(char** args, const std::vector<TSecretSpan>& secrets);

extern const char* const UsageText;
extern const char* const VersionText;

} // namespace vekftp::host
