// The library's four entry points and the class factory of the engine class.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "platform/com/ComServer.h"
#include "vekftp/Registry.h"

// C linkage keeps the plain function names a loader looks up, and default visibility exports them
// even when the library is built with hidden symbols.
#define VEKFTP_EXPORT extern "C" __attribute__((visibility("default")))

namespace vekftp {
namespace {

// One factory serves every request; each CreateInstance makes a new object.
class TComClassFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (ppvObject == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppvObject = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }

    // The count lives in TComServer and not in the object: the factory is a static object, so a
    // count of zero must not delete it.
    std::uint32_t AddRef() override
    {
        TComServer::FactoryAddRef();
        return static_cast<std::uint32_t>(TComServer::FactoryRefCount());
    }

    std::uint32_t Release() override
    {
        TComServer::FactoryRelease();
        return static_cast<std::uint32_t>(TComServer::FactoryRefCount());
    }

    // Gives the caller a new engine object through the interface asked for. The output pointer is
    // cleared before anything can fail, so every error after the null check leaves it null.
    // Aggregation is refused.
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override
    {
        if (ppvObject == nullptr)
            return E_POINTER;
        *ppvObject = nullptr;
        if (pUnkOuter != nullptr)
            return CLASS_E_NOAGGREGATION;
        IUnknown* object = nullptr;
        // No C++ exception may cross the COM boundary, so each one is turned into a result code
        // here.
        try {
            object = CreateVekFTPBaseObject();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
        if (object == nullptr)
            return E_NOTIMPL;
        const HRESULT hr = object->QueryInterface(riid, ppvObject);
        // Drops the reference held since creation. After a successful QueryInterface the caller's
        // own reference keeps the object alive; after a failed one nothing else holds it, and it
        // goes away here.
        object->Release();
        return hr;
    }

    HRESULT LockServer(bool fLock) override
    {
        if (fLock)
            TComServer::Lock();
        else
            TComServer::Unlock();
        return S_OK;
    }
};

TComClassFactory classFactory;

// The real path of this library, found from the address of one of its own functions.
std::string LibraryPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    // The loader may report a relative path or a symbolic link. Resolving it gives a path that
    // does not depend on the current directory of the process that later reads the registration.
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr)
        return {};
    return resolved;
}

struct TRegistrationKeys {
    std::string classKey; // CLSID\{...}
    std::string serverKey; // CLSID\{...}\InprocServer32
    std::string classProgIDKey;
    std::string progID; // <library base name>.VekFTPBase
    std::string progIDClsidKey;
};

// Builds the key names for both registering and unregistering, so the two must keep using this one
// function to touch the same keys.
TRegistrationKeys RegistrationKeys(const std::string& libraryPath)
{
    TRegistrationKeys k;
    k.classKey = "CLSID\\" + GUIDToString(CLSID_VekFTPBase);
    k.serverKey = k.classKey + "\\InprocServer32";
    k.classProgIDKey = k.classKey + "\\ProgID";
    // Only the last extension is removed: "/opt/libx.so" gives the stem "libx", but
    // "/opt/libx.so.1" gives "libx.so". Renaming the library file therefore changes the ProgID,
    // and a registration has to be removed under the file name it was made with.
    k.progID = std::filesystem::path(libraryPath).stem().string() + "." + VekFTPBaseClassName;
    k.progIDClsidKey = k.progID + "\\Clsid";
    return k;
}

} // namespace
} // namespace vekftp

using namespace vekftp;

VEKFTP_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (!(rclsid == CLSID_VekFTPBase))
        return CLASS_E_CLASSNOTAVAILABLE;
    // QueryInterface also counts the reference handed out, which the caller has to release.
    return classFactory.QueryInterface(riid, ppv);
}

VEKFTP_EXPORT HRESULT DllCanUnloadNow()
{
    return TComServer::CanUnloadNow();
}

VEKFTP_EXPORT HRESULT DllRegisterServer()
{
    const std::string path = LibraryPath();
    if (path.empty())
        return SELFREG_E_CLASS;
    const TRegistry registry;
    const auto k = RegistrationKeys(path);
    const std::string clsid = GUIDToString(CLSID_VekFTPBase);
    // The writes run from left to right and stop at the first that fails. Values already written
    // stay in the registry, and the caller gets SELFREG_E_CLASS.
    const bool ok = registry.WriteValue(k.classKey, "", "") && registry.WriteValue(k.serverKey, "", path) &&
                    registry.WriteValue(k.serverKey, "ThreadingModel", "Apartment") &&
                    registry.WriteValue(k.progID, "", "") && registry.WriteValue(k.progIDClsidKey, "", clsid) &&
                    registry.WriteValue(k.classProgIDKey, "", k.progID);
    return ok ? S_OK : SELFREG_E_CLASS;
}

VEKFTP_EXPORT HRESULT DllUnregisterServer()
{
    const std::string path = LibraryPath();
    const TRegistry registry;
    const auto k = RegistrationKeys(path);
    // Subkeys first; failures are ignored.
    registry.DeleteKey(k.progIDClsidKey);
    // The ProgID key goes after its Clsid subkey, and the class key comes last, after both of its
    // subkeys.
    registry.DeleteKey(k.progID);
    registry.DeleteKey(k.classProgIDKey);
    registry.DeleteKey(k.serverKey);
    registry.DeleteKey(k.classKey);
    return S_OK;
}
