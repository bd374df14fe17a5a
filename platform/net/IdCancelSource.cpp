#include "platform/net/IdCancelSource.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/net/IdException.h"

namespace vekftp {

TIdCancelSource::TIdCancelSource()
{
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        RaiseSocketError(errno);
}

TIdCancelSource::~TIdCancelSource()
{
    ::close(wakeFd_);
}

void TIdCancelSource::Cancel()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (cancelled_.load(std::memory_order_relaxed))
        return;
    graceEnd_ = Clock::now() + std::chrono::milliseconds(IdCancelGraceMs);
    cancelled_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void TIdCancelSource::Reset()
{
    std::lock_guard<std::mutex> lock(lock_);
    cancelled_.store(false, std::memory_order_release);
    // One read empties an eventfd's counter, however many writes it holds.
    std::uint64_t drained;
    [[maybe_unused]] auto taken = ::read(wakeFd_, &drained, sizeof drained);
}

TIdCancelSource::Clock::time_point TIdCancelSource::GraceEnd() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return graceEnd_;
}

} // namespace vekftp
