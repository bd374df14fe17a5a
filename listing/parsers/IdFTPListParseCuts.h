// Small cuts that the word- and column-driven parsers share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/rtl/TextRoutines.h"

namespace vekftp {

// The text before the next blank; rest loses it and the blanks that follow it.
inline std::string CutWordAndBlanks(std::string& rest)
{
    std::string word = CutToken(rest, " ");
    rest = TrimTextLeft(rest);
    return word;
}

// Characters first to last (1-based, both included), clipped to the line; empty past its end.
inline std::string_view LineColumns(std::string_view line, std::size_t first, std::size_t last)
{
    if (first < 1 || first > line.size() || last < first)
        return {};
    return line.substr(first - 1, last - first + 1);
}

// Characters from first (1-based) to the end of the line; empty past its end.
inline std::string_view LineColumnsFrom(std::string_view line, std::size_t first)
{
    if (first < 1 || first > line.size())
        return {};
    return line.substr(first - 1);
}

// The character at the 1-based position, NUL past the end of the line.
inline char LineColumnAt(std::string_view line, std::size_t position)
{
    return position >= 1 && position <= line.size() ? line[position - 1] : '\0';
}

} // namespace vekftp
