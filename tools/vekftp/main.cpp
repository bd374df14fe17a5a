// vekftp: a command-line FTP client and the example host of the engine library. It loads the
// library the way any host does and drives one engine object through its interface only.
//
//   vekftp [options] ftp://[user[:password]@]host[:port][/dir] COMMAND [ARGS]
//
// Exit status: 0 on success; 1 with "error: CODE REPLY" on standard error when an operation
// failed (CODE the engine's result code, REPLY the last server reply); 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "EngineLibrary.h"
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
int RunSession(THostSession& session, const THostOptions& options)
{
    int status = 0;
    try {
        session.Connect();
        THostCommands commands(session, options);
        if (!options.Url.Dir.empty())
            commands.ChangeDir(options.Url.Dir);
        if (options.Command[0] == "batch")
            commands.RunBatch(std::cin);
        else
            commands.Execute(options.Command);
    } catch (const EHostFailure& e) {
        // The reply, or a message that may quote the server, as text that cannot drive the terminal.
        const std::string detail = EscapeControls(e.what());
        status = Fail("error: " + std::to_string(e.Code) + (detail.empty() ? "" : " " + detail), 1);
    } catch (const EUsage& e) {
        status = Fail(std::string("vekftp: ") + e.what(), 2);
    }
    session.Disconnect();
    return status;
}

int Run(int argc, char** argv)
{
    THostOptions options;
    try {
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::getenv("VEKFTP_PASSWORD"));
    } catch (const EUsage& e) {
        return Fail(std::string("vekftp: ") + e.what() + "\n" + UsageText, 2);
    }
    if (options.Help) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    try {
        TEngineLibrary library(options.Library);
        IVekFTPBase* engine = library.CreateEngine();
        int status;
        {
            THostSession session(*engine, options);
            status = RunSession(session, options);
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
    return vekftp::host::Run(argc, argv);
}
