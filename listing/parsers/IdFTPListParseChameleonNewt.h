// NetManage Chameleon/Newt servers: name, "<DIR>" or size, month name, day, year, clock time,
// attribute words.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdChameleonNewtFTPListItem : public TIdDOSBaseFTPListItem {};

class TIdFTPLPChameleonNewt
    : public TIdFTPListParserOf<TIdFTPLPBaseDOS, TIdChameleonNewtFTPListItem, "NetManage Chameleon/Newt"> {
public:
    // False at the first column out of shape; an impossible date raises EConvertError.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // Every line must have the full shape.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
