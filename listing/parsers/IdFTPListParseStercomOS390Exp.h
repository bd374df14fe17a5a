// Connect:Express for OS/390 servers: columns with the record format, record length, block size
// and the file name.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

// The listing gives neither a size nor a date.
class TIdSterCommExpOS390FTPListItem : public TIdFTPListItem {
public:
    TIdSterCommExpOS390FTPListItem()
    {
        HasSize = false;
        HasLastModified = false;
    }
    CompactText RecordFormat;
    std::int32_t RecordLength = 0;
    // The block size.
    std::int32_t BlockLength = 0;
};

class TIdFTPLPSterCommExpOS390
    : public TIdFTPListParserOf<TIdFTPListBase, TIdSterCommExpOS390FTPListItem, "Connect:Express for OS/390"> {
public:
    // Always True; writes only the columns the line has.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first line: "D " or "F " at 2-3, then "0 ", "1 " or "2 " at 4-5.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
