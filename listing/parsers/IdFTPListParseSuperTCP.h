// SuperTCP servers on DOS and Windows PCs: short name, "<DIR>" or size, month-day-year date,
// clock time, and optionally the long name.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdSuperTCPFTPListItem : public TIdFTPListItem {
public:
    // The first column, also when a long name follows.
    CompactText ShortName;
};

class TIdFTPLPSuperTCP : public TIdFTPListParserOf<TIdFTPListBase, TIdSuperTCPFTPListItem, "SuperTCP"> {
public:
    // False when the line ends before the clock time; an impossible date raises EConvertError.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // Every line must have the four leading columns.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
