/*
 * Splits received FTP reply lines into a code and a list of texts, and builds protocol lines from
 * that pair again. SetReplyLines strips the code and records in ReplyFormat how middle lines were
 * written; GetReplyLines reads that flag when it rebuilds them. IsLastLine judges one line by
 * itself, without looking at the stored reply.
 */
#include "client/IdReplyFTP.h"

#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {
// Text from character 5 on (1-based), empty when the line is shorter.
std::string TextAfterCode(const std::string& line)
{
    return line.size() > 4 ? line.substr(4) : std::string();
}
} // namespace

std::unique_ptr<TIdReply> TIdReplyFTP::CreateWithTextTable()
{
    return std::make_unique<TIdReplyFTP>();
}

bool TIdReplyFTP::IsLastLine(const std::string& line) const
{
    if (line.size() <= 3)
        return ParsesAsInteger(line);
    // The size check above makes line[3] valid. "226 Done" and a bare "226" end a reply,
    // "226-Done" does not.
    return ParsesAsInteger(line.substr(0, 3)) && line[3] == ' ';
}

void TIdReplyFTP::SetReplyLines(const TStringList& lines)
{
    Clear();
    ReplyFormat = rfNormal;
    if (lines.Empty())
        return;
    std::string code = TrimText(lines[0].substr(0, 4));
    // "220 Hi" was already trimmed to "220"; "220-Hi" arrives as "220-" and loses its hyphen here.
    if (code.size() == 4 && code[3] == '-')
        code.resize(3);
    SetCode(code);
    text_.Add(TextAfterCode(lines[0]));
    for (std::size_t i = 1; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        if (EqualsIgnoringCase(line.substr(0, 3), code_)) {
            text_.Add(TextAfterCode(line));
        } else {
            text_.Add(TrimTextLeft(line));
            // One indented line switches the format for the whole reply.
            if (!line.empty() && line[0] == ' ')
                ReplyFormat = rfIndentMidLines;
        }
    }
}

const TStringList& TIdReplyFTP::GetReplyLines()
{
    replyLines_.Clear();
    const int code = CodeValue();
    if (code < 1) {
        replyLines_ = text_;
        return replyLines_;
    }
    const std::string c = std::to_string(code);
    if (text_.Empty()) {
        replyLines_.Add(c);
        return replyLines_;
    }
    // Cannot wrap, since empty text returned above. Code 211 with texts A, B, C gives "211-A",
    // "211-B", "211 C"; when indented, the middle line is " B".
    const std::size_t last = text_.Count() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        if (i == last)
            replyLines_.Add(c + " " + text_[i]);
        else if (ReplyFormat == rfIndentMidLines && i > 0)
            replyLines_.Add(" " + text_[i]);
        else
            replyLines_.Add(c + "-" + text_[i]);
    }
    return replyLines_;
}

void TIdReplyFTP::CopyTo(TIdReply& target) const
{
    if (&target == this)
        return;
    if (auto* ftp = dynamic_cast<TIdReplyFTP*>(&target)) {
        ftp->ReplyFormat = ReplyFormat;
        ftp->SetCodeValue(CodeValue());
        ftp->SetText(text_);
        return;
    }
    TIdReplyRFC::CopyTo(target);
}

} // namespace vekftp
