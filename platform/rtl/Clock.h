// The one source of "now" and of the local time-zone offset. Everything that reads the clock or the
// zone goes through CurrentClock(), so tests can pin both with a TClockOverride.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/rtl/SysUtils.h"

namespace vekftp {

class TClock {
public:
    // The local date and time now.
    virtual TDateTime LocalNow() const = 0;
    // UTC minus local time in minutes for the period in effect now (standard or daylight),
    // positive west of Greenwich. False with the system's error text when it cannot be read.
    virtual bool TryBiasMinutes(std::int32_t& bias, std::string& error) const = 0;

protected:
    ~TClock() = default;
};

// The operating system's clock and time-zone information.
const TClock& SystemClock();
// The innermost live override, else the system clock.
const TClock& CurrentClock();

// Pins the clock for its lifetime (tests). An empty bias makes the zone unreadable. Overrides
// nest; each restores the one before it.
class TClockOverride final : public TClock {
public:
    TClockOverride(TDateTime localNow, std::optional<std::int32_t> biasMinutes);
    ~TClockOverride();
    TClockOverride(const TClockOverride&) = delete;
    TClockOverride& operator=(const TClockOverride&) = delete;

    TDateTime LocalNow() const override { return localNow_; }
    bool TryBiasMinutes(std::int32_t& bias, std::string& error) const override;

private:
    TDateTime localNow_;
    std::optional<std::int32_t> bias_;
    const TClock* previous_;
};

} // namespace vekftp
