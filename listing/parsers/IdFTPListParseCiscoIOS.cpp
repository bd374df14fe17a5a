/*
 * Recognises the server by its system description alone, ignoring the listed lines.
 */
#include "listing/parsers/IdFTPListParseCiscoIOS.h"

namespace vekftp {

bool TIdFTPLPCiscoIOS::RecognizesListing(const TStringList&, std::string_view systemDescription, bool) const
{
    return systemDescription.starts_with("Cisco IOS ");
}

} // namespace vekftp
