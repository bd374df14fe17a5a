// The DOS-like listing of Windows NT servers: date, clock time with AM/PM, "<DIR>" or the size in
// fixed columns, then the name.
#pragma once

#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdWindowsNTFTPListItem : public TIdFTPListItem {
public:
    // A junction's target, the text after " => ".
    CompactText LinkTarget;
};

class TIdFTPLPWindowsNT : public TIdFTPListParserOf<TIdFTPListBase, TIdWindowsNTFTPListItem, "Windows NT"> {
public:
    // Always True; a date or time that cannot be read leaves LastModified 0.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The last line that starts with a date and has a folder or size column in place decides.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // Recursive listings: a folder banner sets the path of the entries after it.
    bool LoadListing(const TStringList& lines, TIdFTPListItems& items) const override;
};

} // namespace vekftp
