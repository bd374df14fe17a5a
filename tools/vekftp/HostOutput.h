// The output of the folder and tree commands: lines that hold names and texts from the server.
#pragma once

#include <string>

namespace vekftp::host {

// Writes text, whole lines each ending in a line break, to standard output and flushes it; the
// server text in it has its control characters escaped.
void PrintLines(const std::string& text);

} // namespace vekftp::host
