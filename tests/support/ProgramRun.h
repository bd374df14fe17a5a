// Running a program of the build as a user would: in a folder of its own, with input, environment
// and a time-out, its exit status and both outputs collected.
#pragma once

#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vekftp::test {

struct TRun {
    int Status = -1; // the exit status, or 128 + the signal that ended it
    std::string Out;
    std::string Err;
    // Milliseconds from its start until its outputs closed, and until the interrupt went out (-1: none).
    int ElapsedMs = 0;
    int InterruptedAfterMs = -1;
};

std::ostream& operator<<(std::ostream& os, const TRun& r);

struct TRunOptions {
    std::string Input;
    // Set in the child; an empty value unsets.
    std::vector<std::pair<std::string, std::string>> Env;
    // When not negative: InterruptSignal to the program this many milliseconds after its start.
    int InterruptAfterMs = -1;
    int InterruptSignal = SIGINT;
    int TimeoutMs = 60000;
    // Called with the program's process id on a thread of its own while the program runs.
    std::function<void(int pid)> Watch;
    // Run without the rights that let root pass over file permissions, so that a folder's mode
    // binds the program as it binds a user; the program's status is 125 where they cannot be
    // given up.
    bool WithoutFileRights = false;
};

// Runs program with args in folder; killed (and the test failed) when it outlives the time-out.
TRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& folder, const TRunOptions& options = {});

// A program's output cut into its lines, without their ends.
std::vector<std::string> OutputLines(const std::string& text);

} // namespace vekftp::test
