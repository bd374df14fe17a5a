/*
 * Turns a seed, a pass phrase and a count into a 64-bit one-time password key, writes such a key
 * as six words or as hex, and takes a challenge out of a reply text. The three public key methods
 * differ only in the fold function they hand to ComputeKey, which hashes, refolds to eight bytes
 * and repeats. SixWordText and HexText both start from the finished key. The challenge functions
 * work on text alone and leave Count as a string for the caller to convert.
 */
#include "platform/otp/IdOTPCalculator.h"

#include <nettle/md4.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include "platform/rtl/TextRoutines.h"

namespace vekftp {

namespace {

using Fold = std::array<std::uint8_t, 8>;

// Shifts each byte in from the right, so 01 02 03 04 05 06 07 08 becomes 0x0102030405060708 on a
// host of either byte order.
std::uint64_t FoldToKey(const Fold& bytes)
{
    std::uint64_t key = 0;
    for (std::uint8_t b : bytes)
        key = (key << 8) | b;
    return key;
}

// MD4 and MD5: the two halves of the 128-bit digest XORed together.
template<typename Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, size_t, const uint8_t*),
         void (*Digest)(Ctx*, size_t, uint8_t*), size_t DigestSize>
Fold HashFold128(std::string_view data)
{
    Ctx ctx;
    Init(&ctx);
    Update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    std::uint8_t digest[DigestSize];
    Digest(&ctx, DigestSize, digest);
    Fold out{};
    for (int i = 0; i < 8; ++i)
        out[i] = digest[i] ^ digest[i + 8];
    return out;
}

Fold FoldMD4(std::string_view data)
{
    return HashFold128<md4_ctx, nettle_md4_init, nettle_md4_update, nettle_md4_digest, MD4_DIGEST_SIZE>(data);
}

Fold FoldMD5(std::string_view data)
{
    return HashFold128<md5_ctx, nettle_md5_init, nettle_md5_update, nettle_md5_digest, MD5_DIGEST_SIZE>(data);
}

// SHA-1: the five big-endian words folded as w0^w2^w4 and w1^w3; the standard's vectors store each
// folded word least significant byte first.
Fold FoldSHA1(std::string_view data)
{
    sha1_ctx ctx;
    nettle_sha1_init(&ctx);
    nettle_sha1_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    nettle_sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
    std::uint32_t w[5];
    for (int i = 0; i < 5; ++i)
        w[i] = (std::uint32_t(digest[4 * i]) << 24) | (std::uint32_t(digest[4 * i + 1]) << 16) |
               (std::uint32_t(digest[4 * i + 2]) << 8) | std::uint32_t(digest[4 * i + 3]);
    const std::uint32_t folded[2] = {w[0] ^ w[2] ^ w[4], w[1] ^ w[3]};
    Fold out{};
    // Writes the low byte first: a folded word 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            out[4 * i + b] = std::uint8_t(folded[i] >> (8 * b));
    return out;
}

// The first hash stands outside the loop, so a count of 0 still hashes once and a count of 3
// hashes four times. Only the seed is lower-cased; the letter case of the pass phrase matters.
std::uint64_t ComputeKey(Fold (*hash)(std::string_view), std::string_view seed, std::string_view password,
                         std::uint32_t count)
{
    std::string start = LowerCaseAscii(seed);
    start.append(password);
    Fold value = hash(start);
    for (std::uint32_t i = 0; i < count; ++i)
        value = hash(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    return FoldToKey(value);
}

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The text up to the first character that ends a word; the rest after that character is kept.
std::string CutWord(std::string_view& rest, bool (*ends)(char))
{
    std::size_t i = 0;
    while (i < rest.size() && !ends(rest[i]))
        ++i;
    std::string word(rest.substr(0, i));
    // The ending character goes with the word, but at the end of the text there is none to drop,
    // and removing i + 1 would run past the view. Two blanks in a row give an empty word.
    rest.remove_prefix(i < rest.size() ? i + 1 : i);
    return word;
}

bool IsBlank(char c)
{
    return c == ' ';
}

constexpr std::string_view ChallengeMark = "otp-";
constexpr std::size_t ChallengeTextLimit = 65535;

} // namespace

std::uint64_t TIdOTPCalculator::ComputeKeyMD4(std::string_view seed, std::string_view password, std::uint32_t count)
{
    return ComputeKey(FoldMD4, seed, password, count);
}

std::uint64_t TIdOTPCalculator::ComputeKeyMD5(std::string_view seed, std::string_view password, std::uint32_t count)
{
    return ComputeKey(FoldMD5, seed, password, count);
}

std::uint64_t TIdOTPCalculator::ComputeKeySHA1(std::string_view seed, std::string_view password, std::uint32_t count)
{
    return ComputeKey(FoldSHA1, seed, password, count);
}

std::string TIdOTPCalculator::SixWordText(std::uint64_t key)
{
    // Adds the key's 32 bit pairs. The sum can reach 96, but only its low two bits are used below.
    unsigned parity = 0;
    for (int i = 0; i < 64; i += 2)
        parity += unsigned(key >> i) & 3u;
    std::string text;
    for (int w = 0; w < 6; ++w) {
        // Bits 0..65 from the most significant: 64 key bits, then the two checksum bits.
        unsigned index = 0;
        // Word w takes bits 11w to 11w + 10, so the last one holds nine key bits and the checksum.
        // Key 1 has parity 1: five words have index 0, the sixth has binary 101, index 5.
        for (int b = w * 11; b < w * 11 + 11; ++b) {
            unsigned bit = b < 64 ? unsigned(key >> (63 - b)) & 1u : (parity >> (65 - b)) & 1u;
            index = (index << 1) | bit;
        }
        if (w)
            text += ' ';
        text.append(OTPDictionary[index]);
    }
    return text;
}

std::string TIdOTPCalculator::HexText(std::uint64_t key)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(16, '0');
    // Fills from the right, so leading zeros stay: 0x1F gives "000000000000001F".
    for (int i = 15; i >= 0; --i, key >>= 4)
        text[i] = digits[key & 15u];
    return text;
}

TIdOTPChallenge SplitOTPChallenge(std::string_view text)
{
    TIdOTPChallenge challenge;
    std::size_t at = text.find(ChallengeMark);
    if (at == std::string_view::npos)
        return challenge;
    challenge.Found = true;
    std::string_view rest = text.substr(at + ChallengeMark.size(), ChallengeTextLimit);
    // The order of the cuts matters, as each one shortens rest: "otp-md5 99 ab12" gives "md5",
    // "99" and "ab12".
    challenge.Method = CutWord(rest, IsBlank);
    challenge.Count = CutWord(rest, IsBlank);
    challenge.Seed = CutWord(rest, IsWhiteSpace);
    return challenge;
}

bool IsOTPChallenge(std::string_view text)
{
    TIdOTPChallenge challenge = SplitOTPChallenge(text);
    // Count and Seed are not looked at, so they may be empty here.
    return challenge.Found && (challenge.Method == "md4" || challenge.Method == "md5" || challenge.Method == "sha1");
}

} // namespace vekftp
