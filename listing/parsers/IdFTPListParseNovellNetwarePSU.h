// NetWare servers running Print Services for Unix, one parser per name space. Both carry a year
// and a twelve-hour clock time: the DOS name space with NetWare rights in brackets, the NFS name
// space with Unix permissions, link count, owner and group.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdNovellPSU_DOSFTPListItem : public TIdNovellBaseFTPListItem {};

class TIdNovellPSU_NFSFTPListItem : public TIdUnixBaseFTPListItem {};

class TIdFTPLPNetwarePSUDos : public TIdFTPListParserOf<TIdFTPListBase, TIdNovellPSU_DOSFTPListItem,
                                                        "Novell Netware Print Services for Unix:  DOS Namespace"> {
public:
    // Always True; a date or time that does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // Only the first line is examined; an empty listing is claimed.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

class TIdFTPLPNetwarePSUNFS : public TIdFTPListParserOf<TIdFTPListBase, TIdNovellPSU_NFSFTPListItem,
                                                        "Novell Netware Print Services for Unix:  NFS Namespace"> {
public:
    // Always True; a date or time that does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // Only the first line is examined.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
