// The remote directory cache: a flat collection of folder entries, each naming the folder that
// holds it. Shared with the host, which adds and reads entries by their field names, so the
// whole class lives in this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vekftp {

class TCatchItem {
public:
    std::string Filename; // entry name as listed, without folder
    std::string Typename; // the host's
    std::int32_t Imageindex = 0; // the host's
    std::string Size; // display size of Sizenum
    std::int64_t Sizenum = 0; // size in bytes
    std::int32_t OnlyID = 0; // the host's
    std::string ModifyDate; // regional date-time text
    std::string Path; // remote folder holding the entry
    bool Isfolder = false;
    std::string Attrib; // permission text
    bool IsSymlink = false; // the host's
};

// Owns its entries; Owner is only reported back, never used.
class TCatchItems {
public:
    explicit TCatchItems(void* owner = nullptr) : owner_(owner) {}
    TCatchItems(const TCatchItems&) = delete;
    TCatchItems& operator=(const TCatchItems&) = delete;

    void* GetOwner() const { return owner_; }

    TCatchItem* Add()
    {
        items_.push_back(std::make_unique<TCatchItem>());
        return items_.back().get();
    }
    TCatchItem* Items(std::size_t index) const { return items_.at(index).get(); }
    std::size_t Count() const { return items_.size(); }
    void Clear() { items_.clear(); }

private:
    void* owner_;
    std::vector<std::unique_ptr<TCatchItem>> items_;
};

// --- the engine's conversions and lookups (not for the host) ---

class TIdFTP;
class TIdFTPListItem;
class TIdFTPListItems;
class TStringList;
struct TFormatSettings;

// An MLSD entry standing for the listed folder itself or its parent (type cdir or pdir),
// whatever name it carries.
bool IsListedFolderEntry(const TIdFTPListItem& item);
// A listing entry whose name, trimmed of blanks and control characters, is "." or "..".
bool IsDotEntry(const TIdFTPListItem& item);
// A listed name that stays inside the listed folder and can be sent as a command argument:
// it holds no "/", CR, LF or NUL.
bool IsWalkableName(std::string_view name);
// A walk's own copy of a folder's listing (null: none); the entries naming the listed folder or
// its parent stay out. keepPermissions puts each entry's permission text into the copy's RawLine.
void CopyWalkEntries(const TIdFTPListItems* source, TIdFTPListItems& copy, bool keepPermissions);
// LIST of the client's current folder into a walk's own copy, as CopyWalkEntries makes it. A
// listing that holds a line that is not blank and that no parser recognised raises Exception
// "listing not understood": such a folder is not empty, only unread.
void ListWalkFolder(TIdFTP& client, TIdFTPListItems& copy, bool keepPermissions);

// Adds to items one listing entry per cache entry whose Path equals Dir exactly, in cache order:
// name, size, ModifyDate read as regional date-time text (a text that does not read raises
// EConvertError), Attrib as RawLine, folder or file.
void CacheToListing(const TCatchItems& cache, const std::string& Dir, TIdFTPListItems& items,
                    const TFormatSettings& fs);
// Appends the cache entry of one listing entry of folder Path; a link (ikSymLink) counts as a
// folder here, a link to a folder does not.
void AddCacheItem(TCatchItems& cache, const std::string& Path, const TIdFTPListItem& item, const TFormatSettings& fs);
// Folder texts match with a trailing "/" on both and ASCII case ignored; names with ASCII case ignored.
bool SameCacheFolder(const std::string& a, const std::string& b);
bool SameCacheName(const std::string& a, const std::string& b);
// An entry of Folder named Name; any entry of Folder when Name is empty.
bool CacheHolds(const TCatchItems& cache, const std::string& Folder, const std::string& Name);
// Lists each folder of Folders into cache, each entry's Path the folder text as given: a folder
// that cannot be entered is skipped; "." and ".." stay out; returns at once when stop is set.
// A failed listing raises. The client stays in the last folder entered.
void CacheRemoteDirs(TIdFTP& client, const TStringList& Folders, TCatchItems& cache, const std::atomic<bool>& stop,
                     const TFormatSettings& fs);

} // namespace vekftp
