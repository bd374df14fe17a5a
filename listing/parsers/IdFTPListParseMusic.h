// MUSIC/SP servers: a title line, then name, record length and format, size in kilobytes, read
// date, write date and time, writer, optional attributes and the record count.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

class TIdMusicFTPListItem : public TIdRecFTPListItem {
public:
    // The By column.
    CompactText FileOwner;
};

class TIdFTPLPMusic : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdMusicFTPListItem, "MUSIC/SP"> {
public:
    // Always True; a write date or time that does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // "File name RlenRf Size Read Write By Attrbs #Recs", or any title whose eighth word is
    // "Attrbs#Recs".
    bool IsHeadingLine(std::string_view line) const override;
};

} // namespace vekftp
