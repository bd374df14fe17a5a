#include "engine/MoxThread.h"

#include <system_error>

#include "platform/com/ComServer.h"
#include "platform/rtl/SysUtils.h"

namespace vekftp {

TMoxHideThread::TMoxHideThread(TRunMethod method, IUnknown* keepAlive)
    : FRunMethod(method), keepAlive_(keepAlive), finished_(std::make_shared<std::atomic<bool>>(false))
{
}

std::shared_ptr<TMoxHideThread> TMoxHideThread::Create(TRunMethod method, IUnknown* keepAlive)
{
    std::shared_ptr<TMoxHideThread> worker(new TMoxHideThread(method, keepAlive));
    if (keepAlive != nullptr)
        keepAlive->AddRef();
    try {
        // The thread holds its own share of the worker; it frees it when the routine is done.
        TComServer::StartWorker([worker] { worker->Run(); }, worker->finished_);
    } catch (...) {
        if (keepAlive != nullptr)
            keepAlive->Release();
        worker->finished_->store(true, std::memory_order_release);
        try {
            throw;
        } catch (const std::system_error& e) {
            throw Exception(std::string("Thread creation error: ") + e.what());
        }
    }
    return worker;
}

void TMoxHideThread::Run()
{
    try {
        FRunMethod(nullptr);
    } catch (...) {
        // Engine routines report their own failures; nothing may escape a thread.
    }
    if (keepAlive_ != nullptr) {
        try {
            keepAlive_->Release();
        } catch (...) {
            // The thread is ending: nobody is left to hear of a failed release.
        }
        keepAlive_ = nullptr;
    }
    finished_->store(true, std::memory_order_release);
}

} // namespace vekftp
