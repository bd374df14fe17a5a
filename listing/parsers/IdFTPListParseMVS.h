// MVS servers: listings of data sets and of the members of a partitioned data set.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

// A data set. The listing gives no size in bytes.
class TIdMVSFTPListItem : public TIdRecFTPListItem {
public:
    TIdMVSFTPListItem() { HasSize = false; }
    std::int32_t BlockLength = 0;
    bool IsMigrated = false;
    CompactText VolumeName;
    CompactText DeviceUnit;
    // "PO" is a partitioned data set, listed as a folder.
    CompactText DataSetOrganization;
    std::int32_t ExtentCount = 0;
    std::int32_t TracksUsed = 0;
};

// Data sets: a heading "Volume Unit Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname" ("Date" may
// stand for "Referred"), then one line per data set, its name last.
class TIdFTPLPMVS : public TIdFTPListBaseHeader {
public:
    TIdFTPListItem* CreateItem(TIdFTPListItems& items) const override;
    // Columns are taken by their number; migrated, pseudo-directory and error lines give a name
    // only. An impossible Referred date raises EConvertError. True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    std::string_view FormatName() const override;
    // The nine titles, each after the one before it.
    bool IsHeadingLine(std::string_view line) const override;
};

// Members of a partitioned data set: a heading with "Name" before "Size", then the member name
// first, the changed date fourth and the clock time fifth. The entries are plain ones.
class TIdFTPLPMVSPartitionedDataSet : public TIdFTPListBaseHeader {
public:
    // An impossible date or time raises EConvertError. True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    std::string_view FormatName() const override;
    bool IsHeadingLine(std::string_view line) const override;
};

} // namespace vekftp
