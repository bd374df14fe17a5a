/*
 * Starts FTP and SOCKS servers as child processes on loopback, and returns from each server
 * constructor once the port accepts connections. LaunchedProcess does the shared work: it makes a
 * temporary folder, forks and executes the program, probes the port and finally ends the process
 * group. The server classes prepare folders and a command line or configuration file, then call
 * Start before WaitUntilAccepting. The pyftpdlib server reports its own port through a stdout
 * pipe, while the others are given one from PickFreePort. Because process_ is fully built before a
 * server constructor's body runs, a throw there still stops the child and removes the folder.
 */
#include "support/ServerLaunchers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "support/TestFiles.h"

#ifndef VEKFTP_SOURCE_DIR
#define VEKFTP_SOURCE_DIR "."
#endif

namespace vekftp::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// __FILE__ is fixed at build time, so the source tree must still be in place when the tests run.
std::string SupportDir()
{
    // The script lives beside this file.
    return fs::path(__FILE__).parent_path().string();
}

// Makes one blocking TCP connection and drops it at once. The server sees it as a real session
// without any commands. The host must be a numeric address, since inet_pton looks up no names.
bool CanConnect(const std::string& host, int port)
{
    // Large enough for either address family; zeroed so that fields not set below, such as the
    // IPv6 scope, stay 0.
    sockaddr_storage s{};
    socklen_t len;
    // A colon occurs in IPv6 addresses such as ::1 and not in dotted IPv4 ones, so it decides the
    // family.
    if (host.find(':') != std::string::npos) {
        auto& a = reinterpret_cast<sockaddr_in6&>(s);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
        len = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(s);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        len = sizeof a;
    }
    const int fd = socket(s.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&s), len) == 0;
    close(fd);
    return ok;
}

// A configuration file; a failed write is a failed launch.
void WriteConfig(const std::string& path, const std::string& text)
{
    try {
        WriteFile(path, text);
    } catch (const std::runtime_error& e) {
        // Keeps the message but changes the type, so callers can catch LaunchError for this step
        // too.
        throw LaunchError(e.what());
    }
}

} // namespace

// --- process ---

LaunchedProcess::LaunchedProcess(const std::string& parentDir)
{
    const fs::path parent = parentDir.empty() ? fs::temp_directory_path() : fs::path(parentDir);
    std::string pattern = (parent / "vekftp-peer-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so pattern holds the real folder
    // name afterwards.
    if (!mkdtemp(pattern.data()))
        throw LaunchError("cannot create a temporary folder");
    tempDir_ = pattern;
    // mkdtemp creates the folder with mode 0700. Servers that switch to another user must be able
    // to pass through it to reach their files.
    chmod(tempDir_.c_str(), 0755);
}

LaunchedProcess::~LaunchedProcess()
{
    // The process goes first, so that it does not write into the folder while that is being
    // removed.
    Stop();
    std::error_code ec;
    // The error_code overload is used because an exception leaving a destructor would end the test
    // program.
    fs::remove_all(tempDir_, ec);
}

// Returns right after the fork, without knowing whether the program could be executed; the later
// waits find that out. argv must not be empty, and argv[0] must be a path, because execv does not
// search PATH.
void LaunchedProcess::Start(const std::vector<std::string>& argv, bool pipeStdout)
{
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of executed programs. The copy that dup2 puts on
    // descriptor 1 does not inherit the flag, so the server keeps its stdout.
    if (pipeStdout && pipe2(pipeFds, O_CLOEXEC) != 0)
        throw LaunchError("pipe failed");
    const std::string logPath = tempDir_ + "/stderr.log";
    const pid_t pid = fork();
    if (pid < 0)
        throw LaunchError("fork failed");
    if (pid == 0) {
        // The child leads its own process group, whose number equals its pid, so Stop can also
        // signal processes the server forks.
        setpgid(0, 0);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0)
            dup2(log, 2);
        // Without a pipe, stdout joins stderr in the log file, so Log() shows both.
        if (pipeStdout)
            dup2(pipeFds[1], 1);
        else if (log >= 0)
            dup2(log, 1);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the argument list by this null pointer.
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached when execv failed. _exit skips the exit handlers and stdio buffers copied from
        // the test program, which must not run or be flushed twice.
        _exit(127);
    }
    pid_ = pid;
    if (pipeStdout) {
        // The parent must give up its write end, or read would never report end of file after the
        // server exits.
        close(pipeFds[1]);
        stdout_ = pipeFds[0];
    }
}

