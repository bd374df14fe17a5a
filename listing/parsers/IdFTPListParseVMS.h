// VMS servers: an optional DEV:[DIR] header, entries of name;version, blocks, date, time, owner
// and protection whose columns may wrap onto indented lines, summary footers, and recursive
// listings in which a further header opens each sub-folder.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

class TIdVMSFTPListItem : public TIdOwnerFTPListItem {
public:
    CompactText FileGroup;
    CompactText OwnerAccess;
    CompactText WorldAccess;
    CompactText SystemAccess;
    CompactText GroupAccess;
    std::int64_t BlockCount = 0;
    // 512 when BlockCount was read, else 0.
    std::int32_t BlockLength = 0;
    std::int32_t FileVersion = 0;
};

class TIdFTPLPVMS : public TIdFTPListParserOf<TIdFTPListBase, TIdVMSFTPListItem, "VMS"> {
public:
    // Always True. Size and date are known only when the columns give them; a date column
    // without a month name, or an impossible date or time, leaves the date unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first line that is not empty: a header, or a first word of name;version.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // Headers, footers and continuation lines are told apart across lines.
    bool LoadListing(const TStringList& lines, TIdFTPListItems& items) const override;

    // Ends in "]" and holds ":[" (DEV:[DIR]).
    static bool IsDirectoryHeader(std::string_view line);
    // Begins with a blank (not a TAB) and holds no ";".
    static bool IsContinuationLine(std::string_view line);
    // "Total of n files, m blocks." or "Grand total of ...", with the full stop.
    static bool IsFooterLine(std::string_view line);
};

} // namespace vekftp
