#include "listing/parsers/IdFTPListParseCiscoIOS.h"

namespace vekftp {

TIdFTPListItem* TIdFTPLPCiscoIOS::CreateItem(TIdFTPListItems& items) const
{
    return items.Add<TIdCiscoIOSFTPListItem>();
}

std::string_view TIdFTPLPCiscoIOS::FormatName() const
{
    return "Cisco IOS";
}

bool TIdFTPLPCiscoIOS::RecognizesListing(const TStringList&, std::string_view systemDescription, bool) const
{
    return systemDescription.starts_with("Cisco IOS ");
}

} // namespace vekftp
