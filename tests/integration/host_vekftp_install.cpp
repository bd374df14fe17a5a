// Installing as a host's author does: cmake --install into a fresh prefix, vekftp run from
// PREFIX/bin with no registry entry, and a small host of its own built against the prefix with
// pkg-config and with find_package, then run against pyftpdlib.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/ServerLaunchers.h"
#include "support/TestFiles.h"

using namespace vekftp::test;
namespace fs = std::filesystem;

namespace {

// A host that knows nothing of the source tree: the installed headers and the library's entry
// points only. Downloads one file: host port user password remote local.
const char* const SmallHost = R"(
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "vekftp/IVekFTPBase.h"

extern "C" vekftp::HRESULT DllGetClassObject(vekftp::REFCLSID rclsid, vekftp::REFIID riid, void** ppv);

namespace {

struct Host {
    int succeeded = 0;
    int failed = 0;
    void Succeeded(std::int32_t) { ++succeeded; }
    void Failed(std::int32_t code) { failed = code; }
};

vekftp::BSTR Text(const std::string& s)
{
    std::u16string wide(s.begin(), s.end());
    return vekftp::SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
}

bool Await(vekftp::IVekFTPBase& engine, Host& host)
{
    while (!engine.IsIdle())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return host.failed == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7)
        return 2;
    vekftp::IClassFactory* factory = nullptr;
    if (DllGetClassObject(vekftp::CLSID_VekFTPBase, vekftp::IID_IClassFactory, reinterpret_cast<void**>(&factory)) != 0)
        return 3;
    vekftp::IVekFTPBase* engine = nullptr;
    factory->CreateInstance(nullptr, vekftp::IID_IVekFTPBase, reinterpret_cast<void**>(&engine));
    factory->Release();
    Host host;
    engine->SetOnSucceeded(vekftp::MethodHandler<&Host::Succeeded>(&host));
    engine->SetOnFailed(vekftp::MethodHandler<&Host::Failed>(&host));
    vekftp::BSTR texts[] = {Text(argv[1]), Text(argv[3]), Text(argv[4]), Text(argv[5]), Text(argv[6])};
    engine->SetHost(texts[0]);
    engine->SetPort(std::stoi(argv[2]));
    engine->SetUsername(texts[1]);
    engine->SetPassword(texts[2]);
    engine->StartConnect();
    bool ok = Await(*engine, host);
    if (ok) {
        engine->StartDownload(texts[3], texts[4], true);
        ok = Await(*engine, host);
        engine->StartDisconnect();
        Await(*engine, host);
    }
    std::printf("%s %d\n", ok ? "downloaded" : "failed", host.failed);
    engine->SetOnSucceeded({});
    engine->SetOnFailed({});
    engine->Release();
    for (vekftp::BSTR text : texts)
        vekftp::SysFreeString(text);
    return ok ? 0 : 1;
}
)";

const char* const SmallHostProject = R"(
cmake_minimum_required(VERSION 3.25)
project(smallhost LANGUAGES CXX)
find_package(vekftp 1 REQUIRED)
add_executable(smallhost main.cpp)
target_link_libraries(smallhost PRIVATE vekftp::vekftpengine)
)";

TRun Shell(const std::string& command, const fs::path& folder)
{
    return RunProgram("/bin/sh", {"-c", command}, folder);
}

TEST(HostInstall, APrefixServesVekftpAndHostsBuiltWithPkgConfigOrCMake)
{
    TempFolder prefix, work;
    TRun r =
        RunProgram(VEKFTP_CMAKE, {"--install", VEKFTP_BINARY_DIR, "--prefix", prefix.Path().string()}, work.Path());
    ASSERT_EQ(r.Status, 0) << r;
    for (const char* file :
         {"bin/vekftp", "bin/ftplist", "lib/libvekftpengine.so", "include/vekftp/IVekFTPBase.h",
          "include/vekftp/IFtpFormInt.h", "lib/pkgconfig/vekftp.pc", "lib/cmake/vekftp/vekftpConfig.cmake"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;

    PyFtpdServer::Options options;
    options.users = {{"tester", "s3cret"}};
    PyFtpdServer server(options);
    const std::string bytes = Pattern(90000);
    WriteFile(fs::path(server.Root()) / "file.bin", bytes);
    const std::string port = std::to_string(server.Port());

    // No registry entry: an empty registry folder.
    TempFolder registry;
    TRunOptions run;
    run.Env = {{"VEKFTP_REGISTRY", registry.Path().string()}};
    r = RunProgram(prefix / "bin" / "vekftp", {"ftp://tester:s3cret@127.0.0.1:" + port, "get", "file.bin"}, work.Path(),
                   run);
    ASSERT_EQ(r.Status, 0) << r;
    EXPECT_EQ(ReadFile(work / "file.bin"), bytes);

    WriteFile(work / "main.cpp", SmallHost);
    WriteFile(work / "CMakeLists.txt", SmallHostProject);
    const std::string flags = VEKFTP_HOST_FLAGS;
    const std::string cxx = VEKFTP_CXX;
    struct TBuild {
        const char* What;
        std::string Command;
        fs::path Program;
    };
    const std::vector<TBuild> builds = {
        {"pkg-config",
         "PKG_CONFIG_PATH='" + (prefix / "lib" / "pkgconfig").string() + "' && export PKG_CONFIG_PATH && '" + cxx +
             "' -std=c++20 " + flags + " $(pkg-config --cflags vekftp) main.cpp -o pc-host $(pkg-config --libs vekftp)",
         work / "pc-host"},
        {"find_package",
         "'" + std::string(VEKFTP_CMAKE) + "' -S . -B cm -DCMAKE_PREFIX_PATH='" + prefix.Path().string() +
             "' -DCMAKE_CXX_COMPILER='" + cxx + "' -DCMAKE_CXX_FLAGS='" + flags + "' -DCMAKE_EXE_LINKER_FLAGS='" +
             flags + "' > cm.log && '" + std::string(VEKFTP_CMAKE) + "' --build cm >> cm.log",
         work / "cm" / "smallhost"},
    };
    for (const TBuild& b : builds) {
        SCOPED_TRACE(b.What);
        r = Shell(b.Command, work.Path());
        ASSERT_EQ(r.Status, 0) << r << ReadFile(work / "cm.log");
        fs::remove(work / "copy.bin");
        r = RunProgram(b.Program, {"127.0.0.1", port, "tester", "s3cret", "file.bin", (work / "copy.bin").string()},
                       work.Path());
        ASSERT_EQ(r.Status, 0) << r;
        EXPECT_EQ(r.Out, "downloaded 0\n");
        EXPECT_EQ(ReadFile(work / "copy.bin"), bytes);
    }
}

} // namespace
