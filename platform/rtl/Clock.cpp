#include "platform/rtl/Clock.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/rtl/DateUtils.h"

namespace vekftp {

namespace {

class TSystemClock final : public TClock {
public:
    TDateTime LocalNow() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        if (!localtime_r(&ts.tv_sec, &local))
            return UnixSecondsToDateTime(ts.tv_sec);
        TDateTime d = 0, t = 0;
        TryMakeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, d);
        TryMakeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                    int(ts.tv_nsec / 1000000), t);
        return d + t;
    }

    bool TryBiasMinutes(std::int32_t& bias, std::string& error) const override
    {
        const std::time_t now = std::time(nullptr);
        tm local{};
        errno = 0;
        if (!localtime_r(&now, &local)) {
            error = std::strerror(errno ? errno : EINVAL);
            return false;
        }
        bias = std::int32_t(-local.tm_gmtoff / 60);
        return true;
    }
};

const TSystemClock systemClock;
std::atomic<const TClock*> overrideClock{nullptr};

} // namespace

const TClock& SystemClock()
{
    return systemClock;
}

const TClock& CurrentClock()
{
    const TClock* c = overrideClock.load(std::memory_order_acquire);
    return c ? *c : systemClock;
}

TClockOverride::TClockOverride(TDateTime localNow, std::optional<std::int32_t> biasMinutes)
    : localNow_(localNow), bias_(biasMinutes), previous_(overrideClock.exchange(this, std::memory_order_acq_rel))
{
}

TClockOverride::~TClockOverride()
{
    overrideClock.store(previous_, std::memory_order_release);
}

bool TClockOverride::TryBiasMinutes(std::int32_t& bias, std::string& error) const
{
    if (!bias_) {
        error = "The time-zone information is not available.";
        return false;
    }
    bias = *bias_;
    return true;
}

} // namespace vekftp
