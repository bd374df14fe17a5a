// Splitting of a listing transfer's text into lines, shared by the client's listing retrieval and
// the ftplist tool so that both see the same lines.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/Classes.h"

namespace vekftp {

// Replaces the lines with the text split at CR LF, CR or LF. A line break at the very end adds no
// empty line; a NUL byte ends the text.
void SplitListingText(std::string_view text, TStringList& lines);

// The same split, fed with the text in pieces as they arrive (a line or a CR LF may be cut
// anywhere between two pieces), so that the whole text is never held at once. The lines are
// appended to the list given.
class TListingLineSplitter {
public:
    explicit TListingLineSplitter(TStringList& lines) : lines_(lines) {}

    void Append(std::string_view piece);
    // The text is complete: a last line without a line break is added.
    void Finish();

private:
    void AddLine(std::string_view tail);

    TStringList& lines_;
    std::string partial_; // the start of a line whose break has not arrived yet
    bool afterCR_ = false; // the last piece ended with CR: an LF first in the next belongs to it
    bool ended_ = false; // a NUL byte came: nothing after it counts
};

} // namespace vekftp
