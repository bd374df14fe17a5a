// Splitting a listing transfer's text into lines, as the client and ftplist do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListLines.h"

namespace vekftp {
namespace {

TEST(ListingLines, SplitsAtEachLineBreakKind)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {" a \t\r\n", {" a \t"}},
        // A NUL byte ends the text.
        {"a\r\nb\0c\r\nd"s, {"a", "b"}},
        {"\0a"s, {}},
    };
    for (const Case& c : cases) {
        TStringList lines;
        lines.Add("left over");
        SplitListingText(c.text, lines);
        std::vector<std::string> got;
        for (const auto& item : lines)
            got.push_back(item.Text);
        EXPECT_EQ(got, c.lines) << ::testing::PrintToString(c.text);
    }
}

} // namespace
} // namespace vekftp
