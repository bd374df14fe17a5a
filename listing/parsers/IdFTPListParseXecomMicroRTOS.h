// Xecom MicroRTOS: a heading "Start End length File name", lines of start and end address (both
// hexadecimal), length and name, and a closing "** Total ... **" line.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

// The listing gives no date.
class TIdXecomMicroRTOSTPListItem : public TIdFTPListItem {
public:
    TIdXecomMicroRTOSTPListItem() { HasLastModified = false; }
    std::int32_t StartAddress = 0;
    std::int32_t EndAddress = 0;
};

class TIdFTPLPXecomMicroRTOS
    : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdXecomMicroRTOSTPListItem, "Xercom Micro RTOS"> {
public:
    // True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // Exactly the words "Start", "End", "length", "File", "name".
    bool IsHeadingLine(std::string_view line) const override;
    // Exactly "**", "Total", a number, "files,", a number, "bytes", "**".
    bool IsSummaryLine(std::string_view line) const override;
};

} // namespace vekftp
