/*
 * Finds and loads the engine's shared library and makes engine objects from it. The constructor
 * tries the candidate paths in order and keeps the first that loads, collecting a reason for each
 * failure; if none loads, those reasons form the exception's message. TryLoad sets the handle and
 * entry points only on success, so CreateEngine can call them without checking. The destructor
 * unloads the library only if the library itself agrees.
 */
#include "EngineLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>

#include "vekftp/Registry.h"

namespace vekftp::host {

namespace {

// An empty path means the link could not be read; Candidates then leaves out both locations that
// depend on it.
std::filesystem::path ExecutableFolder()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path();
}

std::string ResultText(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

} // namespace

// An explicit path is the sole candidate, so a wrong one is reported instead of another library
// being loaded quietly.
std::vector<TEngineLibrary::TCandidate> TEngineLibrary::Candidates(const std::string& explicitPath,
                                                                   std::vector<std::string>& notes)
{
    if (!explicitPath.empty())
        return {{explicitPath, "--library"}};
    std::vector<TCandidate> list;
    const auto folder = ExecutableFolder();
    if (!folder.empty()) {
        list.push_back({(folder / EngineLibraryName).string(), "next to the program"});
        // For a program in /opt/app/bin this gives /opt/app/lib.
        list.push_back({(folder.parent_path() / "lib" / EngineLibraryName).string(), "install layout"});
    }
    const TRegistry registry;
    const std::string key = "CLSID\\" + GUIDToString(CLSID_VekFTPBase) + "\\InprocServer32";
    if (const auto server = registry.ReadValue(key, ""); server && !server->empty())
        list.push_back({*server, "registry"});
    else
        notes.push_back("registry (" + (registry.Root().empty() ? std::string("no root") : registry.Root().string()) +
                        "): the engine class is not registered");
    return list;
}

bool TEngineLibrary::TryLoad(const TCandidate& candidate, std::string& why)
{
    std::error_code ec;
    if (!std::filesystem::exists(candidate.Path, ec)) {
        why = "no such file";
        return false;
    }
    // RTLD_NOW makes unresolved functions fail here rather than at a later call, and RTLD_LOCAL
    // keeps the library's symbols from resolving references in libraries loaded afterwards.
    void* handle = dlopen(candidate.Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message once read, so it is called once and the result kept.
        const char* error = dlerror();
        why = error != nullptr ? error : "cannot be loaded";
        return false;
    }
    auto getClassObject = reinterpret_cast<TDllGetClassObject>(dlsym(handle, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<TDllCanUnloadNow>(dlsym(handle, "DllCanUnloadNow"));
    // The handle is closed before giving up, and no member has been set yet, so the next candidate
    // starts afresh.
    if (getClassObject == nullptr || canUnloadNow == nullptr) {
        dlclose(handle);
        why = "not an engine library (no DllGetClassObject/DllCanUnloadNow)";
        return false;
    }
    handle_ = handle;
    getClassObject_ = getClassObject;
    canUnloadNow_ = canUnloadNow;
    path_ = candidate.Path;
    return true;
}

TEngineLibrary::TEngineLibrary(const std::string& explicitPath)
{
    std::vector<std::string> notes;
    for (const auto& candidate : Candidates(explicitPath, notes)) {
        std::string why;
        if (TryLoad(candidate, why))
            return;
        notes.push_back(candidate.Origin + " (" + candidate.Path + "): " + why);
    }
    std::string message = "cannot load the engine library; tried:";
    for (const auto& note : notes)
        message += "\n  " + note;
    throw EEngineLoad(message);
}

TEngineLibrary::~TEngineLibrary()
{
    // Closing the library while its objects are alive would remove the code they run, so it stays
    // loaded unless DllCanUnloadNow answers S_OK.
    if (handle_ != nullptr && canUnloadNow_() == S_OK)
        dlclose(handle_);
}

IVekFTPBase* TEngineLibrary::CreateEngine()
{
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject_(CLSID_VekFTPBase, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || factory == nullptr)
        throw EEngineLoad(path_ + ": no class factory for the engine class (" + ResultText(hr) + ")");
    IVekFTPBase* engine = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IVekFTPBase, reinterpret_cast<void**>(&engine));
    // The factory is needed for this one call only and is released before the check, so the throw
    // below does not leak it.
    factory->Release();
    if (FAILED(hr) || engine == nullptr)
        throw EEngineLoad(path_ + ": the class factory made no engine object (" + ResultText(hr) + ")");
    // The caller takes over the reference from CreateInstance and has to release it before this
    // library object is destroyed if the library is to be unloaded.
    return engine;
}

} // namespace vekftp::host
