// The HellSoft NetWare FTP server: lines as the NetWare parser reads them, with seven rights
// letters instead of eight.
#pragma once

#include <string_view>

#include "listing/IdFTPListParserOf.h"
#include "listing/parsers/IdFTPListParseNovellNetware.h"

namespace vekftp {

class TIdHellSoftFTPListItem : public TIdNovellNetwareFTPListItem {};

class TIdFTPLPHellSoft : public TIdFTPListParserOf<TIdFTPLPNovellNetware, TIdHellSoftFTPListItem, "Hellsoft"> {
public:
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
