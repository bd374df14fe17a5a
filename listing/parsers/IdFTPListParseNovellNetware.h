// NetWare file servers: type character, rights in brackets, owner, size, month, day, a clock time
// or a year (optionally followed by a clock time), and the name, which may hold blanks. A total
// line may come first.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdNovellNetwareFTPListItem : public TIdNovellBaseFTPListItem {};

class TIdFTPLPNovellNetware : public TIdFTPListParserOf<TIdFTPListBase, TIdNovellNetwareFTPListItem, "Novell Netware"> {
public:
    // Expects a TIdNovellBaseFTPListItem or a descendant. False, with no name, for a line without
    // the columns up to the name; a date or time that does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first line, or the second when the first is a total line, decides.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // A leading total line is skipped; every other non-empty line gives an entry.
    bool LoadListing(const TStringList& lines, TIdFTPListItems& items) const override;

protected:
    // The recognition above with the family's own test of the deciding line.
    static bool RecognizesWith(const TStringList& lines, bool (*looksLikeEntry)(std::string_view line));
};

} // namespace vekftp
