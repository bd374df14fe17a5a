// The ordered table of every parser class: its order is the detection order.
#pragma once

#include <vector>

#include "listing/IdFTPListParseBase.h"

namespace vekftp {

// The parser classes in detection order, as the registry receives them.
const std::vector<TIdFTPListParseClass>& ListParserTable();

} // namespace vekftp
