// Every registered parser class directly, whatever the detection would choose: the listing is
// offered to each class's recogniser and loaded by each.
#include "listing/IdFTPListParseBase.h"
#include "listing/parsers/IdAllFTPListParsers.h"
#include "tests/fuzz/FuzzInput.h"

using namespace vekftp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text = fuzz::AsText(data, size);
    const std::string system = fuzz::TakeLine(text);
    const TStringList lines = fuzz::ListingLines(text);
    for (TIdFTPListParseClass parser : ListParserTable()) {
        fuzz::Refusable([&] {
            parser->RecognizesListing(lines, system, true);
            parser->RecognizesListing(lines, system, false);
        });
        fuzz::Refusable([&] {
            TIdFTPListItems items;
            parser->LoadListing(lines, items);
        });
    }
    return 0;
}
