// Bull GCOS7 servers: fixed columns with the type, a flag, the owner, a "Mon DD, YYYY" date and
// the name, which may hold blanks.
#pragma once

#include <string>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdFTPLPGOS7 : public TIdFTPListParserOf<TIdFTPLineOwnedList, TIdOwnerFTPListItem, "Bull GCOS7"> {
public:
    // Always True; no size, and a date only where the date area names a possible one.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The columns of the first line alone decide.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

// Every character is a digit or a blank; True for empty text.
bool IsDigitsOrBlanks(std::string_view text);
// The text without its commas.
std::string RemoveCommas(std::string_view text);

} // namespace vekftp
