// MPE/iX servers: the LISTF form (ACCOUNT= GROUP= line, column titles, the name in the first eight
// characters) and the POSIX form (PATH= line, column titles, the name last, "/" for a folder).
// Both give record size and type, end of file and limit, and no date; the size in bytes is the end
// of file times the record size.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

// RecordLength is the record size in bytes.
class TIdMPiXFTPListItem : public TIdRecFTPListItem {
public:
    TIdMPiXFTPListItem() { HasLastModified = false; }
    // The file's limit in records.
    std::int32_t FileLimit = 0;
};

// The common base of both forms; not registered.
class TIdFTPLPMPiXBase : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdMPiXFTPListItem, "MPE/iX:  "> {
public:
    // A heading line: the headings repeat for each group of a listing.
    bool IsSummaryLine(std::string_view line) const override;
    // The second title line (SIZE TYP EOF LIMIT ...) or the "@ not found" answer, as words.
    virtual bool IsSecondHeadingColumns(const TStringList& columns) const;
};

class TIdFTPLPMPiX : public TIdFTPListParserOf<TIdFTPLPMPiXBase, TIdMPiXFTPListItem, "MPE/iX:  LISTF"> {
public:
    // Always True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool IsHeadingLine(std::string_view line) const override;
};

class TIdFTPLPMPiXWithPOSIX : public TIdFTPListParserOf<TIdFTPLPMPiXBase, TIdMPiXFTPListItem, "MPE/iX:  With POSIX"> {
public:
    // Always True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    bool IsHeadingLine(std::string_view line) const override;
};

} // namespace vekftp
