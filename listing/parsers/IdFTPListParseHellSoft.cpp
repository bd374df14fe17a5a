/*
 * Recognizes lines by their first character and bracketed rights; reading them is left to the
 * inherited parser.
 */
#include "listing/parsers/IdFTPListParseHellSoft.h"

#include <string>

#include "listing/IdFTPCommon.h"

namespace vekftp {

namespace {

bool LooksLikeHellSoftLine(std::string_view line)
{
    if (line.empty() || std::string_view("dD-").find(line[0]) == std::string_view::npos)
        return false;
    // The brackets must close within twelve characters: in "- [RWCEAFM]" the last one is the
    // eleventh.
    const std::string rights = TextBetweenBrackets(line.substr(0, 12));
    return rights.size() == 7 && IsNovellRightsText(rights);
}

} // namespace

bool TIdFTPLPHellSoft::RecognizesListing(const TStringList& lines, std::string_view, bool) const
{
    return RecognizesWith(lines, LooksLikeHellSoftLine);
}

} // namespace vekftp
