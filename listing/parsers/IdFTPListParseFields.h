// Reading the fields that BreakIntoFields cut from a line: a layout whose later columns may be
// missing reads each field only when the line has it.
#pragma once

#include <cstddef>
#include <string_view>

#include "listing/IdFTPCommon.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

// The fields of the text at blanks (BreakIntoFields).
inline TStringList FieldsOf(std::string_view text)
{
    TStringList fields;
    BreakIntoFields(text, fields);
    return fields;
}

// True when the list holds a field n (1-based).
inline bool HasField(const TStringList& fields, std::size_t n)
{
    return n >= 1 && n <= fields.Count();
}

// Field n (1-based), empty text when the list has fewer fields.
inline std::string_view FieldAt(const TStringList& fields, std::size_t n)
{
    return HasField(fields, n) ? std::string_view(fields[n - 1]) : std::string_view();
}

// The year-first date of field d plus the clock time of field t; each is read only when the list
// has it, and nothing changes without the date field. An impossible date or time raises
// EConvertError with the target unchanged.
inline void ReadYearFirstDateAndTime(const TStringList& fields, std::size_t d, std::size_t t, TDateTime& target)
{
    if (!HasField(fields, d))
        return;
    TDateTime value = ParseYearMonthDay(FieldAt(fields, d));
    if (HasField(fields, t))
        value += ParseClockTime(FieldAt(fields, t));
    target = value;
}

} // namespace vekftp
