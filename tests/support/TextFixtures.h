// Small helpers tests share for text and dates: lists of lines written as vectors and read back
// as vectors, lines joined into one text, local dates by their fields, and conversion errors.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

namespace vekftp {

inline TStringList Lines(const std::vector<std::string>& texts)
{
    TStringList lines;
    for (const auto& t : texts)
        lines.Add(t);
    return lines;
}

// The list's texts in order.
inline std::vector<std::string> Texts(const TStringList& lines)
{
    std::vector<std::string> texts;
    for (const auto& item : lines)
        texts.push_back(item.Text);
    return texts;
}

// The lines as one text, each ended by LF.
inline std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

inline TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return MakeDate(y, mo, d) + MakeTime(h, mi, s, ms);
}

// The message of the conversion error that f raises; "(no exception)" when it raises none.
inline std::string ConvertErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EConvertError& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace vekftp
