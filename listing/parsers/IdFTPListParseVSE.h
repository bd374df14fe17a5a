// VSE servers: the root directory and the containers below it (a VTOC, the POWER queues, a VSAM
// catalog, a library and its sublibraries), each listed in a layout of its own that the first
// line of the listing tells apart.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPCommon.h"
#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

class TIdVSERootDirFTPListItem : public TIdMinimalFTPListItem {};

class TIdVSEVTOCFTPListItem : public TIdFTPListItem {
public:
    TIdVSEVTOCFTPListItem() { HasSize = false; }
};

// A queue entry: its records are counted, its bytes are not, and it has no date.
class TIdVSEPowerQueueFTPListItem : public TIdOwnerFTPListItem {
public:
    TIdVSEPowerQueueFTPListItem()
    {
        HasSize = false;
        HasLastModified = false;
    }
    TIdPowerQueueDisposition DispositionCode = pqdA;
    std::int32_t QueuePriority = 0;
    std::int32_t RecordCount = 0;
};

class TIdVSEVSAMCatalogFTPListItem : public TIdFTPListItem {};

class TIdVSELibraryFTPListItem : public TIdFTPListItem {
public:
    std::int32_t BlockCount = 0;
};

class TIdVSESubLibraryFTPListItem : public TIdVSELibraryFTPListItem {
public:
    std::int32_t RecordCount = 0;
    TDateTime Created = 0;
};

// A first word, then one of the container types of VseRootEntryTypes.
class TIdFTPLPVSERootDir : public TIdFTPListParserOf<TIdFTPListBase, TIdVSERootDirFTPListItem, "VSE:  Root Directory"> {
public:
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

// Name, year-first date, clock time, a number and a letter of "SDVIU".
class TIdFTPLPVSEVTOC : public TIdFTPListParserOf<TIdFTPListBase, TIdVSEVTOCFTPListItem, "VSE:  VTOC"> {
public:
    // A date that is missing or does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

// Name with two dots, four numbers (records first, priority fourth), the disposition, the owner.
class TIdFTPLPVSEPowerQueue
    : public TIdFTPListParserOf<TIdFTPListBase, TIdVSEPowerQueueFTPListItem, "VSE:  PowerQueue"> {
public:
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

// Name, year-first date, clock time, the size and a letter of "EKR".
class TIdFTPLPVSEVSAMCatalog
    : public TIdFTPListParserOf<TIdFTPListBase, TIdVSEVSAMCatalogFTPListItem, "VSE:  VSAM Catalog"> {
public:
    // A date that is missing or does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

// Name, "<Sub Library>", size, block count, year-first date and optionally a clock time.
class TIdFTPLPVSELibrary : public TIdFTPListParserOf<TIdFTPListBase, TIdVSELibraryFTPListItem, "VSE:  Library"> {
public:
    // A date that is missing or does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

// Name, records, blocks, creation date and time, optionally the change date and time, then the
// type letter F or S after a blank at the very end.
class TIdFTPLPVSESubLibrary
    : public TIdFTPListParserOf<TIdFTPListBase, TIdVSESubLibraryFTPListItem, "VSE:  Sublibrary"> {
public:
    // False for a line shorter than 2 characters; a date that is missing or does not exist is left
    // unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
