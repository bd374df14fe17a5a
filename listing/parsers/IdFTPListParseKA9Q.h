// KA9Q servers: several entries per line, each a name ending in "/" (a folder) or a name and a
// size, then a clock time and a month/day/year date; closed by a line counting the files, or "#".
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdKA9QFTPListItem : public TIdFTPListItem {
public:
    // The collection the entry was made in, where the further entries of its line go.
    TIdFTPListItems* Collection = nullptr;
};

class TIdFTPLPKA9Q : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdKA9QFTPListItem, "KA9Q"> {
public:
    // Reads the line's first group into the entry and makes one further entry in the entry's
    // collection for every group after it, in line order; each further entry's RawLine is the
    // text from its group to the end of the line. An entry made elsewhere than by CreateItem has
    // no collection and gets its first group only. An impossible date or time raises
    // EConvertError. True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first line begins with a folder or a file group.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // The listing has no heading lines.
    bool IsHeadingLine(std::string_view line) const override;
    // "#", or a second word (dashes counting as blanks) "files.", "file.", "files" or "file".
    bool IsSummaryLine(std::string_view line) const override;
};

} // namespace vekftp
