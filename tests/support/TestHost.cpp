/*
 * Drives the engine through its public interface and keeps a log of what it reports.
 * TEngineLibrary loads the library and makes engines, TTestHost binds itself to an engine's
 * handlers, and TScriptedSession joins both to a scripted server. Handlers funnel into Record,
 * which appends to calls_ under lock_ and then runs Hook, while the test thread polls with the
 * Wait methods and reads copies. Clear the calls between operations, or WaitReport will accept an
 * earlier report.
 */
#include "support/TestHost.h"

#include <dlfcn.h>

#include <stdexcept>

#include "listing/IdFTPList.h"
#include "platform/text/WideText.h"

namespace vekftp::test {

namespace {

// Polls about once a millisecond and tests the predicate before the deadline, so a time-out of 0
// still checks once. The steady clock keeps changes of the system time from stretching or cutting
// the wait.
template<typename Predicate> bool WaitFor(Predicate done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Matches by prefix, so "Work" also covers WorkBegin and WorkEnd, and "Log" the three log
// handlers. A new handler whose name starts with either word would vanish from Events.
bool IsQuiet(const std::string& name)
{
    return name.rfind("Log", 0) == 0 || name.rfind("Work", 0) == 0;
}

} // namespace

// --- the library ---

TEngineLibrary::TEngineLibrary(const std::string& path, bool keepLoaded)
{
    // Kept by default: objects and workers of the library may outlive any one test.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (keepLoaded ? RTLD_NODELETE : 0));
    if (handle_ == nullptr)
        throw std::runtime_error("cannot load " + path + ": " + dlerror());
    getClassObject_ = reinterpret_cast<TDllGetClassObject>(dlsym(handle_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<TDllCanUnloadNow>(dlsym(handle_, "DllCanUnloadNow"));
    if (getClassObject_ == nullptr || canUnloadNow_ == nullptr)
        throw std::runtime_error(path + " lacks the class object entry points");
}

TEngineLibrary::~TEngineLibrary()
{
    Unload();
}

// Clearing handle_ makes a second call return false and keeps the destructor from closing twice.
// The entry pointers stay set, so CreateEngine and CanUnloadNow must not be called afterwards.
// With RTLD_NODELETE a successful close still leaves the library in memory.
bool TEngineLibrary::Unload()
{
    if (handle_ == nullptr)
        return false;
    const bool closed = dlclose(handle_) == 0;
    handle_ = nullptr;
    return closed;
}

IVekFTPBase* TEngineLibrary::CreateEngine() const
{
    IClassFactory* factory = nullptr;
    if (FAILED(getClassObject_(CLSID_VekFTPBase, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        throw std::runtime_error("no class factory");
    IVekFTPBase* engine = nullptr;
    const HRESULT hr = factory->CreateInstance(nullptr, IID_IVekFTPBase, reinterpret_cast<void**>(&engine));
    // The factory is released before the result is checked, so the throw below does not leak it;
    // the engine holds its own reference.
    factory->Release();
    if (FAILED(hr) || engine == nullptr)
        throw std::runtime_error("no engine object");
    return engine;
}

const TEngineLibrary& EngineLibrary(const std::string& path)
{
    // Built once, from the path of the first call; later calls get the same library whatever path
    // they pass. If loading throws, the next call tries again.
    static const TEngineLibrary library(path);
    return library;
}

bool TEngineLibrary::CanUnloadNow() const
{
    // Compares with S_OK because S_FALSE, the answer for "not yet", also counts as success under
    // SUCCEEDED.
    return canUnloadNow_() == S_OK;
}

bool TEngineLibrary::WaitCanUnload(int timeoutMs) const
{
    return WaitFor([this] { return CanUnloadNow(); }, timeoutMs);
}

// --- recorded calls ---

std::string TRecordedCall::Describe() const
{
    if (Name == "Succeeded" || Name == "Failed" || Name == "ResumeSupport" || Name == "DirListed")
        return Name + "(" + std::to_string(Number) + ")";
    // The flag, not the texts, decides the form, so an empty argument stays visible:
    // "NameChanged(,b)". A single empty text below gives the bare name instead.
    if (TwoTexts)
        return Name + "(" + Text1 + "," + Text2 + ")";
    if (!Text1.empty())
        return Name + "(" + Text1 + ")";
    return Name;
}

// --- the host ---

TTestHost::TTestHost(IVekFTPBase* engine) : engine_(engine)
{
    // The handlers are bound to this object's address and engine_ is a plain pointer without a
    // reference of its own. The host must therefore stay in place while the engine can call it,
    // and the engine must live as long as the host is used.
    engine_->SetOnFailed(MethodHandler<&TTestHost::OnFailed>(this));
    engine_->SetOnSucceeded(MethodHandler<&TTestHost::OnSucceeded>(this));
    engine_->SetOnBeforeConnect(MethodHandler<&TTestHost::OnBeforeConnect>(this));
    engine_->SetOnAfterConnect(MethodHandler<&TTestHost::OnAfterConnect>(this));
    engine_->SetOnBeforeDisconnect(MethodHandler<&TTestHost::OnBeforeDisconnect>(this));
    engine_->SetOnAfterDisconnect(MethodHandler<&TTestHost::OnAfterDisconnect>(this));
    engine_->SetOnCurrentDir(MethodHandler<&TTestHost::OnCurrentDir>(this));
    engine_->SetOnDirChanged(MethodHandler<&TTestHost::OnDirChanged>(this));
    engine_->SetOnDirMade(MethodHandler<&TTestHost::OnDirMade>(this));
    engine_->SetOnDirRemoved(MethodHandler<&TTestHost::OnDirRemoved>(this));
    engine_->SetOnFileDeleted(MethodHandler<&TTestHost::OnFileDeleted>(this));
    engine_->SetOnNameChanged(MethodHandler<&TTestHost::OnNameChanged>(this));
    engine_->SetOnBeforeDownload(MethodHandler<&TTestHost::OnBeforeDownload>(this));
    engine_->SetOnAfterDownload(MethodHandler<&TTestHost::OnAfterDownload>(this));
    engine_->SetOnBeforeUpload(MethodHandler<&TTestHost::OnBeforeUpload>(this));
    engine_->SetOnAfterUpload(MethodHandler<&TTestHost::OnAfterUpload>(this));
    engine_->SetOnBeforeCommand(MethodHandler<&TTestHost::OnBeforeCommand>(this));
    engine_->SetOnAfterCommand(MethodHandler<&TTestHost::OnAfterCommand>(this));
    engine_->SetOnDirListed(MethodHandler<&TTestHost::OnDirListed>(this));
    engine_->SetOnWork(MethodHandler<&TTestHost::OnWork>(this));
    engine_->SetOnWorkBegin(MethodHandler<&TTestHost::OnWorkBegin>(this));
    engine_->SetOnWorkEnd(MethodHandler<&TTestHost::OnWorkEnd>(this));
    engine_->SetOnResumeSupport(MethodHandler<&TTestHost::OnResumeSupport>(this));
    engine_->SetOnLogReceived(MethodHandler<&TTestHost::OnLogReceived>(this));
    engine_->SetOnLogSent(MethodHandler<&TTestHost::OnLogSent>(this));
    engine_->SetOnLogStatus(MethodHandler<&TTestHost::OnLogStatus>(this));
    engine_->SetOnBeforeSiteToSite(MethodHandler<&TTestHost::OnBeforeSiteToSite>(this));
    engine_->SetOnAfterSiteToSite(MethodHandler<&TTestHost::OnAfterSiteToSite>(this));
    engine_->SetOnBeforeSiteToSiteAlt(MethodHandler<&TTestHost::OnBeforeSiteToSiteAlt>(this));
    engine_->SetOnAfterSiteToSiteAlt(MethodHandler<&TTestHost::OnAfterSiteToSiteAlt>(this));
}

// Defined here because the header only forward-declares TIdFTPListItems, and destroying listings_
// needs the complete type.
TTestHost::~TTestHost() = default;

void TTestHost::Record(const char* name, std::int64_t number, std::string text1, std::string text2, std::int32_t mode,
                       bool twoTexts)
{
    TRecordedCall call;
    call.TwoTexts = twoTexts;
    call.Name = name;
    call.Number = number;
    call.Text1 = std::move(text1);
    call.Text2 = std::move(text2);
    call.Mode = mode;
    call.Thread = std::this_thread::get_id();
    // Asked inside the handler and before lock_ is taken, so the engine is not called with the
    // lock held.
    call.EngineIdle = engine_->IsIdle();
    {
        std::lock_guard guard(lock_);
        calls_.push_back(call);
    }
    // Runs without the lock, so a hook may call Calls, Clear or TakeListings. What it throws
    // passes through the handler into the engine, with the call already recorded.
    if (Hook)
        Hook(call);
}

std::vector<TRecordedCall> TTestHost::Calls() const
{
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<std::string> TTestHost::Events() const
{
    std::vector<std::string> events;
    // Calls returns a copy, so a worker may go on recording while this loop runs.
    for (const auto& call : Calls())
        if (!IsQuiet(call.Name))
            events.push_back(call.Describe());
    return events;
}

std::vector<TRecordedCall> TTestHost::CallsNamed(const std::string& name) const
{
    std::vector<TRecordedCall> named;
    for (const auto& call : Calls())
        if (call.Name == name)
            named.push_back(call);
    return named;
}

std::string TTestHost::LogText() const
{
    std::string text;
    for (const auto& call : Calls())
        if (call.Name == "LogSent" || call.Name == "LogReceived")
            text += call.Text2;
        else if (call.Name == "LogStatus")
            text += call.Text1 + "\n";
    return text;
}

void TTestHost::Clear()
{
    std::lock_guard guard(lock_);
    calls_.clear();
}

bool TTestHost::WaitIdle(int timeoutMs) const
{
    return WaitFor([this] { return engine_->IsIdle(); }, timeoutMs);
}

bool TTestHost::WaitReport(int timeoutMs) const
{
    return WaitFor(
        [this] {
            // A report alone is not enough, since it can be recorded while the engine is still
            // busy. Idle is tested first and without lock_; only then are the calls searched.
            if (!engine_->IsIdle())
                return false;
            std::lock_guard guard(lock_);
            for (const auto& call : calls_)
                if (call.Name == "Succeeded" || call.Name == "Failed")
                    return true;
            return false;
        },
        timeoutMs);
}

std::vector<std::unique_ptr<TIdFTPListItems>> TTestHost::TakeListings()
{
    std::lock_guard guard(lock_);
    // Moving leaves listings_ empty, so each listing is handed out once and then belongs to the
    // caller. Clear does not touch the listings.
    return std::move(listings_);
}

void TTestHost::Path(const char* name, BSTR path)
{
    Record(name, 0, WideToString(path));
}

void TTestHost::Pair(const char* name, BSTR path1, BSTR path2)
{
    // Sets twoTexts so that Describe prints both arguments even when one is empty.
    Record(name, 0, WideToString(path1), WideToString(path2), 0, true);
}

void TTestHost::OnFailed(std::int32_t code)
{
    Record("Failed", code);
}
void TTestHost::OnSucceeded(std::int32_t code)
{
    Record("Succeeded", code);
}
void TTestHost::OnBeforeConnect(void*)
{
    Record("BeforeConnect");
}
void TTestHost::OnAfterConnect(void*)
{
    Record("AfterConnect");
}
void TTestHost::OnBeforeDisconnect(void*)
{
    Record("BeforeDisconnect");
}
void TTestHost::OnAfterDisconnect(void*)
{
    Record("AfterDisconnect");
}
void TTestHost::OnCurrentDir(BSTR path)
{
    Path("CurrentDir", path);
}
void TTestHost::OnDirChanged(BSTR path)
{
    Path("DirChanged", path);
}
void TTestHost::OnDirMade(BSTR path)
{
    Path("DirMade", path);
}
void TTestHost::OnDirRemoved(BSTR path)
{
    Path("DirRemoved", path);
}
void TTestHost::OnFileDeleted(BSTR path)
{
    Path("FileDeleted", path);
}
void TTestHost::OnNameChanged(BSTR path1, BSTR path2)
{
    Pair("NameChanged", path1, path2);
}
void TTestHost::OnBeforeDownload(BSTR path1, BSTR path2)
{
    Pair("BeforeDownload", path1, path2);
}
void TTestHost::OnAfterDownload(BSTR path1, BSTR path2)
{
    Pair("AfterDownload", path1, path2);
}
void TTestHost::OnBeforeUpload(BSTR path1, BSTR path2)
{
    Pair("BeforeUpload", path1, path2);
}
void TTestHost::OnAfterUpload(BSTR path1, BSTR path2)
{
    Pair("AfterUpload", path1, path2);
}
void TTestHost::OnBeforeCommand(BSTR path)
{
    Path("BeforeCommand", path);
}
void TTestHost::OnAfterCommand(BSTR path)
{
    Path("AfterCommand", path);
}
void TTestHost::OnBeforeSiteToSite(BSTR path1, BSTR path2)
{
    Pair("BeforeSiteToSite", path1, path2);
}
void TTestHost::OnAfterSiteToSite(BSTR path1, BSTR path2)
{
    Pair("AfterSiteToSite", path1, path2);
}
void TTestHost::OnBeforeSiteToSiteAlt(BSTR path1, BSTR path2)
{
    Pair("BeforeSiteToSiteAlt", path1, path2);
}
void TTestHost::OnAfterSiteToSiteAlt(BSTR path1, BSTR path2)
{
    Pair("AfterSiteToSiteAlt", path1, path2);
}

// Takes ownership of the list at once. The inner block ends the lock before Record, which locks
// the same non-recursive mutex. A null list is kept as a null entry and recorded as
// "DirListed(0)".
void TTestHost::OnDirListed(TIdFTPListItems* items)
{
    {
        std::lock_guard guard(lock_);
        listings_.emplace_back(items);
    }
    Record("DirListed", static_cast<std::int64_t>(items ? items->Count() : 0));
}

void TTestHost::OnWork(void*, std::int32_t mode, std::int64_t count)
{
    Record("Work", count, {}, {}, mode);
}

void TTestHost::OnWorkBegin(void*, std::int32_t mode, std::int64_t countMax)
{
    Record("WorkBegin", countMax, {}, {}, mode);
}

void TTestHost::OnWorkEnd(void*, std::int32_t mode)
{
    Record("WorkEnd", 0, {}, {}, mode);
}
void TTestHost::OnResumeSupport(bool supported)
{
    // The Boolean becomes the number, so Describe gives "ResumeSupport(1)" or "ResumeSupport(0)".
    Record("ResumeSupport", supported);
}

void TTestHost::OnLogReceived(void*, const std::string& text, const std::string& data)
{
    Record("LogReceived", 0, text, data);
}

void TTestHost::OnLogSent(void*, const std::string& text, const std::string& data)
{
    Record("LogSent", 0, text, data);
}

void TTestHost::OnLogStatus(void*, const std::string& text)
{
    Record("LogStatus", 0, text);
}

// --- a session on a scripted server ---

TScriptedSession::TScriptedSession(const std::string& libraryPath)
    : engine(EngineLibrary(libraryPath).CreateEngine()), host(engine.get())
{
    engine->SetHost(W(server.Host()));
    engine->SetPort(server.Port());
    engine->SetUsername(W("user"));
    engine->SetPassword(W("secret"));
}

// Members are destroyed in reverse order, host before engine, so a running operation has to end
// here while its handlers still have a host to call. The test may have reset engine already, hence
// the check.
TScriptedSession::~TScriptedSession()
{
    if (engine)
        host.WaitIdle();
}

void TScriptedSession::ScriptLogin(const std::string& passReply)
{
    server.OnConnect().Reply("220 Ready");
    server.On("USER user").Reply("331 Password required");
    server.On("PASS secret").Reply(passReply);
    if (passReply.rfind("230", 0) == 0) {
        server.On("FEAT").Reply("500 Unknown");
        server.On("TYPE I").Reply("200 Type set");
    }
}

// The server is scripted before StartConnect, so the replies are ready when the engine connects.
// Success needs a report in time and an AfterConnect call, as WaitReport is also satisfied by
// "Failed". The calls are read before Clear, which keeps this report from ending the next
// WaitReport early.
bool TScriptedSession::Connect()
{
    ScriptLogin();
    engine->StartConnect();
    const bool done = host.WaitReport();
    const bool succeeded = done && !host.CallsNamed("AfterConnect").empty();
    host.Clear();
    return succeeded;
}

std::vector<std::string> TScriptedSession::CommandsAfterLogin() const
{
    auto lines = server.Received();
    // Drops USER, PASS, FEAT and TYPE I. Capping at the line count keeps the range valid when a
    // login broke off: six lines leave two, three leave none.
    lines.erase(lines.begin(), lines.begin() + std::min<std::ptrdiff_t>(4, std::ssize(lines)));
    return lines;
}

// --- wide strings ---

W::W(const std::string& text) : s_(StringToWide(text))
{
}
// The temporary lives to the end of the full statement, so the BSTR is valid during the call it is
// passed to; a pointer kept longer would dangle.
W::~W()
{
    SysFreeString(s_);
}

std::string Take(BSTR result)
{
    // The text is copied out first, because the BSTR is gone after the next line; the caller must
    // not use or free it again.
    std::string text = WideToString(result);
    SysFreeString(result);
    return text;
}

} // namespace vekftp::test
