// The library as a host meets it: loaded with dlopen, entered through its four exports, objects
// made by the class factory and called through the interfaces by slot.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/text/WideText.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"
#include "vekftp/IFtpFormInt.h"
#include "vekftp/IVekFTPBase.h"
#include "vekftp/Registry.h"

using namespace vekftp;
namespace fs = std::filesystem;

namespace {

// Drives the built library through the pointers that Engine() resolves by name, the way a foreign
// host would. The EngineAbi fixture brackets the tests with a wait until the library reports
// itself unloadable, so a leaked reference, lock or worker fails the test that left it behind.
// Factory() hands out the class object, and NewEngine() uses it to create an engine. Both return a
// pointer carrying one reference, which the caller must release. The registration tests redirect
// the registry root through the environment, which the test process and the loaded library share,
// and Environment puts the old values back.
struct Library {
    void* handle = nullptr;
    TDllGetClassObject getClassObject = nullptr;
    TDllCanUnloadNow canUnloadNow = nullptr;
    TDllRegisterServer registerServer = nullptr;
    TDllUnregisterServer unregisterServer = nullptr;
    std::string error;
};

// Loaded once and never unloaded: objects of one test must not outlive the code of the next.
const Library& Engine()
{
    // The static is filled on the first call, and a failed load is remembered too: later calls get
    // the same null handle and error text and do not try again.
    static const Library lib = [] {
        Library l;
        // RTLD_NOW resolves the library's function references during the load, so an unresolved
        // one shows up here with a message and not in the middle of a later test. RTLD_LOCAL keeps
        // its symbols out of the lookup of libraries loaded afterwards.
        l.handle = ::dlopen(VEKFTP_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr) {
            // Copied into the string at once, because a later dl call may overwrite or clear the
            // message.
            l.error = ::dlerror();
            return l;
        }
        // A name that is not exported gives a null pointer here without an error. SetUp checks the
        // four pointers before a test body uses them.
        l.getClassObject = reinterpret_cast<TDllGetClassObject>(::dlsym(l.handle, "DllGetClassObject"));
        l.canUnloadNow = reinterpret_cast<TDllCanUnloadNow>(::dlsym(l.handle, "DllCanUnloadNow"));
        l.registerServer = reinterpret_cast<TDllRegisterServer>(::dlsym(l.handle, "DllRegisterServer"));
        l.unregisterServer = reinterpret_cast<TDllUnregisterServer>(::dlsym(l.handle, "DllUnregisterServer"));
        return l;
    }();
    return lib;
}

// Waits (bounded) until the library says it may unload.
bool WaitForUnloadable(int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The library is asked before the clock is looked at, so even a timeout of zero gets one real
    // answer. Polling is needed because a worker thread may drop the last reference some time
    // after the test's own Release.
    while (Engine().canUnloadNow() != S_OK) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class EngineAbi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Engine().handle, nullptr) << Engine().error;
        ASSERT_NE(Engine().getClassObject, nullptr);
        ASSERT_NE(Engine().canUnloadNow, nullptr);
        ASSERT_NE(Engine().registerServer, nullptr);
        ASSERT_NE(Engine().unregisterServer, nullptr);
        // Comes after the pointer checks because it calls through canUnloadNow. A server still in
        // use here would falsify the tests that expect S_OK or S_FALSE at an exact point.
        ASSERT_TRUE(WaitForUnloadable()) << "an earlier test left the server in use";
    }
    // Runs after a failed assertion or a skip in the test body as well, so an early return that
    // forgets a reference is reported too.
    void TearDown() override { EXPECT_TRUE(WaitForUnloadable()) << "the test left the server in use"; }

    static IClassFactory* Factory()
    {
        void* p = nullptr;
        EXPECT_EQ(Engine().getClassObject(CLSID_VekFTPBase, IID_IClassFactory, &p), S_OK);
        return static_cast<IClassFactory*>(p);
    }

    // A new engine object, or null when the library carries no engine yet.
    static IVekFTPBase* NewEngine()
    {
        IClassFactory* factory = Factory();
        if (factory == nullptr)
            return nullptr;
        void* p = nullptr;
        const HRESULT hr = factory->CreateInstance(nullptr, IID_IVekFTPBase, &p);
        // The factory reference is given back before the result is looked at, so no return path
        // below leaks it. From here on the engine object alone keeps the library in use.
        factory->Release();
        // This one code means "skip". Another failure is recorded by the check below, so the test
        // counts as failed even if a null result then leads into the skip.
        if (hr == E_NOTIMPL)
            return nullptr;
        EXPECT_EQ(hr, S_OK);
        return static_cast<IVekFTPBase*>(p);
    }
};

