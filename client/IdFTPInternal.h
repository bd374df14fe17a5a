// What the units of TIdFTP share and nobody else needs.
#pragma once

#include <exception>
#include <string>

#include "platform/net/IdReply.h"
#include "platform/rtl/TextRoutines.h"

namespace vekftp {

// A reply's formatted lines, each followed by CR LF: what the banner events receive.
inline std::string FormattedText(TIdReply& reply)
{
    return reply.GetReplyLines().Text("\r\n");
}

// After a failed or cut transfer a server may still owe a reply (the answer to an ABOR the caller
// wrote itself, say); what arrives within this wait is read so the next command gets its own.
constexpr int LateReplyWaitMs = 250;

inline std::string FirstReplyLine(TIdReply& reply)
{
    return reply.Text().Empty() ? std::string() : TrimText(reply.Text()[0]);
}

// Runs step, keeping the first failure of a sequence and swallowing later ones.
template<class F> void KeepFirstFailure(std::exception_ptr& failure, F&& step)
{
    try {
        step();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
}

} // namespace vekftp
