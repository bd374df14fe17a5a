/*
 * Recognizes the heading and the closing total by their exact words, and fills an entry from two
 * addresses, a length and a name, cut from the left in that order.
 */
#include "listing/parsers/IdFTPListParseXecomMicroRTOS.h"

#include <string>

#include "listing/IdFTPCommon.h"
#include "listing/parsers/IdFTPListParseWords.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

bool TIdFTPLPXecomMicroRTOS::IsHeadingLine(std::string_view line) const
{
    TStringList words;
    BreakIntoFields(line, words, " ");
    return words.Count() == 5 && words[0] == "Start" && words[1] == "End" && words[2] == "length" &&
           words[3] == "File" && words[4] == "name";
}

bool TIdFTPLPXecomMicroRTOS::IsSummaryLine(std::string_view line) const
{
    TStringList words;
    BreakIntoFields(line, words, " ");
    return words.Count() == 7 && words[0] == "**" && words[1] == "Total" && ParsesAsInteger(words[2]) &&
           words[3] == "files," && ParsesAsInteger(words[4]) && words[5] == "bytes" && words[6] == "**";
}

bool TIdFTPLPXecomMicroRTOS::FillItem(TIdFTPListItem& item, std::string_view) const
{
    std::string text = TrimTextLeft(item.RawLine.view());
    // The "$" in front makes the conversion read the word as hexadecimal: "1F" becomes 31. An
    // unreadable word gives 0.
    const std::int32_t start = TextToIntDef("$" + CutWord(text), 0);
    const std::int32_t end = TextToIntDef("$" + NextWord(text), 0);
    // An item of another class still gets its size and name; only the addresses are dropped.
    if (auto* entry = dynamic_cast<TIdXecomMicroRTOSTPListItem*>(&item)) {
        entry->StartAddress = start;
        entry->EndAddress = end;
    }
    item.Size = TextToInt64Def(NextWord(text), 0);
    // The name is the whole remainder, so blanks inside it are kept.
    item.SetFileName(TrimTextLeft(text));
    return true;
}

} // namespace vekftp
