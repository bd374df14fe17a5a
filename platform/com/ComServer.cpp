#include "platform/com/ComServer.h"

#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace vekftp {

// Until the engine object is linked in, the factory has nothing to make.
// TEMPORARY: the engine's strong definition in engine/VekFtpBse.cpp replaces this one.
__attribute__((weak)) IUnknown* CreateVekFTPBaseObject()
{
    return nullptr;
}

namespace {

std::atomic<std::size_t> liveObjects{0};
std::atomic<std::size_t> serverLocks{0};
std::atomic<std::size_t> factoryRefs{0};

struct WorkerEntry {
    std::thread thread;
    std::shared_ptr<const std::atomic<bool>> finished;
};

struct WorkerList {
    std::mutex lock;
    std::list<WorkerEntry> entries;
};

// Made on first use; freed by the closer below, at unload or exit, once no thread is listed.
WorkerList& Workers()
{
    static WorkerList* list = new WorkerList;
    return *list;
}

// Joins the workers that have ended; the caller holds the list's lock.
std::size_t ReapWorkers(WorkerList& list)
{
    const auto self = std::this_thread::get_id();
    std::size_t running = 0;
    for (auto it = list.entries.begin(); it != list.entries.end();) {
        if (it->finished->load(std::memory_order_acquire) && it->thread.get_id() != self) {
            if (it->thread.joinable())
                it->thread.join();
            it = list.entries.erase(it);
        } else {
            ++running;
            ++it;
        }
    }
    return running;
}

// At unload or exit: join the workers that have ended and let the rest go, so that no thread
// object outlives the library still joinable (a joinable one would end the process), then free
// the list: an unloaded library leaves nothing behind.
struct WorkerListCloser {
    ~WorkerListCloser()
    {
        auto& list = Workers();
        {
            std::lock_guard guard(list.lock);
            ReapWorkers(list);
            for (auto& entry : list.entries)
                if (entry.thread.joinable())
                    entry.thread.detach();
            list.entries.clear();
        }
        delete &list;
    }
} workerListCloser;

} // namespace

TComObjectCount::TComObjectCount()
{
    liveObjects.fetch_add(1, std::memory_order_acq_rel);
}

TComObjectCount::~TComObjectCount()
{
    liveObjects.fetch_sub(1, std::memory_order_acq_rel);
}

std::size_t TComServer::ObjectCount()
{
    return liveObjects.load(std::memory_order_acquire);
}
std::size_t TComServer::LockCount()
{
    return serverLocks.load(std::memory_order_acquire);
}
std::size_t TComServer::FactoryRefCount()
{
    return factoryRefs.load(std::memory_order_acquire);
}

void TComServer::Lock()
{
    serverLocks.fetch_add(1, std::memory_order_acq_rel);
}

void TComServer::Unlock()
{
    // An unbalanced unlock must not wrap the count and pin the library forever.
    std::size_t n = serverLocks.load(std::memory_order_acquire);
    while (n > 0 && !serverLocks.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
    }
}

void TComServer::FactoryAddRef()
{
    factoryRefs.fetch_add(1, std::memory_order_acq_rel);
}

void TComServer::FactoryRelease()
{
    std::size_t n = factoryRefs.load(std::memory_order_acquire);
    while (n > 0 && !factoryRefs.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
    }
}

void TComServer::StartWorker(std::function<void()> body, std::shared_ptr<const std::atomic<bool>> finished)
{
    auto& list = Workers();
    std::lock_guard guard(list.lock);
    ReapWorkers(list);
    // Started under the lock, so no count can miss a worker between its start and its listing.
    list.entries.push_back({std::thread(), std::move(finished)});
    try {
        list.entries.back().thread = std::thread(std::move(body));
    } catch (...) {
        list.entries.pop_back();
        throw;
    }
}

std::size_t TComServer::RunningWorkers()
{
    auto& list = Workers();
    std::lock_guard guard(list.lock);
    return ReapWorkers(list);
}

HRESULT TComServer::CanUnloadNow()
{
    const bool idle = ObjectCount() == 0 && LockCount() == 0 && FactoryRefCount() == 0 && RunningWorkers() == 0;
    return idle ? S_OK : S_FALSE;
}

} // namespace vekftp
