// Distinct TCP/IP servers: a five-character type and attribute column, size, month name, day,
// clock time in UTC, the name.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdDistinctTCPIPFTPListItem : public TIdDOSBaseFTPListItem {
public:
    // The first column as listed.
    CompactText AttributeText;
};

class TIdFTPLPDistinctTCPIP
    : public TIdFTPListParserOf<TIdFTPLPBaseDOS, TIdDistinctTCPIPFTPListItem, "Distinct TCP/IP"> {
public:
    // False when the month or the clock time is missing; an impossible date raises EConvertError.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // Only the first line is examined.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
