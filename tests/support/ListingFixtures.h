// Small helpers the listing parser tests share: the text and date helpers, entry names, one entry
// made as the listing pass makes it or by the pass itself, and passing a listing through the registry as the client
// does.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "listing/IdFTPList.h"
#include "listing/IdFTPListParseBase.h"
#include "support/TextFixtures.h"

namespace vekftp {

// The entries' names in collection order.
inline std::vector<std::string> Names(const TIdFTPListItems& items)
{
    std::vector<std::string> names;
    for (const TIdFTPListItem* item : items)
        names.push_back(item->FileName().str());
    return names;
}

// Passes the lines through the registry as a listing with details and no system reply; the
// pass must succeed. The name of the format that took the listing.
inline std::string DetectListing(const std::vector<std::string>& lines, TIdFTPListItems& items)
{
    std::string format;
    EXPECT_TRUE(DetectAndLoadListing(Lines(lines), items, format, "", true)) << format;
    return format;
}

// The registry hands the lines to the named format, which makes that many entries.
inline void ExpectDetectedAs(const std::vector<std::string>& lines, const std::string& format, std::size_t entries)
{
    SCOPED_TRACE(format);
    TIdFTPListItems items;
    EXPECT_EQ(DetectListing(lines, items), format);
    EXPECT_EQ(items.Count(), entries);
}

// Entry tests: each makes one entry at a time in items_.
class ListingEntries : public ::testing::Test {
protected:
    // The entry the parser makes of the line as its listing pass does: of the parser's own entry
    // class (Entry or derived from it), given the line and filled, FillItem answering filled.
    template<class Entry = TIdFTPListItem>
    Entry& Fill(const TIdFTPListBase& parser, const std::string& line, bool filled = true)
    {
        items_.Clear();
        TIdFTPListItem* item = parser.CreateItem(items_);
        item->RawLine = line;
        EXPECT_EQ(parser.FillItem(*item, ""), filled) << line;
        auto* entry = dynamic_cast<Entry*>(item);
        EXPECT_NE(entry, nullptr) << line;
        return *entry;
    }

    // The one entry the parser's own listing pass makes of the line, of the class Entry.
    template<class Entry = TIdFTPListItem> const Entry& Parse(const TIdFTPListBase& parser, const std::string& line)
    {
        items_.Clear();
        EXPECT_TRUE(parser.LoadListing(Lines({line}), items_)) << line;
        EXPECT_EQ(items_.Count(), 1u) << line;
        const auto* entry = dynamic_cast<const Entry*>(items_[0]);
        EXPECT_NE(entry, nullptr) << line;
        return *entry;
    }

    TIdFTPListItems items_;
};

} // namespace vekftp
