// The thread-safe Boolean of the platform: one flag that one thread sets while another reads it.
#pragma once

#include <atomic>

namespace vekftp {

class TIdThreadSafeBoolean {
public:
    explicit TIdThreadSafeBoolean(bool value = false) : value_(value) {}
    TIdThreadSafeBoolean(const TIdThreadSafeBoolean&) = delete;
    TIdThreadSafeBoolean& operator=(const TIdThreadSafeBoolean&) = delete;

    bool Value() const { return value_.load(std::memory_order_acquire); }
    void SetValue(bool value) { value_.store(value, std::memory_order_release); }
    // Sets the new value and returns the old one in one step.
    bool Exchange(bool value) { return value_.exchange(value, std::memory_order_acq_rel); }

private:
    std::atomic<bool> value_;
};

} // namespace vekftp