// Has to be a macro: it declares the variable in the test's own scope, and GTEST_SKIP returns from
// the function it is written in, which from a helper would not end the test. It expands to two
// statements, so it cannot be the body of an if without braces.
#define NEW_ENGINE_OR_SKIP(name)                                                                                       \
    IVekFTPBase* name = NewEngine();                                                                                   \
    if (name == nullptr)                                                                                               \
        GTEST_SKIP() << "the library does not create engine objects yet";

TEST_F(EngineAbi, ExportsOnlyTheFourEntryPoints)
{
    // These are mangled C++ names of internal functions. The parameter types are part of such a
    // name, so a renamed function or a changed signature must be followed here; otherwise the
    // lookup finds nothing whatever the export settings are.
    for (const char* hidden : {"_ZN6vekftp22CreateVekFTPBaseObjectEv", "_ZN6vekftp10TComServer12CanUnloadNowEv",
                               "_ZN6vekftp14TMoxHideThread6CreateENS_8THandlerIJPvEEEPNS_8IUnknownE"}) {
        SCOPED_TRACE(hidden);
        EXPECT_EQ(::dlsym(Engine().handle, hidden), nullptr);
    }
}

TEST_F(EngineAbi, ClassObjectRequests)
{
    const CLSID unknownClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    const struct {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {"unknown class", &unknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"engine interface from the class object", &CLSID_VekFTPBase, &IID_IVekFTPBase, E_NOINTERFACE},
        {"interface id as class id", &IID_IVekFTPBase, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"class factory", &CLSID_VekFTPBase, &IID_IClassFactory, S_OK},
        {"unknown", &CLSID_VekFTPBase, &IID_IUnknown, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a non-null dummy, so a null after a refused request proves that the callee
        // cleared the output itself. The later tests use the same trick.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(Engine().getClassObject(*c.clsid, *c.iid, &p), c.expected);
        if (c.expected == S_OK) {
            ASSERT_NE(p, nullptr);
            // A successful answer carries a reference even when only the code was of interest.
            // Without this call TearDown would wait out its ten seconds and fail.
            static_cast<IUnknown*>(p)->Release();
        } else {
            EXPECT_EQ(p, nullptr);
        }
    }
    // Both ids are valid here, so the null output pointer is the one possible reason for the
    // refusal.
    EXPECT_EQ(Engine().getClassObject(CLSID_VekFTPBase, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(EngineAbi, FactoryIdentityAndAggregation)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    void* unknown = nullptr;
    void* again = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_IUnknown, &unknown), S_OK);
    ASSERT_EQ(static_cast<IUnknown*>(unknown)->QueryInterface(IID_IClassFactory, &again), S_OK);
    // COM identity: asking for IUnknown and from there back for the factory must end at the same
    // address. The three pointers now stand for three references, which the end of the test
    // releases one by one.
    EXPECT_EQ(unknown, static_cast<void*>(factory));
    EXPECT_EQ(again, static_cast<void*>(factory));
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->QueryInterface(IID_IFtpFormInt, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    // Aggregation is refused before anything is made.
    void* p = reinterpret_cast<void*>(1);
    // The ids are good and the outer object is real, so the refusal can come only from the
    // non-null first argument.
    EXPECT_EQ(factory->CreateInstance(static_cast<IUnknown*>(unknown), IID_IVekFTPBase, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVekFTPBase, nullptr), E_POINTER);

    static_cast<IUnknown*>(again)->Release();
    static_cast<IUnknown*>(unknown)->Release();
    factory->Release();
}

TEST_F(EngineAbi, FactoryReferencesAndLocksKeepTheLibrary)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(Engine().canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(true), S_OK);
    // Drops the last object reference while the server lock is still set, which separates the two
    // reasons for staying loaded.
    factory->Release();
    EXPECT_EQ(Engine().canUnloadNow(), S_FALSE); // the lock alone holds it

    // A class object can still be requested while only the lock is held. The unlock that follows
    // takes the lock count to zero and leaves this new reference as the sole holder.
    factory = Factory();
    EXPECT_EQ(factory->LockServer(false), S_OK);
    EXPECT_EQ(Engine().canUnloadNow(), S_FALSE); // the reference still holds it
    // An unbalanced unlock must not wrap the count.
    EXPECT_EQ(factory->LockServer(false), S_OK);
    factory->Release();
    // Two unlocks have now answered one lock. Had the count gone from zero to minus one or wrapped
    // to a huge number, the library would still report itself in use here.
    EXPECT_EQ(Engine().canUnloadNow(), S_OK);
}

TEST_F(EngineAbi, EngineObjectIdentityAndLifetime)
{
    NEW_ENGINE_OR_SKIP(engine);
    EXPECT_EQ(Engine().canUnloadNow(), S_FALSE); // a live object, no factory reference

    void* u1 = nullptr;
    void* u2 = nullptr;
    void* e2 = nullptr;
    ASSERT_EQ(engine->QueryInterface(IID_IUnknown, &u1), S_OK);
    ASSERT_EQ(engine->QueryInterface(IID_IVekFTPBase, &e2), S_OK);
    ASSERT_EQ(static_cast<IVekFTPBase*>(e2)->QueryInterface(IID_IUnknown, &u2), S_OK);
    // The two IUnknown pointers were asked for through different interface pointers. Hosts compare
    // them to tell whether two interfaces belong to one object, so they must match.
    EXPECT_EQ(u1, u2);
    EXPECT_EQ(e2, static_cast<void*>(engine));
    for (const IID* iid : {&IID_IFtpFormInt, &IID_IClassFactory}) {
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(engine->QueryInterface(*iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    static_cast<IUnknown*>(u1)->Release();
    static_cast<IUnknown*>(u2)->Release();
    static_cast<IUnknown*>(e2)->Release();
    // The three queried references are gone and the one from the creation is left, so the object
    // must still be alive.
    EXPECT_EQ(Engine().canUnloadNow(), S_FALSE);
    engine->Release();
    // Asked directly and not waited for: with no worker started, the last Release must have
    // destroyed the object by the time it returns.
    EXPECT_EQ(Engine().canUnloadNow(), S_OK);

    // Every creation makes a new object.
    IVekFTPBase* a = NewEngine();
    IVekFTPBase* b = NewEngine();
    // Both objects are alive during the comparison, so equal addresses could not come from reused
    // memory.
    EXPECT_NE(a, b);
    a->Release();
    b->Release();
}

// A host callback object that counts its references.
class CountingFormInt final : public IFtpFormInt {
public:
    // Starts at one for the test's own hold on the object, so an engine that keeps it brings the
    // count to two.
    std::atomic<std::uint32_t> refs{1};
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IFtpFormInt) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs; }
    // Counts down without deleting, because the instances are local variables of a test.
    std::uint32_t Release() override { return --refs; }
    // The remaining methods exist to make the class concrete. Their slot order is fixed by the
    // interface declaration and not by the order here.
    void CountItem(bool) override {}
    void ShowCounters(BSTR, std::int32_t) override {}
    void ShowStatus(BSTR, BSTR) override {}
    void NotifyTreeDelete(BSTR, BSTR) override {}
    void FillCache(BSTR, TCatchItems*&) override {}
    void AddFoundItem(BSTR, BSTR, BSTR, BSTR, BSTR, std::int64_t, bool, std::int32_t) override {}
    void Reserved1() override {}
    void NotifyRemoteChange(BSTR, BSTR) override {}
    bool IsDirCached(BSTR, std::int32_t) override { return false; }
    void Reserved2() override {}
    void Reserved3() override {}
    BSTR GetRootPath() override { return nullptr; }
    BSTR GetCurrentRemoteDir() override { return nullptr; }
    TCollection* GetTransferItems() override { return nullptr; }
    void Reserved4() override {}
    void ShowTransferFile(BSTR, BSTR) override {}
    std::int32_t GetFileTransferType(BSTR) override { return 0; }
    void SetTransferring(bool) override {}
};

TEST_F(EngineAbi, CallbackInterfaceIsHeldByOneCountedReference)
{
    NEW_ENGINE_OR_SKIP(engine);
    CountingFormInt first, second;
    engine->SetFormInt(&first);
    EXPECT_EQ(first.refs, 2u);
    // Replacing the callback must take a reference on the new object and give back the one on the
    // old: first goes from 2 to 1, second from 1 to 2.
    engine->SetFormInt(&second);
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 2u);
    // Destroying the engine must return its last callback reference. The engine goes before the
    // two local objects leave scope, so it never holds a dead pointer.
    engine->Release();
    EXPECT_EQ(second.refs, 1u);
}

TEST_F(EngineAbi, FailuresReachTheHostAsTheSystemsExceptions)
{
    NEW_ENGINE_OR_SKIP(engine);
    // Not connected: the query cannot be sent.
    EXPECT_THROW(TBStr::Adopt(engine->ReadCurrentDir()), Exception);
    // The exception does not consume the reference, so the test still has to give it back.
    engine->Release();
}

// Handlers the worker calls after the test has let go of the object; they live for the process.
struct BlockingHost {
    // Guards failures, which the worker thread appends to and the test thread reads.
    std::mutex lock;
    // A promise can be set once; a second connect with the same host object would make set_value
    // throw inside the handler.
    std::promise<void> entered;
    std::shared_future<void> release;
    std::vector<std::int32_t> failures;

    static void BeforeConnect(void* self, void*)
    {
        auto* h = static_cast<BlockingHost*>(self);
        h->entered.set_value();
        // Holds the worker inside the handler until the test sets its promise. The limit keeps the
        // worker from blocking for good.
        h->release.wait_for(std::chrono::seconds(10));
    }
    static void Failed(void* self, std::int32_t code)
    {
        auto* h = static_cast<BlockingHost*>(self);
        std::lock_guard g(h->lock);
        h->failures.push_back(code);
    }
};

TEST_F(EngineAbi, ARunningWorkerKeepsItsObjectAndTheLibrary)
{
    NEW_ENGINE_OR_SKIP(engine);
    static BlockingHost host;
    std::promise<void> go;
    // Must be assigned before StartConnect, because the worker reads this future without taking
    // the lock.
    host.release = go.get_future().share();

    TBStr loopback("127.0.0.1");
    engine->SetHost(loopback.Get());
    engine->SetPort(1); // refused at once
    engine->SetOnBeforeConnect(TNotifyEvent{&BlockingHost::BeforeConnect, &host});
    engine->SetOnFailed(TFtpCodeEvent{&BlockingHost::Failed, &host});
    engine->StartConnect();
    // Waits until the worker is really inside the handler. Without this the Release below could
    // run before the worker had begun its work.
    ASSERT_EQ(host.entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    engine->Release(); // released while busy: the worker still holds it
    // No race: the worker stays in BeforeConnect until go is set, so it must still hold the object
    // at this point.
    EXPECT_EQ(Engine().canUnloadNow(), S_FALSE);
    go.set_value();
    ASSERT_TRUE(WaitForUnloadable());
    std::lock_guard g(host.lock);
    // Once the library is unloadable the worker has finished, so the list is complete: the refused
    // connection was reported exactly once, as rcConnect.
    EXPECT_EQ(host.failures, std::vector<std::int32_t>{rcConnect});
}

TEST_F(EngineAbi, CallsBySlotReachTheFirstAndLastMethods)
{
    NEW_ENGINE_OR_SKIP(engine);
    test::ScriptedFtpServer server;
    server.OnConnect().Reply("220 ready");
    server.On("REST 1").Reply("350 Restarting at 1.");
    server.On("REST 0").Reply("350 Restarting at 0.");
    server.On("QUIT").Reply("221 Bye.");

    TBStr host(server.Host());
    engine->SetHost(host.Get());
    engine->SetPort(server.Port());
    engine->StartConnect(); // the login is refused, the connection stays open
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!engine->IsIdle() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The calls below run on this thread and talk over the same connection, so the worker must be
    // done with it first.
    ASSERT_TRUE(engine->IsIdle());

    // Slot 0 to 2 are the counted methods; the interface's own methods follow.
    void** vtable = *reinterpret_cast<void***>(engine);
    using FirstFn = bool (*)(IVekFTPBase*);
    using LastFn = void (*)(IVekFTPBase*);
    auto first = reinterpret_cast<FirstFn>(vtable[3]);
    // The count covers the interface's own methods without the three inherited ones: with a count
    // of 10 the last slot would be 3 + 10 - 1 = 12. Adding a method without raising the count
    // makes this reach the wrong slot.
    auto last = reinterpret_cast<LastFn>(vtable[3 + IVekFTPBaseMethodCount - 1]);

    EXPECT_TRUE(first(engine)); // IsResumeSupported: REST 1, then REST 0
    last(engine); // DisconnectNow: QUIT
    EXPECT_TRUE(server.WaitForScriptEnd());
    const auto got = server.Received();
    const auto at = std::find(got.begin(), got.end(), "REST 1");
    ASSERT_NE(at, got.end());
    // Makes sure that at + 1 and at + 2 exist before they are read. With five received lines and
    // REST 1 at index 2 the distance is 5 - 2 = 3, which is just enough.
    ASSERT_GE(got.end() - at, 3);
    EXPECT_EQ(*(at + 1), "REST 0");
    EXPECT_EQ(*(at + 2), "QUIT");
    engine->Release();
}

// ---- registration ------------------------------------------------------------------------

class Environment {
public:
    void Set(const char* name, const char* value)
    {
        // Must come before the change, or the value saved would be the test's own.
        Remember(name);
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // The destructor does the restoring, so it also happens when a failed ASSERT leaves the test
    // early.
    ~Environment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    void Remember(const char* name)
    {
        // The first saved value wins. Setting the same name twice must still lead back to the
        // value from before the test.
        for (const auto& s : saved_)
            if (s.first == name)
                return;
        // Copied into a string below, because a later setenv may invalidate the pointer that
        // getenv returns.
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    // An empty optional means the variable was not set, which is kept apart from one set to an
    // empty text.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(EngineAbi, RegistryRootFromTheEnvironment)
{
    // The rows give the order of preference: the explicit root as it stands, then the XDG folder,
    // then .config under the home folder. An empty VEKFTP_REGISTRY counts as unset, a relative XDG
    // path is passed over, and with nothing set the root is empty.
    const struct {
        const char* registry;
        const char* xdg;
        const char* home;
        const char* root;
    } cases[] = {
        {"/r/reg", "/x", "/h", "/r/reg"},
        {nullptr, "/x", "/h", "/x/vekftp/registry"},
        {"", "/x", "/h", "/x/vekftp/registry"},
        {nullptr, "relative", "/h", "/h/.config/vekftp/registry"},
        {nullptr, nullptr, "/h", "/h/.config/vekftp/registry"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        // Declared inside the loop so that the variables are restored before the next row sets its
        // own.
        Environment env;
        env.Set("VEKFTP_REGISTRY", c.registry);
        env.Set("XDG_CONFIG_HOME", c.xdg);
        env.Set("HOME", c.home);
        EXPECT_EQ(TRegistry::RootPath().string(), c.root);
    }
}

TEST_F(EngineAbi, RegisterAndUnregisterRoundTrip)
{
    test::TempFolder dir;
    Environment env;
    env.Set("VEKFTP_REGISTRY", dir.Path().c_str());
    ASSERT_EQ(Engine().registerServer(), S_OK);

    // Opened on the folder by path, so the checks read the files without going through the
    // environment variable that steered the library.
    const TRegistry reg(dir.Path());
    const std::string clsid = GUIDToString(CLSID_VekFTPBase);
    const std::string classKey = "CLSID\\" + clsid;
    const std::string progID = "libvekftpengine.VekFTPBase";
    // An empty name means the default value of the key. The module path is expected in canonical
    // form, absolute and with links resolved.
    const struct {
        std::string key, name, value;
    } values[] = {
        {classKey, "", ""},
        {classKey + "\\InprocServer32", "", fs::canonical(VEKFTP_ENGINE_LIBRARY).string()},
        {classKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {classKey + "\\ProgID", "", progID},
        {progID, "", ""},
        {progID + "\\Clsid", "", clsid},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.key + " " + v.name);
        // Comparing optionals keeps "missing" apart from "empty": the two rows with an empty text
        // still require that the value exists.
        EXPECT_EQ(reg.ReadValue(v.key, v.name), std::optional<std::string>(v.value));
    }
    // Pins the layout on disk: backslashes in a key become nested folders, and a named value is a
    // file inside the folder of its key.
    EXPECT_TRUE(fs::is_regular_file(dir.Path().string() + "/CLSID/" + clsid + "/InprocServer32/ThreadingModel"));

    // Registering again is harmless; unregistering removes every key and may be repeated.
    EXPECT_EQ(Engine().registerServer(), S_OK);
    EXPECT_EQ(Engine().unregisterServer(), S_OK);
    for (const auto& v : values) {
        SCOPED_TRACE(v.key);
        EXPECT_FALSE(reg.KeyExists(v.key));
    }
    EXPECT_EQ(Engine().unregisterServer(), S_OK);
}

TEST_F(EngineAbi, RegisteringIntoAnUnwritableRootFails)
{
    test::TempFolder dir;
    // A regular file stands where a parent folder is needed, so creating anything below it fails
    // even for a root user, whom permissions would not stop.
    const std::string blocker = dir.Path().string() + "/file";
    test::WriteFile(blocker, "x");
    Environment env;
    env.Set("VEKFTP_REGISTRY", (blocker + "/registry").c_str());
    EXPECT_EQ(Engine().registerServer(), SELFREG_E_CLASS);
    EXPECT_EQ(Engine().unregisterServer(), S_OK); // failures ignored
}

} // namespace
