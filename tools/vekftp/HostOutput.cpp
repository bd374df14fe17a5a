/*
 * Sends finished text to standard output, escaping controls except line breaks and tabs.
 */
#include "HostOutput.h"

#include <cstdio>

#include "HostText.h"

namespace vekftp::host {

void PrintLines(const std::string& text)
{
    std::fputs(EscapeControls(text, "\n\t").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace vekftp::host
