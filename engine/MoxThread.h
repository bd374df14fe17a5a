// The engine's worker: one thread that runs one engine routine and then ends by itself.
//
// The worker keeps the engine object alive (a reference taken before the thread starts, released
// when the routine has returned), so an object released while busy finishes its operation safely,
// and the library reports that it cannot unload while any worker runs. The thread object is shared
// between the thread and whoever started it, so asking a worker that has already ended is safe.
#pragma once

#include <atomic>
#include <memory>

#include "vekftp/ComTypes.h"
#include "vekftp/Handlers.h"

namespace vekftp {

class TMoxHideThread {
public:
    // (Sender): the engine routine and the engine object it runs on; Sender is always null.
    using TRunMethod = THandler<void*>;

    // Starts a thread running method; keepAlive (may be null) is held until the routine returned.
    // Throws vekftp::Exception when no thread can be created; nothing is then held.
    static std::shared_ptr<TMoxHideThread> Create(TRunMethod method, IUnknown* keepAlive);

    TMoxHideThread(const TMoxHideThread&) = delete;
    TMoxHideThread& operator=(const TMoxHideThread&) = delete;
    ~TMoxHideThread() = default;

    // True until the routine has returned and the held reference was released.
    bool Running() const { return !finished_->load(std::memory_order_acquire); }

    // A request only: no engine routine looks at it.
    void RequestStop() { stopRequested_.store(true, std::memory_order_relaxed); }
    bool StopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }

private:
    TMoxHideThread(TRunMethod method, IUnknown* keepAlive);
    void Run();

    TRunMethod FRunMethod;
    IUnknown* keepAlive_;
    std::atomic<bool> stopRequested_{false};
    std::shared_ptr<std::atomic<bool>> finished_;
};

} // namespace vekftp
