// The small COM-style object model the engine library and its hosts share: identifiers, status
// codes, the counted base interface, the class factory and the library's four entry points.
//
// Only the first three methods of the engine's interfaces are of this model; all further methods
// are plain virtual calls made by slot position, so a host must be built with the same compiler
// family and this same header set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace vekftp {

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

inline bool operator==(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
inline std::string GUIDToString(const GUID& g)
{
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;
using REFCLSID = const GUID&;
using REFIID = const GUID&;

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

inline constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

// The counted base of every interface. No virtual destructor: the slot order is the contract,
// and an object is freed only by its own Release.
class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    // pUnkOuter must be null: the engine class cannot be aggregated.
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    // A held lock keeps the library loaded while no object lives.
    virtual HRESULT LockServer(bool fLock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// {AE1BADC2-2E65-4634-A410-443DB50530E4}: the engine class "VekFTPBase".
inline constexpr CLSID CLSID_VekFTPBase = {
    0xAE1BADC2, 0x2E65, 0x4634, {0xA4, 0x10, 0x44, 0x3D, 0xB5, 0x05, 0x30, 0xE4}};
// {2B38EF1C-57B2-4936-A9DE-2B9F880C385E}: the engine interface.
inline constexpr IID IID_IVekFTPBase = {0x2B38EF1C, 0x57B2, 0x4936, {0xA9, 0xDE, 0x2B, 0x9F, 0x88, 0x0C, 0x38, 0x5E}};
// {BB7ED630-DCF9-4815-99A5-A83B8685B343}: the host callback interface.
inline constexpr IID IID_IFtpFormInt = {0xBB7ED630, 0xDCF9, 0x4815, {0x99, 0xA5, 0xA8, 0x3B, 0x86, 0x85, 0xB3, 0x43}};

// The class name registered for the engine class; the ProgID is "<library base name>.VekFTPBase".
inline constexpr const char* VekFTPBaseClassName = "VekFTPBase";

// The library's entry points, as a host looks them up with dlsym.
using TDllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using TDllCanUnloadNow = HRESULT (*)();
using TDllRegisterServer = HRESULT (*)();
using TDllUnregisterServer = HRESULT (*)();

} // namespace vekftp
