#include "platform/rtl/Clock.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/rtl/DateUtils.h"

namespace vekftp {

namespace {

// An offset in seconds remembered for the last second it was read for: a listing pass asks for
// the date or the zone on every line, and the zone rules are slow to consult. Packed into one
// word, so threads never see a second with another second's offset: bits 63-20 the second,
// 19-1 the offset plus 2^18, bit 0 set when filled.
class TSecondCache {
public:
    bool Find(std::int64_t second, std::int64_t& offset) const
    {
        const std::uint64_t packed = packed_.load(std::memory_order_relaxed);
        if (!(packed & 1) || std::int64_t(packed >> (OffsetBits + 1)) != second)
            return false;
        offset = std::int64_t((packed >> 1) & ((std::uint64_t(1) << OffsetBits) - 1)) - OffsetBias;
        return true;
    }

    // Seconds or offsets that do not fit are not remembered.
    void Store(std::int64_t second, std::int64_t offset) const
    {
        if (second >= 0 && (std::uint64_t(second) >> (63 - OffsetBits)) == 0 && offset > -OffsetBias &&
            offset < OffsetBias)
            packed_.store(std::uint64_t(second) << (OffsetBits + 1) | std::uint64_t(offset + OffsetBias) << 1 | 1,
                          std::memory_order_relaxed);
    }

private:
    static constexpr int OffsetBits = 19;
    static constexpr std::int64_t OffsetBias = std::int64_t(1) << (OffsetBits - 1);
    mutable std::atomic<std::uint64_t> packed_{0};
};

class TSystemClock final : public TClock {
public:
    TDateTime LocalNow() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::int64_t offset = 0;
        if (!wallOffset_.Find(ts.tv_sec, offset) && !ReadWallOffset(ts.tv_sec, offset))
            return UnixSecondsToDateTime(ts.tv_sec);
        // Whole local days and the milliseconds into the day, as date and time encoding make them.
        const std::int64_t local = std::int64_t(ts.tv_sec) + offset;
        const std::int64_t days = local >= 0 ? local / SecsPerDay : -((-local + SecsPerDay - 1) / SecsPerDay);
        const std::int64_t ms = (local - days * SecsPerDay) * 1000 + ts.tv_nsec / 1000000;
        return (double(days) + UnixDateDelta) + double(ms) / double(MSecsPerDay);
    }

    bool TryBiasMinutes(std::int32_t& bias, std::string& error) const override
    {
        const std::time_t now = std::time(nullptr);
        std::int64_t gmtOffset = 0;
        if (!zoneOffset_.Find(now, gmtOffset)) {
            tm local{};
            errno = 0;
            if (!localtime_r(&now, &local)) {
                error = std::strerror(errno ? errno : EINVAL);
                return false;
            }
            gmtOffset = local.tm_gmtoff;
            zoneOffset_.Store(now, gmtOffset);
        }
        bias = std::int32_t(-gmtOffset / 60);
        return true;
    }

private:
    // Local wall-clock seconds minus Unix seconds, from the broken-down local time, so that
    // whatever the zone rules fold in is kept. A leap second is not remembered: its clamped
    // second holds for it alone.
    bool ReadWallOffset(std::int64_t second, std::int64_t& offset) const
    {
        const std::time_t t = std::time_t(second);
        tm local{};
        TDateTime date = 0;
        if (!localtime_r(&t, &local) || !TryMakeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date))
            return false;
        const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
        const std::int64_t wall =
            (std::int64_t(date - UnixDateDelta)) * SecsPerDay + local.tm_hour * 3600 + local.tm_min * 60 + sec;
        offset = wall - second;
        if (local.tm_sec <= 59)
            wallOffset_.Store(second, offset);
        return true;
    }

    TSecondCache wallOffset_;
    TSecondCache zoneOffset_;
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
