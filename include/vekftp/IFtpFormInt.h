// The callback interface a host implements and hands to the engine with SetFormInt. The tree,
// search, report and queue operations call it on their worker thread. Calling contract as for
// IVekFTPBase: plain calls after the three counted ones, slot order is the contract.
//
// BSTR arguments belong to the engine (valid during the call only); BSTR results are new strings
// the engine frees. An exception thrown by a callback counts as a failure of the calling operation.
// The Reserved methods hold their slots for the host and are never called by the engine.
#pragma once

#include <cstdint>

#include "vekftp/ComTypes.h"
#include "vekftp/ObjectTypes.h"
#include "vekftp/WideString.h"

namespace vekftp {

class IFtpFormInt : public IUnknown {
public:
    // True: a file's mode changed or a file was deleted; False: a folder was entered or removed.
    virtual void CountItem(bool IsFile) = 0;
    // The host formats its file and folder counts with Fmt; Zero is always 0.
    virtual void ShowCounters(BSTR Fmt, std::int32_t Zero) = 0;
    // A status line: Fmt with Arg (a remote folder) in its place.
    virtual void ShowStatus(BSTR Fmt, BSTR Arg) = 0;
    // Delete walk: a folder was entered (Name empty), or it has been removed.
    virtual void NotifyTreeDelete(BSTR Dir, BSTR Name) = 0;
    // Start of a search or report, after the engine emptied its cache; the host may add entries.
    virtual void FillCache(BSTR Dir, TCatchItems*& Cache) = 0;
    // One entry of a search or report; One is always 1.
    virtual void AddFoundItem(BSTR Dir, BSTR Mask, BSTR Name, BSTR Modified, BSTR Attrib, std::int64_t Size,
                              bool IsFolder, std::int32_t One) = 0;
    virtual void Reserved1() = 0;
    // A remote folder was entered or is about to receive files (Name empty), or its entry Name changed.
    virtual void NotifyRemoteChange(BSTR Dir, BSTR Name) = 0;
    // True: the folder's entries are in the cache and no command is sent for it; Zero is always 0.
    virtual bool IsDirCached(BSTR Dir, std::int32_t Zero) = 0;
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;
    // The site's root remote path.
    virtual BSTR GetRootPath() = 0;
    // The folder the host holds for current.
    virtual BSTR GetCurrentRemoteDir() = 0;
    // The host's transfer queue, read and written in place.
    virtual TCollection* GetTransferItems() = 0;
    virtual void Reserved4() = 0;
    // Before each file transfer: remote path (download) or local path (upload), and the name.
    virtual void ShowTransferFile(BSTR Path, BSTR Name) = 0;
    // 1 means ASCII, anything else image type.
    virtual std::int32_t GetFileTransferType(BSTR FileName) = 0;
    virtual void SetTransferring(bool Value) = 0;

protected:
    ~IFtpFormInt() = default;
};

// Slots after the three counted ones.
inline constexpr int IFtpFormIntMethodCount = 18;

} // namespace vekftp
