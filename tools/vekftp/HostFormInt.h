// The host's side of the callback interface: what the engine's tree, search, report and queue
// operations read of the host (the root and current remote folder, the transfer queue, the
// transfer type of a file, the cached folders) and where they report what they do. The command
// running sets the hooks it needs; each hook is called on the engine's worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/UCatch.h"
#include "engine/UTransItems.h"
#include "vekftp/IFtpFormInt.h"

namespace vekftp::host {

// One entry a search or tree report handed over.
struct TFoundItem {
    std::string Dir;
    std::string Name;
    std::string Modified; // regional date-time text
    std::string Attrib;
    std::int64_t Size = 0;
    bool IsFolder = false;
};

// Counted: the engine keeps a reference of its own past the operation that took it, so the last
// Release, the engine's or the session's, frees it.
class THostFormInt final : public IFtpFormInt {
public:
    // A new object holding one reference for the caller.
    static THostFormInt* Create() { return new THostFormInt(); }
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override
    {
        const std::uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    void CountItem(bool IsFile) override;
    void ShowCounters(BSTR Fmt, std::int32_t Zero) override;
    void ShowStatus(BSTR Fmt, BSTR Arg) override;
    void NotifyTreeDelete(BSTR, BSTR) override {}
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
    TCollection* GetTransferItems() override { return &Queue; }
    void Reserved4() override {}
    void ShowTransferFile(BSTR Path, BSTR Name) override;
    std::int32_t GetFileTransferType(BSTR FileName) override;
    void SetTransferring(bool) override {}

    // Empties what the last operation reported: found entries, counts, hooks.
    void BeginOperation();
    // The last counter text of a tree walk, the engine's format filled with the host's counts.
    const std::string& CountersText() const { return countersText_; }
    const std::vector<TFoundItem>& Found() const { return found_; }

    // Keeps the entries the last search or report found for the later ones of the session; a
    // recursive walk saw every folder it found. Drop forgets them (the server's tree changed).
    void KeepFound(bool recursive);
    void DropCache();

    std::string RootPath = "/";
    std::string CurrentRemoteDir;
    bool Ascii = false;
    bool UseCache = false;
    TCollection Queue;

    std::function<void(bool isFile)> OnCountItem;
    std::function<void(const std::string& dir, const std::string& name)> OnRemoteChange;
    std::function<void(const std::string& path, const std::string& name)> OnTransferFile;
    // An entry of a tree walk that failed on its own, with its remote path and the reason.
    std::function<void(const std::string& path, const std::string& reason)> OnWalkFailed;

private:
    THostFormInt() = default;
    ~THostFormInt() = default;

    std::atomic<std::uint32_t> refs_{1};
    std::int64_t files_ = 0;
    std::int64_t folders_ = 0;
    std::string countersText_;
    std::vector<TFoundItem> found_;
    std::vector<TFoundItem> cached_;
    std::set<std::string> cachedDirs_;
};

} // namespace vekftp::host
