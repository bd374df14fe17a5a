// The easily parsed list format: "+", facts separated by ",", a TAB, the name.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdAEPLFFTPListItem : public TIdFTPListItem {
public:
    // The value of the "i" fact.
    CompactText IdentifierFact;
};

class TIdFTPLPEPLF : public TIdFTPListParserOf<TIdFTPListBase, TIdAEPLFFTPListItem, "EPLF"> {
public:
    // Reads the "/", "s", "m" and "i" facts; a time fact that is no integer raises EConvertError.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first line begins with "+" and holds a TAB.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
