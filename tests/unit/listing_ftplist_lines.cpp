// Splitting a listing transfer's text into lines, as the client and ftplist do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/IdFTPListLines.h"
#include "support/TextFixtures.h"

namespace vekftp {
namespace {

struct Case {
    std::string text;
    std::vector<std::string> lines;
};

std::vector<Case> Cases()
{
    using namespace std::string_literals;
    return {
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
        // Long lines, across the scan's eight-byte steps.
        {"0123456789abcdef\r\n0123456\r0123456789\n", {"0123456789abcdef", "0123456", "0123456789"}},
        {"01234567\n89abcdef\0ghij"s, {"01234567", "89abcdef"}},
    };
}

TEST(ListingLines, SplitsAtEachLineBreakKind)
{
    for (const Case& c : Cases()) {
        TStringList lines;
        lines.Add("left over");
        SplitListingText(c.text, lines);
        EXPECT_EQ(Texts(lines), c.lines) << ::testing::PrintToString(c.text);
    }
}

// Fed in pieces, the text gives the same lines wherever it is cut: in two at every place, and one
// byte at a time.
TEST(ListingLines, PiecesGiveTheLinesOfTheWholeText)
{
    for (const Case& c : Cases()) {
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            TStringList lines;
            TListingLineSplitter splitter(lines);
            splitter.Append(std::string_view(c.text).substr(0, cut));
            splitter.Append(std::string_view(c.text).substr(cut));
            splitter.Finish();
            EXPECT_EQ(Texts(lines), c.lines) << ::testing::PrintToString(c.text) << " cut at " << cut;
        }
        TStringList lines;
        TListingLineSplitter splitter(lines);
        for (char ch : c.text)
            splitter.Append(std::string_view(&ch, 1));
        splitter.Finish();
        EXPECT_EQ(Texts(lines), c.lines) << ::testing::PrintToString(c.text) << " byte by byte";
    }
}

} // namespace
} // namespace vekftp
