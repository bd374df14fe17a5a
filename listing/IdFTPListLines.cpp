#include "listing/IdFTPListLines.h"

namespace vekftp {

void SplitListingText(std::string_view text, TStringList& lines)
{
    lines.Clear();
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.Add(std::string(text.substr(start)));
            break;
        }
        lines.Add(std::string(text.substr(start, end - start)));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
}

} // namespace vekftp
