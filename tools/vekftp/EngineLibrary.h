// Finding and loading the engine library the way a host does: dlopen, DllGetClassObject, the
// class factory, IVekFTPBase.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "vekftp/IVekFTPBase.h"

namespace vekftp::host {

class EEngineLoad : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file name the build and the install layout give the engine library.
inline constexpr const char* EngineLibraryName = "libvekftpengine.so";

class TEngineLibrary {
public:
    // Loads the first usable candidate: the explicit path when one is given, else the library
    // next to this executable, else the install layout's ../lib, else the path the registry holds
    // for the engine class. Raises EEngineLoad listing every candidate and why it failed.
    explicit TEngineLibrary(const std::string& explicitPath);
    // Unloads the library when it says it may be unloaded.
    ~TEngineLibrary();
    TEngineLibrary(const TEngineLibrary&) = delete;
    TEngineLibrary& operator=(const TEngineLibrary&) = delete;

    const std::string& Path() const { return path_; }

    // A new engine object through the class factory; the caller owns its one reference.
    IVekFTPBase* CreateEngine();

private:
    // The candidates in search order, each with a description for the failure message.
    struct TCandidate {
        std::string Path;
        std::string Origin;
    };
    static std::vector<TCandidate> Candidates(const std::string& explicitPath, std::vector<std::string>& notes);
    bool TryLoad(const TCandidate& candidate, std::string& why);

    void* handle_ = nullptr;
    TDllGetClassObject getClassObject_ = nullptr;
    TDllCanUnloadNow canUnloadNow_ = nullptr;
    std::string path_;
};

} // namespace vekftp::host
