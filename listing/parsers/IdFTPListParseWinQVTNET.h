// WinQVT/NET servers list in fixed columns: an 8.3 name in the first 12 characters (a folder's
// with a "/"), the size, the date month-day-year at columns 36 to 45 and the time at 47 to 51.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdWinQVNetFTPListItem : public TIdFTPListItem {};

class TIdFTPLPWinQVNet : public TIdFTPListParserOf<TIdFTPListBase, TIdWinQVNetFTPListItem, "WinQVT/NET"> {
public:
    // Always True; a date or time that does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // Only the first line is examined: date and time must stand in their columns.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
