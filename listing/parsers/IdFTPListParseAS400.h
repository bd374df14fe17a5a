// AS/400 servers: the owner, for objects that have them a size, a date and a time, then the object
// type ("*FILE", "*STMF", "DIR" ...) and the name, which may be a path.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

class TIdAS400FTPListItem : public TIdOwnerFTPListItem {};

class TIdFTPLPAS400 : public TIdFTPListParserOf<TIdFTPLineOwnedList, TIdAS400FTPListItem, "AS400"> {
public:
    // Always True; a size or date the line does not give, or a date that does not exist, is left
    // unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first line has at least five fields, the fifth a type word: "*..." or "DIR".
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
