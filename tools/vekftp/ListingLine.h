// One listing entry as a line of text, in the layout ftplist prints:
//   TYPE<TAB>SIZE<TAB>MODIFIED<TAB>NAME
// TYPE one of dir file link linkdir block char pipe socket, SIZE decimal or "-", MODIFIED the
// local modified date as "YYYY-MM-DD hh:mm:ss" or "-", NAME last and unescaped.
#pragma once

#include <string>

#include "listing/IdFTPList.h"

namespace vekftp::host {

std::string ListingLine(const TIdFTPListItem& item);
// "YYYY-MM-DD hh:mm:ss" of a date-time value (days since 1899-12-30, time of day as the fraction,
// decoded with floor semantics).
std::string DateTimeText(double dateTime);

} // namespace vekftp::host