// Needs a process started with pipeStdout. Lines without the prefix are thrown away, and text
// after the matching line stays in pending_ for the next call. With prefix "PORT ", the line "PORT
// 2121" gives "2121".
std::string LaunchedProcess::ReadLineStartingWith(const std::string& prefix, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t lf;
        // Complete lines already buffered are examined before the deadline, so a line that has
        // arrived is returned even when no time is left.
        while ((lf = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size());
        }
        // The remaining time is worked out anew each round, so unrelated output cannot extend the
        // total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{stdout_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[1024];
        const ssize_t n = read(stdout_, buf, sizeof buf);
        // Zero means that every write end is closed, normally because the server exited; waiting
        // longer would bring nothing.
        if (n <= 0)
            break;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
    throw LaunchError("server did not report \"" + prefix + "\": " + Log());
}

// Tries to connect about every 20 ms. Between tries it checks whether the child has exited, so a
// server that rejects its configuration fails at once instead of using up the whole timeout.
void LaunchedProcess::WaitUntilAccepting(const std::string& host, int port, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (CanConnect(host, port))
            return;
        int status;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so its pid may be reused; clearing it keeps Stop from
            // signalling a stranger.
            pid_ = -1;
            throw LaunchError("server exited: " + Log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw LaunchError("server does not accept on port " + std::to_string(port) + ": " + Log());
}

// Can be called repeatedly: both descriptor and pid are reset, so a second call, such as the
// destructor's, does nothing.
void LaunchedProcess::Stop()
{
    if (stdout_ >= 0)
        close(stdout_);
    stdout_ = -1;
    // This guard matters for the kill calls below: with pid_ at -1, kill(pid_) would signal every
    // process the user may signal.
    if (pid_ <= 0)
        return;
    // The negative pid addresses the whole group. The second call covers a child that has not yet
    // reached its setpgid.
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    int status;
    // waitpid gives 0 while the child still runs; its pid or an error ends the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait needs no time limit. It also reaps
            // the child, which would otherwise remain a zombie.
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

std::string LaunchedProcess::Log() const
{
    return ReadFile(tempDir_ + "/stderr.log");
}

// A port the kernel hands out for outgoing connections and passive listeners may be taken by one
// of those of a test running beside this one before the server binds it, and the readiness check
// would then find that listener; so the port is picked below that range, at random.
int PickFreePort()
{
    // Fallback values for when the range cannot be read; high is there just to receive the second
    // number.
    int low = 32768, high = 60999;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d %d", &low, &high) != 2)
            low = 32768;
        std::fclose(range);
    }
    const int first = 10000;
    std::mt19937 pick(std::random_device{}());
    // With low at 32768 the draw covers 10000 to 32767. std::max keeps the bounds in order when
    // the range begins at or below 10000.
    std::uniform_int_distribution<int> port(first, std::max(first, low - 1));
    for (int attempt = 0; attempt < 100; ++attempt) {
        // If no room is left below the kernel's range, port 0 asks the kernel to choose.
        const int candidate = low > first ? port(pick) : 0;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(candidate));
        socklen_t len = sizeof a;
        // A successful bind shows that the port is free; getsockname then supplies the real number
        // when 0 was asked for.
        const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                           getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        // The socket never listened or connected, so closing it frees the port for the server
        // immediately.
        close(fd);
        if (bound)
            return ntohs(a.sin_port);
    }
    throw LaunchError("no free port");
}

// --- pyftpdlib ---

PyFtpdServer::PyFtpdServer() : PyFtpdServer(Options())
{
}

