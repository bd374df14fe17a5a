/*
 * Chooses the parser by the system reply alone, then takes a whole line as one name.
 */
#include "listing/parsers/IdFTPListParseNCSAForMACOS.h"

namespace vekftp {

bool TIdFTPLPNCSAforMACOS::RecognizesListing(const TStringList&, std::string_view systemDescription, bool) const
{
    return systemDescription == "MAC NCSA";
}

bool TIdFTPLPNCSAforMACOS::FillItem(TIdFTPListItem& item, std::string_view) const
{
    std::string_view name = item.RawLine.view();
    // back() needs a character, hence the empty test; "Docs/" becomes the folder "Docs".
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
        item.ItemKind = ikDirectory;
        name.remove_suffix(1);
    } else {
        item.ItemKind = ikFile;
    }
    item.SetFileName(name);
    return true;
}

} // namespace vekftp
