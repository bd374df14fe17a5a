// The MLSD reader: the listing goes to the machine-listing parser by its identifier, as the client
// sends every MLSD listing, and the dates it read are split again; each line's facts are also split
// on their own.
#include "listing/IdFTPCommon.h"
#include "listing/IdFTPListParseBase.h"
#include "tests/fuzz/FuzzInput.h"

using namespace vekftp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TStringList lines = fuzz::ListingLines(fuzz::AsText(data, size));
    fuzz::Refusable([&] {
        TIdFTPListItems items;
        LoadListingWithFormat(lines, items, "MLST");
        // The engine reports each entry's dates by their parts.
        for (const TIdFTPListItem* item : items) {
            int y, mo, d, h, mi, s, ms;
            SplitDate(item->LastModified, y, mo, d);
            SplitTime(item->LastModifiedUtc, h, mi, s, ms);
        }
    });
    for (const auto& line : lines) {
        TStringList facts;
        std::string name;
        SplitFactsAndName(line.Text, facts, ";", " ", name);
    }
    return 0;
}
