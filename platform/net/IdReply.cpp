/*
 * Holds a reply as a code in text form plus a list of lines, and converts between that and the
 * lines of the protocol. The base class passes lines through unchanged, while the RFC class adds
 * the code to them and strips it again. A change of code empties the text, so the code has to be
 * set before the text.
 */
#include "platform/net/IdReply.h"

#include "platform/net/IdException.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

bool TIdReply::IsValidCode(const std::string& code)
{
    // A blank code is valid and means "no code"; text that is not a number falls back to 0 and
    // fails the range.
    if (TrimText(code).empty())
        return true;
    const int value = TextToIntDef(code, 0);
    return value >= 100 && value <= 999;
}

void TIdReply::SetCode(const std::string& code)
{
    if (code == code_)
        return;
    if (!IsValidCode(code))
        throw EIdException("Reply Code is not valid: " + code);
    text_.Clear();
    code_ = code;
}

int TIdReply::CodeValue() const
{
    return TextToIntDef(code_, 0);
}

void TIdReply::SetCodeValue(int value)
{
    SetCode(std::to_string(value));
}

void TIdReply::Clear()
{
    code_.clear();
    text_.Clear();
}

void TIdReply::RaiseAsException() const
{
    std::string message;
    for (std::size_t i = 0; i < text_.Count(); ++i) {
        if (i > 0)
            message += "\r\n";
        message += text_[i];
    }
    throw EIdReplyRFCError(CodeValue(), message);
}

void TIdReply::CopyTo(TIdReply& target) const
{
    if (&target == this)
        return;
    // Code first: setting it afterwards could empty the text just copied.
    target.SetCode(code_);
    target.text_ = text_;
}

const TStringList& TIdReply::GetReplyLines()
{
    replyLines_ = text_;
    return replyLines_;
}

void TIdReply::SetReplyLines(const TStringList& lines)
{
    Clear();
    text_ = lines;
}

bool TIdReply::IsLastLine(const std::string&) const
{
    return true;
}

void TIdReplyRFC::CopyTo(TIdReply& target) const
{
    if (&target == this)
        return;
    target.SetCodeValue(CodeValue());
    target.SetText(text_);
}

// The result refers to a member that the next call rebuilds.
const TStringList& TIdReplyRFC::GetReplyLines()
{
    replyLines_.Clear();
    const int code = CodeValue();
    if (code < 1) {
        replyLines_ = text_;
    } else if (text_.Empty()) {
        replyLines_.Add(std::to_string(code));
    } else {
        const std::string c = std::to_string(code);
        // Code 230 with lines "a" and "b" gives "230-a" and "230 b".
        for (std::size_t i = 0; i < text_.Count(); ++i)
            replyLines_.Add(c + (i + 1 == text_.Count() ? " " : "-") + text_[i]);
    }
    return replyLines_;
}

void TIdReplyRFC::SetReplyLines(const TStringList& lines)
{
    Clear();
    if (lines.Empty())
        return;
    SetCode(TrimText(lines[0].substr(0, 3)));
    // Drops the four-character prefix, so "230 ok" leaves "ok"; a shorter line stays as an empty
    // entry.
    for (const auto& item : lines)
        text_.Add(item.Text.size() > 4 ? item.Text.substr(4) : std::string());
}

bool TIdReplyRFC::IsLastLine(const std::string& line) const
{
    return line.size() >= 4 && IsDigitChar(line[0]) && IsDigitChar(line[1]) && IsDigitChar(line[2]) && line[3] == ' ';
}

} // namespace vekftp
