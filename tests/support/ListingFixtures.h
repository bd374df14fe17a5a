// Small helpers the listing parser tests share: the text and date helpers, entry names, and
// passing a listing through the registry as the client does.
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

} // namespace vekftp
