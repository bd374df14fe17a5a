// NCSA for MS-DOS (CU/TCP): name, size or "<DIR>", month-day-year date, clock time; closed by a
// line ending in "Bytes Available".
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdNCSAforDOSFTPListItem : public TIdFTPListItem {};

class TIdFTPLPNCSAforDOS
    : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdNCSAforDOSFTPListItem, "NCSA for MS-DOS (CU/TCP)"> {
public:
    // Reads as far as the line goes; an impossible date or time raises EConvertError. True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The last line is the summary line.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // The listing has no heading lines.
    bool IsHeadingLine(std::string_view line) const override;
    // The last two words, dashes counting as blanks, are "Bytes" and "Available".
    bool IsSummaryLine(std::string_view line) const override;
};

} // namespace vekftp
