// MicroWare OS-9: a "Directory of" line and a line of column titles, then lines of owner, date,
// time, attributes, start sector (hexadecimal), byte count and name.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

class TIdMicrowareOS9FTPListItem : public TIdOwnerFTPListItem {
public:
    // Characters 6 to 8 of the attributes.
    CompactText OwnerAccess;
    // Characters 3 to 5 of the attributes.
    CompactText PublicAccess;
    // Characters 1 and 2 of the attributes; "d" first for a folder.
    CompactText ModeFlags;
    std::int32_t StartSector = 0;
};

class TIdFTPLPMicrowareOS9
    : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdMicrowareOS9FTPListItem, "MicroWare OS-9"> {
public:
    // The clock time is not read; an impossible date raises EConvertError. True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // "Directory of ... hh:mm:ss", or exactly the seven column titles.
    bool IsHeadingLine(std::string_view line) const override;
};

} // namespace vekftp
