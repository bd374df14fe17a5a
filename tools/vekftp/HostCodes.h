// The engine's result codes in words, for a failure whose cause the engine did not tell.
#pragma once

#include <cstdint>
#include <string>

namespace vekftp::host {

// "connect or login failed" for 110; empty for a code the engine does not report.
std::string OperationFailedText(std::int32_t code);

} // namespace vekftp::host
