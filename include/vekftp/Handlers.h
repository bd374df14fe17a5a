// Event handler references as the engine's interface passes them: two words, the code address and
// then the object the code is called on, passed by value. A reference whose code is null is unset
// and calling it does nothing; the object half is passed along without being examined.
#pragma once

#include <cstdint>
#include <string>

#include "vekftp/ObjectTypes.h"
#include "vekftp/WideString.h"

namespace vekftp {

template<typename... Args> struct THandler {
    void (*code)(void* self, Args... args) = nullptr;
    void* self = nullptr;

    bool Assigned() const { return code != nullptr; }

    // Calls the handler when it is set; an unset one is skipped in silence.
    void operator()(Args... args) const
    {
        if (code != nullptr)
            code(self, args...);
    }
};

static_assert(sizeof(THandler<std::int32_t>) == 2 * sizeof(void*), "a handler reference is two words");

// A handler reference that calls a member function on an object:
//   engine->SetOnSucceeded(MethodHandler<&Host::Succeeded>(&host));
template<auto Method> struct MethodHandlerOf;

template<typename T, typename... Args, void (T::*Method)(Args...)> struct MethodHandlerOf<Method> {
    static THandler<Args...> Make(T* object)
    {
        return {[](void* self, Args... args) { (static_cast<T*>(self)->*Method)(args...); }, object};
    }
};

template<auto Method, typename T> auto MethodHandler(T* object)
{
    return MethodHandlerOf<Method>::Make(object);
}

// Work modes of the progress events.
inline constexpr std::int32_t WorkModeRead = 0;
inline constexpr std::int32_t WorkModeWrite = 1;

// (Sender): connect and disconnect events; the engine always passes null.
using TNotifyEvent = THandler<void*>;
// (Code): the success and failure reports, with the operation's result code.
using TFtpCodeEvent = THandler<std::int32_t>;
// (Path): folder, file and command events. The string belongs to the engine.
using TFtpPathEvent = THandler<BSTR>;
// (Path1, Path2): rename, download, upload and server-to-server events.
using TFtpPathPairEvent = THandler<BSTR, BSTR>;
// (Items): the parsed listing; the host takes ownership and frees it with delete.
using TFtpDirListedEvent = THandler<TIdFTPListItems*>;
// (Supported): the answer of the resume test.
using TFtpResumeSupportEvent = THandler<bool>;
// (ASender, AWorkMode, AWorkCount): progress; the count is the running total of the transfer.
// Counts are 64-bit so that files beyond 2 GiB report correctly.
using TWorkEvent = THandler<void*, std::int32_t, std::int64_t>;
// (ASender, AWorkMode, AWorkCountMax): start of a transfer; 0 when the total is unknown.
using TWorkBeginEvent = THandler<void*, std::int32_t, std::int64_t>;
// (ASender, AWorkMode): end of a transfer.
using TWorkEndEvent = THandler<void*, std::int32_t>;
// (ASender, AText, AData): one logged block; AText is the local date and time, AData the raw
// single-byte block. Both belong to the caller and are valid during the call only.
using TLogItemDataEvent = THandler<void*, const std::string&, const std::string&>;
// (ASender, AText): a connected or disconnected status text.
using TLogItemStatusEvent = THandler<void*, const std::string&>;

} // namespace vekftp
