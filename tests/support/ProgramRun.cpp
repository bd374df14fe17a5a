/*
 * Starts a program with fork and exec, its three standard streams on pipes, and gathers what it
 * prints until both outputs close or the time-out passes. A single poll loop in the parent reads
 * the outputs and also sends the interrupt and the kill when they fall due. The child is reaped
 * only after that loop has ended and the watch thread has been joined.
 */
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vekftp::test {

namespace fs = std::filesystem;

std::ostream& operator<<(std::ostream& os, const TRun& r)
{
    return os << "status " << r.Status << "\n--- stdout\n" << r.Out << "--- stderr\n" << r.Err;
}

TRun RunProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder,
                const TRunOptions& options)
{
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe");
    // The child can report trouble only by its exit status: 126 for a folder it cannot enter, 125
    // for a right it cannot drop, 127 when exec fails.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // If the child kept in[1], it would hold its own input open and never read an end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        for (const auto& [name, value] : options.Env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        // Out of the bounding set, they are gone for the program that exec starts.
        if (options.WithoutFileRights)
            for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                if (prctl(PR_CAPBSET_DROP, right, 0, 0, 0) != 0)
                    _exit(125);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // _exit leaves out the exit handlers and buffered output that fork copied from the test
        // process.
        _exit(127);
    }
    // While the parent held a write end, read could not return 0 and the loop would last until the
    // deadline.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    const std::string& input = options.Input;
    if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "short write to the program's input";
    close(in[1]);

    std::thread watch;
    if (options.Watch)
        watch = std::thread(options.Watch, static_cast<int>(pid));
    TRun run;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(options.TimeoutMs);
    const auto interruptAt = start + std::chrono::milliseconds(options.InterruptAfterMs);
    bool interrupted = options.InterruptAfterMs < 0;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.Out, &run.Err};
    int open = 2;
    while (open > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "the program did not end within " << options.TimeoutMs << " ms";
            break;
        }
        if (!interrupted && now >= interruptAt) {
            kill(pid, options.InterruptSignal);
            interrupted = true;
            run.InterruptedAfterMs =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
        }
        const auto until = interrupted ? deadline : std::min(deadline, interruptAt);
        // The cast cuts fractions off, so 0.4 ms left would give 0 and a busy loop; one more makes
        // poll sleep.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        if (poll(fds, 2, static_cast<int>(left)) < 0)
            break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP)) == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[k].fd);
                // poll skips a negative descriptor, so the other slot keeps its index and its
                // sink.
                fds[k].fd = -1;
                --open;
            }
        }
    }
    run.ElapsedMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    for (const auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    // Joined before waitpid: until the child is reaped, its pid cannot pass to another process
    // that Watch would then reach.
    if (watch.joinable())
        watch.join();
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed at the deadline by SIGKILL, which is 9, gives 137.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::vector<std::string> OutputLines(const std::string& text)
{
    // "a\nb" and "a\nb\n" both give two lines, and an empty text gives none.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace vekftp::test
