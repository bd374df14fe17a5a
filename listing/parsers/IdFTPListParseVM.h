// VM servers: the fixed-column listing of CMS files, the listing of a BFS directory (the name in
// single quotes at the end) and the listing of a virtual reader (one line per spool file).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

// The texts that the record-format column of a CMS line may hold.
inline const std::vector<std::string_view> CmsRecordFormats = {"F", "V", "DIR"};

class TIdVMCMSFTPListItem : public TIdRecFTPListItem {
public:
    CompactText FileOwner;
    std::int32_t BlockCount = 0;
};

class TIdVMBFSFTPListItem : public TIdFTPListItem {};

class TIdVMVirtualReaderFTPListItem : public TIdFTPListItem {
public:
    TIdVMVirtualReaderFTPListItem() { HasSize = false; }
    std::int32_t RecordCount = 0;
};

// Name 1-8, type 10-18, record format 19-21, record length, record count and block count in
// fixed columns, then date, time and optionally the owner.
class TIdFTPLPVMCMS : public TIdFTPListParserOf<TIdFTPListBase, TIdVMCMSFTPListItem, "VM/CMS"> {
public:
    // Always True; a date that is missing or does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The record-format column and the punctuation of the date column of the first line.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

// Month/day/year date, time, "F" or "D", a column, the size, more columns, the quoted name.
class TIdFTPLPVMBFS : public TIdFTPListParserOf<TIdFTPListBase, TIdVMBFSFTPListItem, "VM/BFS"> {
public:
    // Always True; a date that is missing or does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

// Four-digit spool number, a column, eight-digit record count, date, time, file name and type.
class TIdFTPLVirtualReader
    : public TIdFTPListParserOf<TIdFTPListBase, TIdVMVirtualReaderFTPListItem, "VM Virtual Reader"> {
public:
    // Always True; a date that is missing or does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
