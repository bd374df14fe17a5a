// Splitting of a listing transfer's text into lines, shared by the client's listing retrieval and
// the ftplist tool so that both see the same lines.
#pragma once

#include <string_view>

#include "platform/rtl/Classes.h"

namespace vekftp {

// Replaces the lines with the text split at CR LF, CR or LF. A line break at the very end adds no
// empty line; a NUL byte ends the text.
void SplitListingText(std::string_view text, TStringList& lines);

} // namespace vekftp
