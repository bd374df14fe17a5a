// What the units of TIdFTP share and nobody else needs.
#pragma once

#include <string>

#include "platform/net/IdReply.h"

namespace vekftp {

// A reply's formatted lines, each followed by CR LF: what the banner events receive.
inline std::string FormattedText(TIdReply& reply) { return reply.GetReplyLines().Text("\r\n"); }

} // namespace vekftp
