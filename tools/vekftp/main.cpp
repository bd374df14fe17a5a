// vekftp: a command-line FTP client and the example host of the engine library. It loads the
// library the way any host does and drives one engine object through its interface only.
//
//   vekftp [options] ftp://[user[:password]@]host[:port][/dir] COMMAND [ARGS]
//
// Exit status: 0 on success; 1 with "error: CODE REASON" on standard error when an operation
// failed (CODE the engine's result code, REASON the server's refusal or the local or network
// cause); 2 on a usage error; 130 when Ctrl-C cancelled the operation (143 for SIGTERM, 129 for
// SIGHUP, which cancel it alike).
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "EngineLibrary.h"
#include "HostCodes.h"
#include "HostCommands.h"
#include "HostOptions.h"
#include "HostSession.h"
#include "HostText.h"

namespace vekftp::host {
namespace {

int Fail(const std::string& message, int status)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    return status;
}

// Connects, changes into the URL's folder, runs the command (or the batch), disconnects.
int RunSession(THostSession& session, const THostOptions& options, TEngineLibrary& library)
{
    int status = 0;
    int cancelled = 0;
    try {
        session.Connect();
        THostCommands commands(session, options, library);
        if (!options.Url.Dir.empty())
            commands.ChangeDir(options.Url.Dir);
        if (options.Command[0] == "batch")
            commands.RunBatch(std::cin);
        else
            commands.Execute(options.Command);
    } catch (const EHostFailure& e) {
        // The reason, which may quote the server, as text that cannot drive the terminal; without
        // one, the operation that failed says what went wrong.
        std::string detail = EscapeControls(e.what());
        if (detail.empty())
            detail = OperationFailedText(e.Code);
        status = Fail("error: " + std::to_string(e.Code) + (detail.empty() ? "" : " " + detail), 1);
    } catch (const EUsage& e) {
        status = Fail(std::string("vekftp: ") + e.what(), 2);
    } catch (const EHostCancelled& e) {
        cancelled = e.Status;
    } catch (const std::exception& e) {
        // Nothing the host does ends the program by terminate: whatever escaped is its error.
        status = Fail("error: " + EscapeControls(e.what()), 1);
    }
    session.Disconnect();
    if (cancelled != 0 || session.CancelRequested())
        return Fail("vekftp: cancelled", cancelled != 0 ? cancelled : session.CancelledStatus());
    return status;
}

int Run(int argc, char** argv)
{
    THostOptions options;
    try {
        const TSecretEnvironment environment{std::getenv("VEKFTP_PASSWORD"), std::getenv("VEKFTP_PROXY_PASSWORD"),
                                             std::getenv("VEKFTP_SOCKS_PASSWORD")};
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), environment);
    } catch (const EUsage& e) {
        return Fail(std::string("vekftp: ") + e.what() + "\n" + UsageText, 2);
    }
    // Read once; from here on the process list shows no password.
    HideSecrets(argv + 1, options.Secrets);
    if (options.Help) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (options.Version) {
        std::fputs(VersionText, stdout);
        return 0;
    }
    try {
        CheckReachable(options.Url.Server);
        if (options.Command[0] == "fxp")
            CheckReachable(ParseFtpUrl(options.Command[1]).Server);
    } catch (const EUsage& e) {
        return Fail(std::string("vekftp: ") + e.what(), 2);
    }
    // Ctrl-C, SIGTERM and SIGHUP are taken by the session while an operation runs (they cancel it
    // through the engine); blocked here, before any thread starts, so that no engine thread
    // receives them.
    const sigset_t cancelSignals = CancelSignals();
    pthread_sigmask(SIG_BLOCK, &cancelSignals, nullptr);
    try {
        TEngineLibrary library(options.Library);
        IVekFTPBase* engine = library.CreateEngine();
        int status;
        {
            THostSession session(*engine, options);
            status = RunSession(session, options, library);
        }
        engine->Release();
        return status;
    } catch (const EEngineLoad& e) {
        return Fail(std::string("error: ") + e.what(), 1);
    }
}

} // namespace
} // namespace vekftp::host

int main(int argc, char** argv)
{
    try {
        return vekftp::host::Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", vekftp::host::EscapeControls(e.what()).c_str());
    } catch (...) {
        std::fprintf(stderr, "error: unexpected failure\n");
    }
    return 1;
}
