// CONNECT:Enterprise for UNIX servers in three forms: the plain form (status flags and protocol,
// then an ls-like line), the dollar form (owner, size, <name> and a YYMMDD-HHMM stamp, with a count
// footer) and the ROOT form (fixed columns of mailboxes, with a mailbox-count footer).
#pragma once

#include <string>
#include <string_view>

#include "listing/IdFTPListParseBase.h"
#include "listing/IdFTPListParserOf.h"
#include "listing/IdFTPListTypes.h"

namespace vekftp {

class TIdSterCommEntUxFTPListItem : public TIdOwnerFTPListItem {
public:
    // The first column: 10 flag characters and a 3-character protocol.
    CompactText FlagsAndProtocol;
    // The second column.
    CompactText ProtocolCode;
};

class TIdSterCommEntUxNSFTPListItem : public TIdOwnerFTPListItem {};

class TIdSterCommEntUxRootFTPListItem : public TIdMinimalFTPListItem {};

class TIdFTPLPSterCommEntUx
    : public TIdFTPListParserOf<TIdFTPListBase, TIdSterCommEntUxFTPListItem, "CONNECT:Enterprise for UNIX"> {
public:
    // Always True; a date or time that does not exist is left unknown. A line that ends before its
    // month gives an entry without date or name.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first line: a flags-and-protocol word, one blank, a protocol code.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
};

class TIdFTPLPSterCommEntUxNS
    : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdSterCommEntUxNSFTPListItem, "CONNECT:Enterprise for UNIX$$"> {
public:
    // Always True; a stamp that names no possible date or time is left unknown.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first line: the footer, or a stamp after the name and the protocol, mode and flags.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // "Total Number of ... batch ... listed:".
    bool IsSummaryLine(std::string_view line) const override;

    // Removes a leading "+".
    static void StripLeadingPlus(std::string& text);
};

class TIdFTPLPSterCommEntUxRoot : public TIdFTPListParserOf<TIdFTPListBaseHeader, TIdSterCommEntUxRootFTPListItem,
                                                            "CONNECT:Enterprise for UNIX ROOT"> {
public:
    // Every mailbox is a folder named from character 27. Always True.
    bool FillItem(TIdFTPListItem& item, std::string_view path) const override;
    // The first line: the footer, or the column mask of a mailbox line.
    bool RecognizesListing(const TStringList& lines, std::string_view systemDescription, bool details) const override;
    // "Total number of Mailboxes = ".
    bool IsSummaryLine(std::string_view line) const override;
};

// Exactly 13 characters: 10 flag characters and a protocol.
bool IsFlagsAndProtocolWord(std::string_view word);
// A YYMMDD-HHMM stamp with a month, day, hour and minute in range; the year is not tested.
bool LooksLikeSterCommStamp(std::string_view text);

} // namespace vekftp
