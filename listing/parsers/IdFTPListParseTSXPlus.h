// TSX+ servers: several entries per line, each a name with extension and a block count (the
// extension "dsk" marks a folder); closed by a "Directory [...] / ... Files ... Blocks" line.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

// Neither size nor date: the listing gives blocks only.
class TIdTSXPlusFTPListItem : public TIdMinimalFTPListItem {
public:
    std::int32_t BlockCount = 0;
    // The collection the entry was made in, where the further entries of its line go.
    TIdFTPListItems* Collection = nullptr;
};

class TIdFTPLPTSXPlus : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdTSXPlusFTPListItem, "TSX+"> {
public:
    // Reads the line's first group into the entry and makes one further entry in the entry's
    // collection for every group after it, in line order. The second entry of a line carries the
    // whole line as RawLine, every later one the text from the group before its own. An entry
    // made elsewhere than by CreateItem has no collection and gets its first group only. True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // Some line, looked for from the last, is the summary line.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // The listing has no heading lines.
    bool IsHeadingLine(std::string_view line) const override;
    // "Directory", a part in square brackets, "/", then text holding "Files" and "Block".
    bool IsSummaryLine(std::string_view line) const override;
};

} // namespace vekftp
