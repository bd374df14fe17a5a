// The registry's detection and load: the first line is the system reply, the rest the listing.
// The engine asks without the system reply, the client with it, after LIST and after NLST.
#include "listing/IdFTPListParseBase.h"
#include "tests/fuzz/FuzzInput.h"

using namespace vekftp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text = fuzz::AsText(data, size);
    const std::string system = fuzz::TakeLine(text);
    const TStringList lines = fuzz::ListingLines(text);
    fuzz::Refusable([&] {
        TIdFTPListItems items;
        std::string format;
        DetectAndLoadListing(lines, items, format, "", true);
    });
    for (bool details : {true, false}) {
        fuzz::Refusable([&] {
            TIdFTPListItems items;
            std::string format;
            TIdFTPListParseClass parserClass = nullptr;
            DetectAndLoadListingWithClass(lines, items, format, parserClass, system, details);
        });
    }
    return 0;
}
