// Stratus VOS servers: a listing in sections of files, folders and links, each opened by its own
// heading line and read with its own line layout.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"

namespace vekftp {

class TIdStratusVOSFTPListItem : public TIdFTPListItem {
public:
    // The one-character access code of a folder or file line.
    CompactText AccessCode;
    // Blocks of 4096 bytes, of a folder or file line.
    std::int32_t BlockCount = 0;
    // The file-format word of a file line ("seq", "rel" ...), empty when the line has none.
    CompactText FormatWord;
    CompactText LinkTarget;
};

class TIdFTPLPStratusVOS : public TIdFTPListParserOf<TIdFTPListBase, TIdStratusVOSFTPListItem, "Stratus VOS"> {
public:
    // Reads the line in the layout of the entry's ItemKind (the section it was listed in):
    // ikDirectory a folder line, ikFile a file line, ikSymLink a link; False for any other kind, for
    // an entry of another class, and for a line that is not complete. An impossible date raises
    // EConvertError.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // Every line that is not empty is a heading or an entry line of its section; so an empty
    // listing, or one of headings only, is recognised.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // Follows the sections; a line that fails its fill gives no entry; a link ending in "->" takes
    // its target from the next line and from further lines that begin with "+".
    bool LoadListing(const TStringList& lines, TIdFTPListItems& items) const override;

    // "Files: ... Blocks: ...".
    virtual bool IsFilesHeading(std::string_view line) const;
    // "Dirs: ...".
    virtual bool IsDirsHeading(std::string_view line) const;
    // "Links: ...".
    virtual bool IsLinksHeading(std::string_view line) const;
    // Access code, block count, year-first date, clock time.
    virtual bool IsDirEntryLine(std::string_view line) const;
    // Access code, block count, optional format word, year-first date, clock time.
    virtual bool IsFileEntryLine(std::string_view line) const;
    virtual bool FillDirItem(TIdStratusVOSFTPListItem& item) const;
    virtual bool FillFileItem(TIdStratusVOSFTPListItem& item) const;
    // Date, clock time, name, "->", target.
    virtual bool FillLinkItem(TIdStratusVOSFTPListItem& item) const;

private:
    // The section a heading line opens, or nothing when the line is no heading.
    bool HeadingSection(std::string_view line, TIdFTPItemKind& section) const;
};

} // namespace vekftp