PyFtpdServer::PyFtpdServer(const Options& o)
{
    host_ = o.ipv6 ? "::1" : "127.0.0.1";
    // The default root lies inside the temporary folder and is deleted with it; a folder named by
    // the caller is used as it is.
    root_ = o.root.empty() ? process_.TempDir() + "/root" : o.root;
    fs::create_directories(root_);
    std::vector<std::string> argv = {"/usr/bin/python3", "-W",  "ignore", SupportDir() + "/pyftpd_server.py",
                                     "--root",           root_, "--host", host_};
    if (o.anonymous)
        argv.push_back("--anonymous");
    for (const auto& [name, password] : o.users)
        argv.insert(argv.end(), {"--user", name + ":" + password});
    if (o.permitForeignAddresses)
        argv.push_back("--permit-foreign-addresses");
    if (o.throttleBytesPerSecond > 0)
        argv.insert(argv.end(), {"--throttle", std::to_string(o.throttleBytesPerSecond)});
    if (!o.banner.empty())
        argv.insert(argv.end(), {"--banner", o.banner});
    if (o.clnt)
        argv.push_back("--clnt");
    if (!o.languages.empty())
        argv.insert(argv.end(), {"--lang", o.languages});
    // Joined with an equals sign so that a negative offset, such as --site-zone=-300, stays one
    // argument and does not look like another option.
    if (o.siteZone)
        argv.insert(argv.end(), {"--site-zone=" + std::to_string(o.siteZoneMinutes)});
    if (!o.otpChallenge.empty())
        argv.insert(argv.end(), {"--otp-challenge", o.otpChallenge});
    if (!o.otpAnswer.empty())
        argv.insert(argv.end(), {"--otp-answer", o.otpAnswer});
    if (o.droppedDownloads > 0)
        argv.insert(argv.end(),
                    {"--drop-downloads", std::to_string(o.droppedDownloads) + ":" + std::to_string(o.dropAfterBytes)});
    if (o.lateDataConnections > 0)
        argv.insert(argv.end(),
                    {"--late-accept", std::to_string(o.lateDataConnections) + ":" + std::to_string(o.lateAcceptMs)});
    // The pipe is required here, because the port is read from the server's stdout next.
    process_.Start(argv, true);
    port_ = std::stoi(process_.ReadLineStartingWith("PORT ", 10000));
    process_.WaitUntilAccepting(host_, port_, 10000);
}

// --- vsftpd ---

std::string VsftpdServer::SkipReason()
{
    if (geteuid() != 0)
        return "vsftpd needs root (it chroots); not running as root";
    if (access("/usr/sbin/vsftpd", X_OK) != 0)
        return "vsftpd is not installed";
    if (!getpwnam("ftp"))
        return "no 'ftp' user for anonymous vsftpd";
    return "";
}

VsftpdServer::VsftpdServer() : VsftpdServer(Options())
{
}

VsftpdServer::VsftpdServer(const Options& o) : process_(o.parentDir)
{
    // Checked again here, so a test that did not ask SkipReason() fails with the same text.
    if (const std::string why = SkipReason(); !why.empty())
        throw LaunchError(why);
    const std::string dir = process_.TempDir();
    root_ = dir + "/root";
    pubDir_ = root_ + PubPath();
    const std::string empty = dir + "/empty";
    // Creates root_ as well, being its parent.
    fs::create_directories(pubDir_);
    fs::create_directories(empty);
    // Serves as secure_chroot_dir, which vsftpd expects to be empty and not writable by its user.
    chmod(empty.c_str(), 0555);
    // The root belongs to the server's user but has no write bits: vsftpd checks that its user
    // cannot write there, and files placed beside pub by a test may be owned like their folder.
    const passwd* ftp = getpwnam("ftp");
    // SkipReason() has already found the ftp user, so the lookup did not return null.
    if (chown(root_.c_str(), ftp->pw_uid, ftp->pw_gid) != 0 || chmod(root_.c_str(), 0555) != 0 ||
        chown(pubDir_.c_str(), ftp->pw_uid, ftp->pw_gid) != 0 || chmod(pubDir_.c_str(), 0755) != 0)
        throw LaunchError("cannot prepare the vsftpd folders");
    port_ = PickFreePort();
    std::ostringstream conf;
    // background=NO keeps the server in the process that was forked, so pid_ remains the one to
    // watch and stop. The log file named at the end is separate from stderr.log, which Log()
    // returns.
    conf << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port_ << "\n"
         << "background=NO\nseccomp_sandbox=NO\nsecure_chroot_dir=" << empty << "\n"
         << "anonymous_enable=YES\nno_anon_password=YES\nanon_root=" << root_ << "\nftp_username=ftp\n"
         << "local_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
         << "anon_other_write_enable=YES\nanon_umask=022\n"
         << "pasv_enable=YES\npasv_address=127.0.0.1\nport_enable=YES\nconnect_from_port_20=NO\n"
         << "xferlog_enable=NO\ndirmessage_enable=NO\nuse_localtime=NO\nmax_per_ip=0\n"
         << "idle_session_timeout=600\ndata_connection_timeout=600\n"
         << "vsftpd_log_file=" << dir << "/vsftpd.log\n";
    WriteConfig(dir + "/vsftpd.conf", conf.str());
    process_.Start({"/usr/sbin/vsftpd", dir + "/vsftpd.conf"});
    process_.WaitUntilAccepting("127.0.0.1", port_, 10000);
}

