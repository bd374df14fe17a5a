// A host for engine tests: loads the engine library the way a host does (dlopen, the class
// factory, IVekFTPBase) and records every handler call with its thread and order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ScriptedFtpServer.h"
#include "vekftp/IVekFTPBase.h"

namespace vekftp {
class TIdFTPListItems;
}

namespace vekftp::test {

// The engine library, loaded once and kept loaded for the process (or, with keepLoaded false,
// until Unload).
class TEngineLibrary {
public:
    explicit TEngineLibrary(const std::string& path, bool keepLoaded = true);
    ~TEngineLibrary();
    TEngineLibrary(const TEngineLibrary&) = delete;
    TEngineLibrary& operator=(const TEngineLibrary&) = delete;

    // A new engine object through the class factory; the caller owns its one reference.
    IVekFTPBase* CreateEngine() const;
    bool CanUnloadNow() const;
    // Waits (bounded) until the library could unload: no object, no lock, no running worker.
    bool WaitCanUnload(int timeoutMs = 10000) const;
    // dlclose (only for a library loaded with keepLoaded false); True when it succeeded.
    bool Unload();

private:
    void* handle_ = nullptr;
    TDllGetClassObject getClassObject_ = nullptr;
    TDllCanUnloadNow canUnloadNow_ = nullptr;
};

struct TEngineRelease {
    void operator()(IVekFTPBase* engine) const
    {
        if (engine != nullptr)
            engine->Release();
    }
};
using TEnginePtr = std::unique_ptr<IVekFTPBase, TEngineRelease>;

// One handler call as the host saw it.
struct TRecordedCall {
    std::string Name; // the handler without its "On": "Succeeded", "BeforeConnect", "LogSent" ...
    std::string Text1; // first text argument (the time text for log calls)
    std::string Text2; // second text argument (the data for log calls)
    std::int64_t Number = 0; // code, work count or maximum, Boolean answer
    std::int32_t Mode = 0; // work mode
    std::thread::id Thread;
    bool EngineIdle = false; // IsIdle as answered inside the handler
    bool TwoTexts = false; // a handler with two text arguments

    // "Succeeded(110)", "DirChanged(/pub)", "BeforeDownload(a,b)", "AfterConnect".
    std::string Describe() const;
};

class TTestHost {
public:
    // Sets every handler of the engine to this host's recorders.
    explicit TTestHost(IVekFTPBase* engine);
    ~TTestHost();
    TTestHost(const TTestHost&) = delete;
    TTestHost& operator=(const TTestHost&) = delete;

    std::vector<TRecordedCall> Calls() const;
    // The calls as Describe texts, in order, without the log and work calls.
    std::vector<std::string> Events() const;
    // The calls of one name.
    std::vector<TRecordedCall> CallsNamed(const std::string& name) const;
    // All text that reached the log handlers, in order, each block as it came.
    std::string LogText() const;
    void Clear();

    // Waits (bounded) until the engine answers IsIdle. False on time-out.
    bool WaitIdle(int timeoutMs = 10000) const;
    // Waits (bounded) until a success or failure report has come and the engine is idle.
    bool WaitReport(int timeoutMs = 10000) const;

    // Runs inside every handler after it was recorded, on the handler's thread; it may throw to
    // test how the engine treats a failing host.
    std::function<void(const TRecordedCall&)> Hook;

    // The listings the engine handed over.
    std::vector<std::unique_ptr<TIdFTPListItems>> TakeListings();

private:
    void Record(const char* name, std::int64_t number = 0, std::string text1 = {}, std::string text2 = {},
                std::int32_t mode = 0, bool twoTexts = false);

    void OnFailed(std::int32_t code);
    void OnSucceeded(std::int32_t code);
    void OnBeforeConnect(void*);
    void OnAfterConnect(void*);
    void OnBeforeDisconnect(void*);
    void OnAfterDisconnect(void*);
    void OnCurrentDir(BSTR path);
    void OnDirChanged(BSTR path);
    void OnDirMade(BSTR path);
    void OnDirRemoved(BSTR path);
    void OnFileDeleted(BSTR path);
    void OnNameChanged(BSTR path1, BSTR path2);
    void OnBeforeDownload(BSTR path1, BSTR path2);
    void OnAfterDownload(BSTR path1, BSTR path2);
    void OnBeforeUpload(BSTR path1, BSTR path2);
    void OnAfterUpload(BSTR path1, BSTR path2);
    void OnBeforeCommand(BSTR path);
    void OnAfterCommand(BSTR path);
    void OnDirListed(TIdFTPListItems* items);
    void OnWork(void* sender, std::int32_t mode, std::int64_t count);
    void OnWorkBegin(void* sender, std::int32_t mode, std::int64_t countMax);
    void OnWorkEnd(void* sender, std::int32_t mode);
    void OnResumeSupport(bool supported);
    void OnLogReceived(void* sender, const std::string& text, const std::string& data);
    void OnLogSent(void* sender, const std::string& text, const std::string& data);
    void OnLogStatus(void* sender, const std::string& text);
    void OnBeforeSiteToSite(BSTR path1, BSTR path2);
    void OnAfterSiteToSite(BSTR path1, BSTR path2);
    void OnBeforeSiteToSiteAlt(BSTR path1, BSTR path2);
    void OnAfterSiteToSiteAlt(BSTR path1, BSTR path2);

    void Path(const char* name, BSTR path);
    void Pair(const char* name, BSTR path1, BSTR path2);

    IVekFTPBase* engine_;
    mutable std::mutex lock_;
    std::vector<TRecordedCall> calls_;
    std::vector<std::unique_ptr<TIdFTPListItems>> listings_;
};

// A BSTR for a call's argument, freed at the end of the statement: engine->SetHost(W("host")).
class W {
public:
    explicit W(const std::string& text);
    ~W();
    W(const W&) = delete;
    W& operator=(const W&) = delete;
    operator BSTR() const { return s_; }

private:
    BSTR s_;
};

// The text of a BSTR result, which is freed.
std::string Take(BSTR result);

// The library at path, loaded on first use and kept for the process.
const TEngineLibrary& EngineLibrary(const std::string& path);

// One engine of the library at libraryPath, pointed at its own scripted server as "user" with
// the password "secret", and a host recording its calls.
class TScriptedSession {
public:
    explicit TScriptedSession(const std::string& libraryPath);
    // Waits (bounded) for a running operation before the engine is released.
    ~TScriptedSession();
    TScriptedSession(const TScriptedSession&) = delete;
    TScriptedSession& operator=(const TScriptedSession&) = delete;

    // The greeting and the direct login; with a 230 answer also FEAT (refused) and TYPE I.
    void ScriptLogin(const std::string& passReply = "230 Logged in");
    // Scripts the login, connects and forgets the calls; false unless it succeeded.
    bool Connect();
    // What the server received after the four login commands.
    std::vector<std::string> CommandsAfterLogin() const;

    ScriptedFtpServer server;
    TEnginePtr engine;
    TTestHost host;
};

} // namespace vekftp::test
