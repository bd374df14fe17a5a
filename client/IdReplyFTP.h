// The FTP reply: which received line ends a reply, parse of single- and multi-line replies,
// formatting back into protocol lines, and copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/IdReply.h"

namespace vekftp {

// How the middle lines of a multi-line reply were written: with the code and a hyphen, or
// indented by a blank.
enum TIdReplyRFCFormat : std::uint8_t { rfNormal = 0, rfIndentMidLines = 1 };

class TIdReplyFTP : public TIdReplyRFC {
public:
    TIdReplyFTP() = default;

    void CopyTo(TIdReply& target) const override;
    const TStringList& GetReplyLines() override;
    void SetReplyLines(const TStringList& lines) override;
    // The class a connection makes its replies from (collection and text table are always nil).
    static std::unique_ptr<TIdReply> CreateWithTextTable();
    bool IsLastLine(const std::string& line) const override;

    TIdReplyRFCFormat ReplyFormat = rfNormal;
};

} // namespace vekftp
