// The in-process server's side of the object model: the one creation function the engine defines,
// reference counting, and the server's bookkeeping that decides whether the library may unload
// (no live object, no lock, no factory reference, no running worker).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "vekftp/ComTypes.h"

namespace vekftp {

// Defined by the engine: a new, initialized engine object holding one reference that the caller
// owns. Throws on failure. A null result means no engine is linked into the library.
IUnknown* CreateVekFTPBaseObject();

// Reference count of one object; starts at 1 for its creator.
class TComRefCount {
public:
    std::uint32_t AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count after the release; the object frees itself when it reaches 0.
    std::uint32_t Release() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    std::uint32_t Count() const { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> count_{1};
};

// A member of every served object: counts it as live from construction to destruction.
class TComObjectCount {
public:
    TComObjectCount();
    ~TComObjectCount();
    TComObjectCount(const TComObjectCount&) = delete;
    TComObjectCount& operator=(const TComObjectCount&) = delete;
};

class TComServer {
public:
    static std::size_t ObjectCount();
    static std::size_t LockCount();
    static std::size_t FactoryRefCount();

    static void Lock();
    static void Unlock();
    static void FactoryAddRef();
    static void FactoryRelease();

    // Starts a worker thread running body and keeps it until it has ended; body sets finished as
    // its very last step. Ended workers are joined here and in RunningWorkers, so no thread of the
    // library is still executing once the count says 0. Throws std::system_error when no thread
    // can be created.
    static void StartWorker(std::function<void()> body, std::shared_ptr<const std::atomic<bool>> finished);
    static std::size_t RunningWorkers();

    // S_OK when the library may unload, S_FALSE otherwise.
    static HRESULT CanUnloadNow();
};

} // namespace vekftp
