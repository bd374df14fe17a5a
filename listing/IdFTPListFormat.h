// One listing entry as a line of text, the layout that ftplist and the example host print and
// that scripts read:
//   TYPE<TAB>SIZE<TAB>MODIFIED<TAB>NAME
// TYPE one of dir file link linkdir block char pipe socket, SIZE decimal or "-" when unknown,
// MODIFIED the local modified date as "YYYY-MM-DD hh:mm:ss" or "-" when unknown, NAME last and
// unescaped.
#pragma once

#include <string>
#include <string_view>

#include "listing/IdFTPList.h"
#include "platform/rtl/SysUtils.h"

namespace vekftp {

// The TYPE column's word for the kind.
std::string_view ItemKindText(TIdFTPItemKind kind);
// "YYYY-MM-DD hh:mm:ss", decoded as the runtime's date split decodes it (all zeros out of range).
std::string ListingDateText(TDateTime dateTime);
// The entry's line, without a line break.
std::string FormatListingEntry(const TIdFTPListItem& item);

} // namespace vekftp
