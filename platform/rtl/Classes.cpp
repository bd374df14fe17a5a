/*
 * Searches, joins and compares string lists by their texts alone; the integer objects play no
 * part.
 */
#include "platform/rtl/Classes.h"

namespace vekftp {

long TStringList::IndexOf(const std::string& text) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Text == text)
            return static_cast<long>(i);
    return -1;
}

std::string TStringList::Text(const std::string& lineBreak) const
{
    std::string out;
    for (const auto& item : items_) {
        out += item.Text;
        // The last entry gets a break too: "a" and "b" give "a\r\nb\r\n", an empty list gives "".
        out += lineBreak;
    }
    return out;
}

bool TStringList::operator==(const TStringList& other) const
{
    if (items_.size() != other.items_.size())
        return false;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Text != other.items_[i].Text)
            return false;
    return true;
}

} // namespace vekftp
