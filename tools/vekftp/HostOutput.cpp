#include "HostOutput.h"

#include <cstdio>

namespace vekftp::host {

void PrintLines(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace vekftp::host
