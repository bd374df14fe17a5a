// NCSA servers for MacOS list names only, a folder's with a trailing "/" or "\". The lines cannot
// be told from other name lists, so the server is recognised by its system reply.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdNCSAforMACOSFTPListItem : public TIdMinimalFTPListItem {};

class TIdFTPLPNCSAforMACOS : public TIdFTPListParserOf<TIdFTPLPNList, TIdNCSAforMACOSFTPListItem, "NCSA for MACOS"> {
public:
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // True exactly when the system description is "MAC NCSA"; the lines are not looked at.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

} // namespace vekftp