// --- microsocks ---

MicrosocksServer::MicrosocksServer(const std::string& user, const std::string& password)
{
    port_ = PickFreePort();
    std::vector<std::string> argv = {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_)};
    // A password given without a user is not passed on.
    if (!user.empty())
        argv.insert(argv.end(), {"-u", user, "-P", password});
    process_.Start(argv);
    process_.WaitUntilAccepting("127.0.0.1", port_, 10000);
}

// --- dante ---

std::string DanteServer::SkipReason()
{
    if (access("/usr/sbin/danted", X_OK) != 0)
        return "dante-server is not installed";
    if (geteuid() != 0)
        return "danted is run as root here (it switches users)";
    return "";
}

DanteServer::DanteServer()
{
    if (const std::string why = SkipReason(); !why.empty())
        throw LaunchError(why);
    port_ = PickFreePort();
    std::ostringstream conf;
    // Logging to stderr lands in stderr.log and so in Log(). The client rule admits the TCP
    // connection and the socks rule the request inside it; bindreply is needed besides bind to let
    // the incoming peer through.
    conf << "logoutput: stderr\n"
         << "internal: 127.0.0.1 port = " << port_ << "\n"
         << "external: 127.0.0.1\n"
         << "socksmethod: none\nclientmethod: none\n"
         << "user.privileged: root\nuser.unprivileged: nobody\n"
         << "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
         << "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect bind bindreply\n}\n";
    const std::string path = process_.TempDir() + "/danted.conf";
    WriteConfig(path, conf.str());
    process_.Start({"/usr/sbin/danted", "-f", path, "-N", "1", "-p", process_.TempDir() + "/danted.pid"});
    process_.WaitUntilAccepting("127.0.0.1", port_, 10000);
}

// --- ftp-proxy ---

namespace {

// Falls back to the number as text when the group has no entry.
std::string GroupName(gid_t gid)
{
    const group* g = getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

} // namespace

std::string FtpProxyServer::SkipReason()
{
    if (access("/usr/sbin/ftp-proxy", X_OK) != 0)
        return "ftp-proxy is not installed";
    if (geteuid() != 0)
        return "ftp-proxy is run as root here (it switches users)";
    if (!getpwnam("nobody"))
        return "no 'nobody' user for ftp-proxy";
    return "";
}

FtpProxyServer::FtpProxyServer(const std::string& destinationHost, int destinationPort)
{
    if (const std::string why = SkipReason(); !why.empty())
        throw LaunchError(why);
    // The proxy writes its log as its own user, and replaces the file: a folder of that user's.
    logDir_ = process_.TempDir() + "/log";
    fs::create_directories(logDir_);
    const passwd* nobody = getpwnam("nobody");
    // The nobody user was confirmed by SkipReason() above, so the pointer is valid.
    if (chown(logDir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        throw LaunchError("cannot prepare the ftp-proxy log folder");
    port_ = PickFreePort();
    std::ostringstream conf;
    // User and Group name the account that owns logDir_, which lets the proxy create its log and
    // pid files after giving up root.
    conf << "ServerType standalone\nListen 127.0.0.1\nPort " << port_ << "\n"
         << "DestinationAddress " << destinationHost << "\nDestinationPort " << destinationPort << "\n"
         << "AllowMagicUser yes\nUser nobody\nGroup " << GroupName(nobody->pw_gid) << "\n"
         << "LogDestination " << logDir_ << "/ftp-proxy.log\nPidFile " << logDir_ << "/ftp-proxy.pid\n";
    const std::string path = process_.TempDir() + "/ftp-proxy.conf";
    WriteConfig(path, conf.str());
    process_.Start({"/usr/sbin/ftp-proxy", "-d", "-n", "-f", path});
    process_.WaitUntilAccepting("127.0.0.1", port_, 10000);
}

// Puts the captured output first and the proxy's own log file after it; a file that does not exist
// yet adds nothing.
std::string FtpProxyServer::Log() const
{
    return process_.Log() + ReadFile(logDir_ + "/ftp-proxy.log");
}

} // namespace vekftp::test
