// WfFTP servers: " Volume - drive " and " Directory of " headings, a line of column titles, one
// line per file (name, size, date, day of the week, time) and byte-count summaries.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

// The owner stays empty: the format has no owner column.
class TIdWfFTPFTPListItem : public TIdOwnerFTPListItem {};

class TIdFTPLPWfFTP : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdWfFTPFTPListItem, "WfFTP"> {
public:
    // "<DIR>" in the size column makes a folder without a size. Always True; a date or time that
    // does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool IsHeadingLine(std::string_view line) const override;
    // Byte counts and the line of column titles.
    bool IsSummaryLine(std::string_view line) const override;
};

} // namespace vekftp
