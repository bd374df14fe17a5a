/*
 * Stands in for the engine's host form and turns its callbacks into text a test can compare. A
 * callback formats its arguments with Call and passes the line to Record, which stores it under
 * lock_ and then runs Hook. Answers come from public fields that the test fills in; these are read
 * without the lock, so set them before the engine starts work.
 */
#include "support/TestFormInt.h"

#include "platform/text/WideText.h"

namespace vekftp::test {

namespace {

std::string Joined(std::initializer_list<std::string> args)
{
    std::string text;
    for (const auto& arg : args) {
        if (!text.empty())
            text += ',';
        text += arg;
    }
    return text;
}

std::string Call(const char* name, std::initializer_list<std::string> args)
{
    return std::string(name) + "(" + Joined(args) + ")";
}

} // namespace

// Grants no interface at all: the out pointer is cleared and E_NOINTERFACE returned, whatever id
// is asked for.
HRESULT TTestFormInt::QueryInterface(REFIID, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

// The lock ends before Hook runs, so a hook may itself use Calls or Clear without deadlock. If the
// hook throws, the call is already stored and the exception leaves through the callback that
// recorded it.
void TTestFormInt::Record(std::string call)
{
    {
        std::lock_guard guard(lock_);
        calls_.push_back(call);
    }
    if (Hook)
        Hook(call);
}

void TTestFormInt::CountItem(bool IsFile)
{
    Record(Call("CountItem", {IsFile ? "1" : "0"}));
}

void TTestFormInt::ShowCounters(BSTR Fmt, std::int32_t Zero)
{
    Record(Call("ShowCounters", {WideToString(Fmt), std::to_string(Zero)}));
}

void TTestFormInt::ShowStatus(BSTR Fmt, BSTR Arg)
{
    Record(Call("ShowStatus", {WideToString(Fmt), WideToString(Arg)}));
}

void TTestFormInt::NotifyTreeDelete(BSTR Dir, BSTR Name)
{
    Record(Call("NotifyTreeDelete", {WideToString(Dir), WideToString(Name)}));
}

void TTestFormInt::FillCache(BSTR Dir, TCatchItems*& Cache)
{
    // Entries are added before the call is recorded, so they are in the cache even when Hook
    // throws.
    if (OnFillCache && Cache != nullptr)
        OnFillCache(*Cache);
    Record(Call("FillCache", {WideToString(Dir)}));
}

void TTestFormInt::AddFoundItem(BSTR Dir, BSTR Mask, BSTR Name, BSTR Modified, BSTR Attrib, std::int64_t Size,
                                bool IsFolder, std::int32_t One)
{
    Record(
        Call("AddFoundItem", {WideToString(Dir), WideToString(Mask), WideToString(Name), WideToString(Modified),
                              WideToString(Attrib), std::to_string(Size), IsFolder ? "1" : "0", std::to_string(One)}));
}

void TTestFormInt::NotifyRemoteChange(BSTR Dir, BSTR Name)
{
    Record(Call("NotifyRemoteChange", {WideToString(Dir), WideToString(Name)}));
}

bool TTestFormInt::IsDirCached(BSTR Dir, std::int32_t Zero)
{
    const std::string dir = WideToString(Dir);
    Record(Call("IsDirCached", {dir, std::to_string(Zero)}));
    // Looked up after Record, so a hook can still change the answer. The match is exact: "/pub" in
    // the set does not cover "/pub/".
    return CachedDirs.count(dir) != 0;
}

BSTR TTestFormInt::GetRootPath()
{
    Record(Call("GetRootPath", {}));
    // Makes a new BSTR on each call, so the text handed out does not depend on RootPath staying
    // unchanged.
    return StringToWide(RootPath);
}

BSTR TTestFormInt::GetCurrentRemoteDir()
{
    Record(Call("GetCurrentRemoteDir", {}));
    return StringToWide(CurrentRemoteDir);
}

TCollection* TTestFormInt::GetTransferItems()
{
    Record(Call("GetTransferItems", {}));
    return TransferItems;
}

void TTestFormInt::ShowTransferFile(BSTR Path, BSTR Name)
{
    Record(Call("ShowTransferFile", {WideToString(Path), WideToString(Name)}));
}

std::int32_t TTestFormInt::GetFileTransferType(BSTR FileName)
{
    Record(Call("GetFileTransferType", {WideToString(FileName)}));
    return FileTransferType;
}

void TTestFormInt::SetTransferring(bool Value)
{
    Record(Call("SetTransferring", {Value ? "1" : "0"}));
}

std::vector<std::string> TTestFormInt::Calls() const
{
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<std::string> TTestFormInt::CallsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    // Works on the copy from Calls, so lock_ is not held during the search. An empty prefix
    // selects every call.
    for (const auto& call : Calls())
        if (call.rfind(prefix, 0) == 0)
            found.push_back(call);
    return found;
}

void TTestFormInt::Clear()
{
    std::lock_guard guard(lock_);
    calls_.clear();
}

} // namespace vekftp::test
