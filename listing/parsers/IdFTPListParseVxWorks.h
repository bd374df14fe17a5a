// Wind River VxWorks: a heading "size date time name", lines of size, date, time and name with
// "<DIR>" at the end for a folder, and a closing line beginning with "value".
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdVxWorksFTPListItem : public TIdFTPListItem {};

class TIdFTPLPVxWorks : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdVxWorksFTPListItem, "Wind River VxWorks"> {
public:
    // An impossible date or time raises EConvertError. True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first four words are "size", "date", "time", "name".
    bool IsHeadingLine(std::string_view line) const override;
    // Begins with "value".
    bool IsSummaryLine(std::string_view line) const override;
};

} // namespace vekftp
