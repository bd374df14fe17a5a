// TOPS-20 servers: a directory header such as PS:<DIR.SUB>, then NAME.EXT.GEN lines (short form)
// or lines of ";"- and ","-separated fields with the creation and modification dates (long form).
#pragma once

#include <string>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

class TIdTOPS20FTPListItem : public TIdCreationDateFTPListItem {};

class TIdFTPLPTOPS20 : public TIdFTPListParserOf<TIdFTPListBase, TIdTOPS20FTPListItem, "TOPS20"> {
public:
    // False, with no name, for the directory header; True otherwise. A long-form date or time
    // that does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // A system reply whose first word is TOPS20, or a first line in the long or header form.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // One entry per line that is neither empty nor the directory header. True.
    bool LoadListing(const TStringList& lines, TIdFTPListItems& items) const override;
};

// The text before the last ".", or the whole text when it has none.
std::string TextBeforeLastDot(std::string_view text);

} // namespace vekftp
