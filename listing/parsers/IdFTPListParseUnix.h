// The long listing of Unix-like servers (ls -l and its variants) and of Unitree servers, which add
// a residence code and a detail column between the group and the size.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

class TListingToday;

class TIdUnixFTPListItem : public TIdUnixBaseFTPListItem {
public:
    // The numeric columns in front of the permissions, 0 when there is none.
    std::int32_t SecondLeadingNumber = 0;
    std::int32_t FirstLeadingNumber = 0;
};

class TIdUnitreeFTPListItem : public TIdUnixFTPListItem {
public:
    bool Archived = false;
    CompactText ResidenceDetail;
};

class TIdFTPLPUnix : public TIdFTPListParserOf<TIdFTPListBase, TIdUnixFTPListItem, "Unix"> {
public:
    // Expects a TIdUnixFTPListItem or a descendant. Always True; an impossible date raises
    // EConvertError with the entry left half-filled.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first entry line decides between Unix and Unitree; total lines and folder banners before
    // it are passed over.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // Recursive listings: a folder banner sets the path of the entries after it.
    bool LoadListing(const TStringList& lines, TIdFTPListItems& items) const override;

    // The single pass over the line shape nearly every server writes; False with the entry untouched
    // for any other shape. Where it is True, FillItemByWords gives the same entry.
    bool FillCommonItem(TIdUnixFTPListItem& item, std::string_view path) const;
    // The word-by-word reading of every line shape.
    bool FillItemByWords(TIdUnixFTPListItem& item, std::string_view path) const;

    virtual bool LooksLikeUnixEntry(std::string_view line) const;
    virtual bool LooksLikeUnitreeEntry(std::string_view line) const;
    virtual bool IsUnitreeTitleLine(std::string_view line) const;

private:
    // The readings above against today's date as the pass keeps it.
    bool FillWith(TIdFTPListItem& item, std::string_view path, TListingToday& today) const;
    bool FillCommonItem(TIdUnixFTPListItem& item, std::string_view path, TListingToday& today) const;
    bool FillItemByWords(TIdUnixFTPListItem& item, std::string_view path, TListingToday& today) const;
};

class TIdFTPLPUnitree : public TIdFTPListParserOf<TIdFTPLPUnix, TIdUnitreeFTPListItem, "Unitree"> {};

} // namespace vekftp
