// Bull GCOS8 servers: fixed columns with the type, three permission triplets, the size, an
// MM/DD/YY date, the time, the owner and the name, which may hold blanks.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

class TIdFTPLPGOS8ListItem : public TIdUnixPermFTPListItem {};

class TIdFTPLPGOS8 : public TIdFTPListParserOf<TIdFTPListBase, TIdFTPLPGOS8ListItem, "Bull GCOS8"> {
public:
    // Always True; a date or time that does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The columns of the first line alone decide.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
