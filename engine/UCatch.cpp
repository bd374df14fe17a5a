/*
 * Carries remote folder listings between the FTP client, the flat directory cache and the separate
 * lists that folder walks use. One path lists the client's current folder and copies its entries
 * out; another enters each folder in turn and turns its entries into cache entries, and the cache
 * can be turned back into listing entries. The routines keep no state of their own: results are
 * appended to the collection the caller passes, which is not cleared first.
 */
#include "engine/UCatch.h"

#include "client/IdFTP.h"
#include "engine/allvar.h"
#include "listing/IdFTPList.h"
#include "listing/IdFTPListTypes.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

bool IsListedFolderEntry(const TIdFTPListItem& item)
{
    // Only entries of the MLST class carry a type fact, so an entry of another class answers false
    // even when it is named "..".
    const auto* mlst = dynamic_cast<const TIdMLSTFTPListItem*>(&item);
    if (mlst == nullptr)
        return false;
    const std::string type = UpperCaseAscii(mlst->TypeFact.view());
    return type == "CDIR" || type == "PDIR";
}

bool IsDotEntry(const TIdFTPListItem& item)
{
    const std::string name = TrimText(item.FileName().view());
    return name == "." || name == "..";
}

bool IsWalkableName(std::string_view name)
{
    // The length 4 is needed because the set holds a NUL: built from the bare literal, the view
    // would end after "/" and let CR and LF through.
    return name.find_first_of(std::string_view("/\0\r\n", 4)) == std::string_view::npos;
}

void CopyWalkEntries(const TIdFTPListItems* source, TIdFTPListItems& copy, bool keepPermissions)
{
    if (source == nullptr)
        return;
    for (const TIdFTPListItem* item : *source) {
        if (IsListedFolderEntry(*item))
            continue;
        TIdFTPListItem* entry = copy.Add();
        entry->CopyFrom(*item);
        if (keepPermissions)
            entry->RawLine = item->PermissionText;
    }
}

void ListWalkFolder(TIdFTP& client, TIdFTPListItems& copy, bool keepPermissions)
{
    client.ListCurrentDirectory();
    const TIdFTPListItems* listing = client.ParsedListing();
    // An empty format without MLSD means that no parser took the listing. Blank lines alone still
    // pass as an empty folder.
    if (!client.LastListingMLSD() && client.ListingFormat().empty())
        for (const auto& line : client.ListingText())
            if (!TrimText(line.Text).empty())
                throw Exception(sListingNotUnderstood);
    CopyWalkEntries(listing, copy, keepPermissions);
}

void CacheToListing(const TCatchItems& cache, const std::string& Dir, TIdFTPListItems& items, const TFormatSettings& fs)
{
    for (std::size_t i = 0; i < cache.Count(); ++i) {
        const TCatchItem& entry = *cache.Items(i);
        // Unlike CacheHolds, this compares the exact text: entries stored under "/pub/" are not
        // found for "/pub".
        if (entry.Path != Dir)
            continue;
        TIdFTPListItem* item = items.Add();
        item->SetFileName(entry.Filename);
        item->Size = entry.Sizenum;
        // The entry is already in items here, so a date that does not read leaves it there partly
        // filled, after the earlier ones.
        item->LastModified = StrToDateTime(entry.ModifyDate, fs);
        item->RawLine = entry.Attrib;
        item->ItemKind = entry.Isfolder ? ikDirectory : ikFile;
    }
}

void AddCacheItem(TCatchItems& cache, const std::string& Path, const TIdFTPListItem& item, const TFormatSettings& fs)
{
    // The texts are made before the entry, so a failure adds nothing.
    std::string size = SizeToText(item.Size, fs);
    std::string modified = DateTimeToStr(item.LastModified, fs);
    TCatchItem* entry = cache.Add();
    entry->Filename = item.FileName().str();
    entry->Path = Path;
    entry->Sizenum = item.Size;
    entry->Size = std::move(size);
    entry->ModifyDate = std::move(modified);
    // CacheToListing sees only this flag, so a link comes back from the cache as ikDirectory.
    entry->Isfolder = item.ItemKind == ikDirectory || item.ItemKind == ikSymLink;
}

bool SameCacheFolder(const std::string& a, const std::string& b)
{
    // For example, "/Pub" and "/pub/" both become "/PUB/" and match.
    return UpperCaseAscii(AppendSlash(a)) == UpperCaseAscii(AppendSlash(b));
}

bool SameCacheName(const std::string& a, const std::string& b)
{
    return UpperCaseAscii(a) == UpperCaseAscii(b);
}

bool CacheHolds(const TCatchItems& cache, const std::string& Folder, const std::string& Name)
{
    for (std::size_t i = 0; i < cache.Count(); ++i) {
        const TCatchItem& entry = *cache.Items(i);
        if (SameCacheFolder(entry.Path, Folder) && (Name.empty() || SameCacheName(entry.Filename, Name)))
            return true;
    }
    return false;
}

void CacheRemoteDirs(TIdFTP& client, const TStringList& Folders, TCatchItems& cache, const std::atomic<bool>& stop,
                     const TFormatSettings& fs)
{
    for (const auto& [folder, object] : Folders) {
        if (stop.load(std::memory_order_acquire))
            return;
        try {
            client.ChangeRemoteDir(folder);
        } catch (...) {
            continue;
        }
        // Outside the try on purpose of control flow: a failure here ends the whole run, while
        // entries cached so far stay.
        client.ListCurrentDirectory();
        const TIdFTPListItems* listing = client.ParsedListing();
        if (listing == nullptr)
            continue;
        for (const TIdFTPListItem* item : *listing) {
            // An MLSD entry for the folder itself would make an empty folder look filled.
            if (item->FileName() == "." || item->FileName() == ".." || IsListedFolderEntry(*item))
                continue;
            // Stopping here can leave the folder partly cached.
            if (stop.load(std::memory_order_acquire))
                return;
            AddCacheItem(cache, folder, *item, fs);
        }
    }
}

} // namespace vekftp
