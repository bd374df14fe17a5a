// Cutting a listing line into blank-separated words, as the word-by-word parsers read their lines.
#pragma once

#include <string>

#include "platform/rtl/TextRoutines.h"

namespace vekftp {

// The text before the first blank; the text loses it and that one blank, so further blanks stay
// at its head. Without a blank: the whole text, which becomes empty.
inline std::string CutWord(std::string& text)
{
    return CutToken(text, " ");
}

// CutWord after the leading blanks (codes <= 32) are removed from the text.
inline std::string NextWord(std::string& text)
{
    text = TrimTextLeft(text);
    return CutWord(text);
}

// CutWord after the text is trimmed at both ends.
inline std::string NextTrimmedWord(std::string& text)
{
    text = TrimText(text);
    return CutWord(text);
}

} // namespace vekftp
