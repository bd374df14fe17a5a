#include "HostFormInt.h"

#include "HostText.h"
#include "vekftp/IVekFTPBase.h"

namespace vekftp::host {

namespace {

// The length is passed in UTF-16 units, not bytes; the receiver owns the string and has to free
// it.
BSTR NewWide(const std::string& text)
{
    const std::u16string wide = Utf8ToUtf16(text);
    return SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
}

std::string WithSlash(const std::string& dir)
{
    return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

// Each "%d" of the engine's text in turn takes the next count; nothing else is read as a format.
std::string FillCounts(const std::string& format, std::initializer_list<std::int64_t> counts)
{
    std::string text;
    auto next = counts.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%d" beyond the counts given stays as text: "%d files, %d of %d" with 3 and 2 becomes
        // "3 files, 2 of %d".
        if (format.compare(i, 2, "%d") == 0 && next != counts.end()) {
            text += std::to_string(*next++);
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

} // namespace

HRESULT THostFormInt::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFtpFormInt) {
        *ppvObject = static_cast<IFtpFormInt*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

void THostFormInt::BeginOperation()
{
    files_ = 0;
    folders_ = 0;
    countersText_.clear();
    found_.clear();
    OnCountItem = {};
    OnRemoteChange = {};
    OnTransferFile = {};
    OnWalkFailed = {};
}

void THostFormInt::CountItem(bool IsFile)
{
    ++(IsFile ? files_ : folders_);
    if (OnCountItem)
        OnCountItem(IsFile);
}

void THostFormInt::ShowCounters(BSTR Fmt, std::int32_t)
{
    countersText_ = FillCounts(FromWide(Fmt), {files_, folders_});
}

void THostFormInt::ShowStatus(BSTR Fmt, BSTR Arg)
{
    // The progress statuses say nothing a line does not; a failed entry's status is its line.
    const std::string fmt = FromWide(Fmt);
    const std::string_view failed = WalkFailedStatus;
    if (!OnWalkFailed || !fmt.starts_with(failed))
        return;
    std::string reason;
    for (std::size_t i = failed.size(); i < fmt.size(); ++i) {
        reason += fmt[i];
        if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == '%')
            ++i;
    }
    OnWalkFailed(FromWide(Arg), reason);
}

void THostFormInt::FillCache(BSTR, TCatchItems*& Cache)
{
    if (!UseCache || Cache == nullptr)
        return;
    // The folder asked for is not looked at: the kept entries of every cached folder go in.
    for (const TFoundItem& found : cached_) {
        TCatchItem& entry = *Cache->Add();
        entry.Filename = found.Name;
        entry.Path = found.Dir;
        entry.Sizenum = found.Size;
        entry.Size = std::to_string(found.Size);
        entry.ModifyDate = found.Modified;
        entry.Attrib = found.Attrib;
        entry.Isfolder = found.IsFolder;
    }
}

void THostFormInt::AddFoundItem(BSTR Dir, BSTR, BSTR Name, BSTR Modified, BSTR Attrib, std::int64_t Size, bool IsFolder,
                                std::int32_t)
{
    found_.push_back({FromWide(Dir), FromWide(Name), FromWide(Modified), FromWide(Attrib), Size, IsFolder});
}

void THostFormInt::NotifyRemoteChange(BSTR Dir, BSTR Name)
{
    if (OnRemoteChange)
        OnRemoteChange(FromWide(Dir), FromWide(Name));
}

bool THostFormInt::IsDirCached(BSTR Dir, std::int32_t)
{
    return UseCache && cachedDirs_.count(FromWide(Dir)) != 0;
}

BSTR THostFormInt::GetRootPath()
{
    return NewWide(RootPath);
}

BSTR THostFormInt::GetCurrentRemoteDir()
{
    return NewWide(CurrentRemoteDir);
}

void THostFormInt::ShowTransferFile(BSTR Path, BSTR Name)
{
    if (OnTransferFile)
        OnTransferFile(FromWide(Path), FromWide(Name));
}

std::int32_t THostFormInt::GetFileTransferType(BSTR)
{
    return Ascii ? 1 : 0;
}

void THostFormInt::KeepFound(bool recursive)
{
    // New folders gather in a set of their own: marking "/a" as cached at its first entry would
    // make the loop skip its second. After a recursive walk a folder "b" found in "/a" is also
    // marked, as "/a/b", so an empty one counts as cached although no entry has it as Dir.
    std::set<std::string> listed;
    for (const TFoundItem& found : found_) {
        if (cachedDirs_.count(found.Dir) != 0)
            continue; // came from the cache
        cached_.push_back(found);
        listed.insert(found.Dir);
        if (recursive && found.IsFolder)
            listed.insert(WithSlash(found.Dir) + found.Name);
    }
    cachedDirs_.insert(listed.begin(), listed.end());
}

void THostFormInt::DropCache()
{
    cached_.clear();
    cachedDirs_.clear();
}

} // namespace vekftp::host
