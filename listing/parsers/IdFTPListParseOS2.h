// OS/2 servers: size, attribute words, "DIR" for a folder, month-day-year date, three blanks,
// clock time, two blanks, the name.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdOS2FTPListItem : public TIdDOSBaseFTPListItem {};

class TIdFTPLPOS2 : public TIdFTPListParserOf<TIdFTPLPBaseDOS, TIdOS2FTPListItem, "OS/2"> {
public:
    // False when the line ends before the date; an impossible date raises EConvertError.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // Only the first line is examined.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
