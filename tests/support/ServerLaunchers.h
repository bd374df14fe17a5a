// Real servers started by a test on loopback and an ephemeral port: pyftpdlib, vsftpd (root only),
// microsocks, dante and ftp-proxy. Each constructor waits until the server accepts (or throws
// LaunchError); each destructor stops the process and removes its temporary folder.
#pragma once

#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vekftp::test {

struct LaunchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A child process with its own temporary folder; stopped (TERM, then KILL) on destruction.
class LaunchedProcess {
public:
    // The temporary folder goes into parentDir (empty: the system's temporary folder).
    explicit LaunchedProcess(const std::string& parentDir = "");
    ~LaunchedProcess();
    LaunchedProcess(const LaunchedProcess&) = delete;
    LaunchedProcess& operator=(const LaunchedProcess&) = delete;

    // The temporary folder (removed with the process).
    const std::string& TempDir() const { return tempDir_; }
    // Starts argv; its stdout is returned as a pipe when wanted, its stderr goes to TempDir()/stderr.log.
    void Start(const std::vector<std::string>& argv, bool pipeStdout = false);
    // Reads stdout until a line starting with prefix; returns the rest of that line.
    std::string ReadLineStartingWith(const std::string& prefix, int timeoutMs);
    // Waits until host:port accepts a connection.
    void WaitUntilAccepting(const std::string& host, int port, int timeoutMs);
    void Stop();
    std::string Log() const;

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string pending_;
    std::string tempDir_;
};

// A loopback port that was free a moment ago (for servers that cannot take port 0).
int PickFreePort();

class PyFtpdServer {
public:
    struct Options {
        std::string root; // served folder; empty: a fresh temporary folder
        bool anonymous = true;
        std::vector<std::pair<std::string, std::string>> users; // name, password
        bool permitForeignAddresses = false;
        int throttleBytesPerSecond = 0;
        std::string banner;
        bool clnt = false;
        std::string languages; // LANG feature items, e.g. "EN*;FR"
        bool siteZone = false;
        int siteZoneMinutes = 0;
        std::string otpChallenge; // e.g. "otp-md5 499 ke1234 ext" (needs a user)
        std::string otpAnswer;
        bool ipv6 = false;
        int droppedDownloads = 0; // the first so many downloads break off after dropAfterBytes,
        int dropAfterBytes = 0; // closing their data connection and answering 426
        int lateDataConnections = 0; // the first so many passive data connections are taken
        int lateAcceptMs = 0; // only this long after they arrive, as by a busy server
    };
    PyFtpdServer();
    explicit PyFtpdServer(const Options& options);

    std::string Host() const { return host_; }
    int Port() const { return port_; }
    const std::string& Root() const { return root_; }
    std::string Log() const { return process_.Log(); }

private:
    LaunchedProcess process_;
    std::string host_, root_;
    int port_ = 0;
};

// vsftpd with anonymous login. It refuses a root its user may write to, so the root (Root()) is
// read-only and uploads go to the writable folder "pub" in it: PubDir() on disk, PubPath() as the
// client names it. Needs root: SkipReason() tells why not.
class VsftpdServer {
public:
    struct Options {
        std::string parentDir; // where the temporary folder goes (e.g. a tmpfs); empty: the default
    };
    static std::string SkipReason(); // empty when it can run
    VsftpdServer();
    explicit VsftpdServer(const Options& options);

    std::string Host() const { return "127.0.0.1"; }
    int Port() const { return port_; }
    const std::string& Root() const { return root_; }
    const std::string& PubDir() const { return pubDir_; }
    static std::string PubPath() { return "/pub"; }
    std::string Log() const { return process_.Log(); }

private:
    LaunchedProcess process_;
    std::string root_, pubDir_;
    int port_ = 0;
};

// microsocks: SOCKS 5, with user/password when given.
class MicrosocksServer {
public:
    explicit MicrosocksServer(const std::string& user = "", const std::string& password = "");
    std::string Host() const { return "127.0.0.1"; }
    int Port() const { return port_; }

private:
    LaunchedProcess process_;
    int port_ = 0;
};

// dante: SOCKS 4 and 5 (no authentication) on loopback, CONNECT and BIND. It does not take SOCKS 4A
// host names; the SOCKS fake covers those.
class DanteServer {
public:
    static std::string SkipReason();
    DanteServer();
    std::string Host() const { return "127.0.0.1"; }
    int Port() const { return port_; }
    std::string Log() const { return process_.Log(); }

private:
    LaunchedProcess process_;
    int port_ = 0;
};

// Debian's ftp-proxy, an application-level FTP proxy, in the foreground on loopback. Logins name
// their server as user@host:port (AllowMagicUser); a plain login goes to the destination given.
// Run as root here (it switches to nobody): SkipReason() tells why not.
class FtpProxyServer {
public:
    static std::string SkipReason();
    FtpProxyServer(const std::string& destinationHost, int destinationPort);
    std::string Host() const { return "127.0.0.1"; }
    int Port() const { return port_; }
    std::string Log() const;

private:
    LaunchedProcess process_;
    std::string logDir_;
    int port_ = 0;
};

} // namespace vekftp::test
