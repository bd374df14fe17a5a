// A cancel request shared by the sockets of one client (its control connection, its data
// connections, their listeners and SOCKS negotiations). Any thread may raise it; it wakes every
// wait on those sockets at once. From then on no wait lasts past a short grace, which lets what the
// peer already owes (the final reply of a cut transfer) keep the control connection in step; a
// wait that reaches the end of the grace closes its socket and raises EIdCancelled.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

namespace vekftp {

// Long enough for a reply in flight, short enough that a cancel ends any stage at once to a user.
constexpr int IdCancelGraceMs = 1000;

class TIdCancelSource {
public:
    using Clock = std::chrono::steady_clock;

    TIdCancelSource();
    TIdCancelSource(const TIdCancelSource&) = delete;
    TIdCancelSource& operator=(const TIdCancelSource&) = delete;
    ~TIdCancelSource();

    // Thread-safe; a second request keeps the first one's grace.
    void Cancel();
    // Thread-safe: no request stands any more.
    void Reset();
    bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // When the grace of the standing request ends.
    Clock::time_point GraceEnd() const;
    // Readable while a request stands: a wait that polls it wakes when one is made.
    int WakeHandle() const { return wakeFd_; }

private:
    mutable std::mutex lock_;
    std::atomic<bool> cancelled_{false};
    Clock::time_point graceEnd_{};
    int wakeFd_ = -1;
};

} // namespace vekftp
