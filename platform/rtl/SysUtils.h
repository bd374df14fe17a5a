// The runtime's exception base, the conversion error and the date type.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vekftp {

// Root of every exception the system raises; carries a fixed message text.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A malformed number or an impossible date.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Days since 1899-12-30, time of day as the fraction (25569 = 1970-01-01).
using TDateTime = double;

} // namespace vekftp
