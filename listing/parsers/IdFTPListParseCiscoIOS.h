// Cisco IOS servers list names only; the server is recognised by its system reply.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdCiscoIOSFTPListItem : public TIdMinimalFTPListItem {};

class TIdFTPLPCiscoIOS : public TIdFTPListParserOf<TIdFTPLPNList, TIdCiscoIOSFTPListItem, "Cisco IOS"> {
public:
    // True when the system description begins with "Cisco IOS " (exact case, with the blank).
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
