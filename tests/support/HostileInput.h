// Hostile input for robustness tests: deterministic mutations of real protocol text, a check
// that a routine fails only with the system's own exceptions, and a watchdog against hangs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vekftp::test {

// Mutations of a text, drawn from a fixed-seed generator so every run feeds the same inputs.
class HostileMutator {
public:
    explicit HostileMutator(std::uint32_t seed) : rng_(seed) {}

    // A copy of text with one to three mutations: flipped or replaced bytes, inserted blanks,
    // TABs, CR, LF, NUL or 0xFF, removed, duplicated or swapped fields, very long fields, digit
    // runs replaced by huge or negative numbers, truncation, separator runs, separator-only text.
    std::string Mutate(const std::string& text);
    // A value below bound (bound > 0).
    std::uint32_t Below(std::uint32_t bound) { return std::uint32_t(rng_() % bound); }

    // Every proper prefix of text, the empty one included.
    static std::vector<std::string> Truncations(const std::string& text);
    // Texts no sound parser should trip over: empty, separators only, control bytes, very long.
    static std::vector<std::string> EdgeTexts();

private:
    std::string MutateOnce(const std::string& text);

    std::mt19937 rng_;
};

// How much hostile input a run makes: 1 by default (a few seconds under the sanitizers); the
// environment variable VEKFTP_HOSTILE_SCALE asks for a deeper run.
int HostileScale();
// The generator seed of a test: its fixed value, changed by VEKFTP_HOSTILE_SEED when set so a
// deeper hunt can try other inputs; the default run always feeds the same ones.
std::uint32_t HostileSeed(std::uint32_t fixed);

// The text with control and non-ASCII bytes as \xNN escapes, cut to a readable length.
std::string Printable(const std::string& text, std::size_t limit = 300);

// Runs routines on hostile input and keeps what went wrong: any exception outside the system's
// own hierarchy (vekftp::Exception), once per routine and exception type, with the first input.
class HostileFindings {
public:
    // Runs step; label names the routine, input is what it was fed.
    void Run(const std::string& label, const std::string& input, const std::function<void()>& step);
    bool Empty() const { return findings_.empty(); }
    // One line per finding: routine, exception type and message, count, the first input.
    std::string Report() const;
    std::size_t Runs() const { return runs_; }

private:
    struct Finding {
        std::string message;
        std::string input;
        std::size_t count = 0;
    };
    std::map<std::string, Finding> findings_;
    std::size_t runs_ = 0;
};

// Aborts the process, printing the input being worked on, when one step takes longer than the
// limit: a parser that loops forever on hostile input shows as a failure with its input, not a hang.
class HangWatch {
public:
    explicit HangWatch(int limitMs = 20000);
    ~HangWatch();
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

    // The step about to run; restarts the clock.
    void Enter(const std::string& label, const std::string& input);

private:
    void Watch();

    int limitMs_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::string label_;
    std::string input_;
    std::chrono::steady_clock::time_point entered_;
    std::thread thread_;
};

} // namespace vekftp::test
