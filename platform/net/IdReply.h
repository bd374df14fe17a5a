// A protocol reply: a three-digit code and its text lines, with the parse and format that the
// reply classes override.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/Classes.h"

namespace vekftp {

class TIdReply {
public:
    TIdReply() = default;
    TIdReply(const TIdReply&) = delete;
    TIdReply& operator=(const TIdReply&) = delete;
    virtual ~TIdReply() = default;

    // Virtual operations, in slot order.
    virtual void CopyTo(TIdReply& target) const;
    virtual const TStringList& GetReplyLines();
    virtual void SetReplyLines(const TStringList& lines);
    virtual bool IsLastLine(const std::string& line) const;

    const std::string& Code() const { return code_; }
    // Valid: numeric 100..999, or empty after trimming; raises EIdException "Reply Code is not
    // valid: %s" otherwise. The same code changes nothing; another valid code empties the text.
    void SetCode(const std::string& code);
    int CodeValue() const;
    void SetCodeValue(int value);

    TStringList& Text() { return text_; }
    const TStringList& Text() const { return text_; }
    void SetText(const TStringList& text) { text_ = text; }

    bool HasContent() const { return CodeValue() >= 1 || !text_.Empty(); }
    void Clear();

    // EIdReplyRFCError: the text lines joined with line breaks, ReplyCode the numeric code.
    [[noreturn]] void RaiseAsException() const;

    static bool IsValidCode(const std::string& code);

protected:
    std::string code_;
    TStringList text_;
    TStringList replyLines_;
};

// The RFC style reply: "ddd text" last line, "ddd-text" for the others.
class TIdReplyRFC : public TIdReply {
public:
    void CopyTo(TIdReply& target) const override;
    const TStringList& GetReplyLines() override;
    void SetReplyLines(const TStringList& lines) override;
    bool IsLastLine(const std::string& line) const override;
};

// The reply class a connection creates its last reply and greeting from.
using TIdReplyClass = std::unique_ptr<TIdReply> (*)();

} // namespace vekftp
