// Tandem NonStop Guardian servers: a title line, then name, file code, EOF, date, time,
// group,owner and the RWEP security text in double quotes.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

class TIdTandemGuardianFTPListItem : public TIdOwnerFTPListItem {
public:
    CompactText FileGroup;
    std::int32_t FileCode = 0;
    // The security text without its double quotes.
    CompactText SecurityText;
};

class TIdFTPLPTandemGuardian
    : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdTandemGuardianFTPListItem, "Tandem NonStop Guardian"> {
public:
    // Always True; a date or time that does not exist is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // Exactly the seven title words "File Code EOF Last Modification Owner RWEP".
    bool IsHeadingLine(std::string_view line) const override;
};

} // namespace vekftp
