/*
 * Turns one listing entry into a line of text: FormatListingEntry joins the columns, with
 * ItemKindText and ListingDateText supplying the kind and date.
 */
#include "listing/IdFTPListFormat.h"

#include <cstdio>

#include "platform/rtl/DateUtils.h"

namespace vekftp {

std::string_view ItemKindText(TIdFTPItemKind kind)
{
    switch (kind) {
    case ikDirectory: return "dir";
    case ikFile: return "file";
    case ikSymLink: return "link";
    case ikSymLinkToDirectory: return "linkdir";
    case ikBlockDevice: return "block";
    case ikCharDevice: return "char";
    case ikPipe: return "pipe";
    case ikSocket: return "socket";
    }
    // A kind with no case above reads as a plain file.
    return "file";
}

std::string ListingDateText(TDateTime dateTime)
{
    int y, mo, d, h, mi, s, ms;
    SplitDate(dateTime, y, mo, d);
    SplitTime(dateTime, h, mi, s, ms);
    // A four-digit year needs 19 characters plus the NUL; snprintf cuts longer text to fit.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return text;
}

std::string FormatListingEntry(const TIdFTPListItem& item)
{
    std::string line(ItemKindText(item.ItemKind));
    line += '\t';
    // The flag decides, not the value: a known size of 0 prints "0".
    line += item.HasSize ? std::to_string(item.Size) : "-";
    line += '\t';
    line += item.HasLastModified ? ListingDateText(item.LastModified) : "-";
    line += '\t';
    // Coming last, a name containing a tab shifts no other column.
    line += item.FileName().view();
    return line;
}

} // namespace vekftp
