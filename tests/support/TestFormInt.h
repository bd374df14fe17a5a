// A host callback interface for engine tests: records every call the engine makes, in order and
// as text, answers IsDirCached from a set of folders, lets FillCache add entries, and can throw
// from any call. Counted but never freed by Release: the test owns it and must let it outlive
// every engine that holds it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vekftp/IFtpFormInt.h"

namespace vekftp::test {

class TTestFormInt final : public IFtpFormInt {
public:
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }

    void CountItem(bool IsFile) override;
    void ShowCounters(BSTR Fmt, std::int32_t Zero) override;
    void ShowStatus(BSTR Fmt, BSTR Arg) override;
    void NotifyTreeDelete(BSTR Dir, BSTR Name) override;
    void FillCache(BSTR Dir, TCatchItems*& Cache) override;
    void AddFoundItem(BSTR Dir, BSTR Mask, BSTR Name, BSTR Modified, BSTR Attrib, std::int64_t Size, bool IsFolder,
                      std::int32_t One) override;
    void Reserved1() override {}
    void NotifyRemoteChange(BSTR Dir, BSTR Name) override;
    bool IsDirCached(BSTR Dir, std::int32_t Zero) override;
    void Reserved2() override {}
    void Reserved3() override {}
    BSTR GetRootPath() override;
    BSTR GetCurrentRemoteDir() override;
    TCollection* GetTransferItems() override;
    void Reserved4() override {}
    void ShowTransferFile(BSTR Path, BSTR Name) override;
    std::int32_t GetFileTransferType(BSTR FileName) override;
    void SetTransferring(bool Value) override;

    // The calls as "Name(arg,arg,...)", in order; AddFoundItem as
    // "AddFoundItem(dir,mask,name,modified,attrib,size,folder,one)".
    std::vector<std::string> Calls() const;
    // The calls whose text starts with prefix.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
    void Clear();
    std::uint32_t References() const { return refs_; }

    // Folders for which IsDirCached answers True.
    std::set<std::string> CachedDirs;
    // Runs inside FillCache with the engine's cache.
    std::function<void(TCatchItems&)> OnFillCache;
    // Runs after each call was recorded with its text; may throw.
    std::function<void(const std::string&)> Hook;
    std::string RootPath, CurrentRemoteDir;
    TCollection* TransferItems = nullptr;
    std::int32_t FileTransferType = 0;

private:
    void Record(std::string call);

    std::atomic<std::uint32_t> refs_{0};
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

} // namespace vekftp::test
