// One-time passwords (RFC 2289): keys from MD4, MD5 or SHA-1, the six-word form, and the
// challenge a server puts in its reply ("otp-<method> <count> <seed>").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vekftp {

// The standard's 2048-word dictionary, in its order (word i encodes the 11-bit value i).
extern const std::array<std::string_view, 2048> OTPDictionary;

class TIdOTPCalculator {
public:
    // The 64-bit key after count further hash steps; the seed is lower-cased and put before the
    // pass phrase. The key's first byte is its most significant one.
    static std::uint64_t ComputeKeyMD4(std::string_view seed, std::string_view password, std::uint32_t count);
    static std::uint64_t ComputeKeyMD5(std::string_view seed, std::string_view password, std::uint32_t count);
    static std::uint64_t ComputeKeySHA1(std::string_view seed, std::string_view password, std::uint32_t count);

    // Six dictionary words separated by blanks; the last word carries the 2-bit checksum.
    static std::string SixWordText(std::uint64_t key);
    // The key as sixteen upper-case hex digits.
    static std::string HexText(std::uint64_t key);
};

// The three words that follow "otp-" in a reply text. Found is False when there is no "otp-".
struct TIdOTPChallenge {
    bool Found = false;
    std::string Method; // up to the first blank
    std::string Count; // up to the next blank
    std::string Seed; // up to the next white space: the reply's line break is no part of it
};

// The first "otp-" (case-sensitive) and the words after it.
TIdOTPChallenge SplitOTPChallenge(std::string_view text);

// True when the text holds "otp-" followed by exactly "md4", "md5" or "sha1" and a blank or its end.
bool IsOTPChallenge(std::string_view text);

} // namespace vekftp
