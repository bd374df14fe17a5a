/*
 * Checks the one-time-password calculator against known answers and the challenge parser against
 * sample server replies. LoadVectors reads a tab-separated table, Key picks the hash routine for a
 * row, and the first test compares both printed forms of the resulting 64-bit key. The dictionary
 * test reads a word list of its own; both data files are looked up under VEKFTP_TEST_DATA. The
 * other tests carry their cases inline.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/otp/IdOTPCalculator.h"

using namespace vekftp;

namespace {

struct Vector {
    std::string method, phrase, seed;
    std::uint32_t count = 0;
    std::string hex, words;
};

// A file that cannot be opened gives an empty list, and a row without exactly six fields is
// dropped silently, so the caller has to check the count.
std::vector<Vector> LoadVectors()
{
    std::ifstream in(VEKFTP_TEST_DATA "/rfc2289-vectors.tsv");
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            f.push_back(field);
        // getline yields no field after a trailing tab, so a row whose last column is empty counts
        // five fields and is dropped too.
        if (f.size() != 6)
            continue;
        vectors.push_back({f[0], f[1], f[2], std::uint32_t(std::stoul(f[3])), f[4], f[5]});
    }
    return vectors;
}

std::uint64_t Key(const Vector& v)
{
    if (v.method == "md4")
        return TIdOTPCalculator::ComputeKeyMD4(v.seed, v.phrase, v.count);
    if (v.method == "md5")
        return TIdOTPCalculator::ComputeKeyMD5(v.seed, v.phrase, v.count);
    // Every method name other than md4 and md5 ends up here, so a misspelled one shows as a failed
    // comparison.
    return TIdOTPCalculator::ComputeKeySHA1(v.seed, v.phrase, v.count);
}

} // namespace

TEST(OTPCalculator, EveryStandardVector)
{
    const auto vectors = LoadVectors();
    // Without this exact count a missing file would leave the loop nothing to compare and the test
    // would pass.
    ASSERT_EQ(vectors.size(), 27u);
    for (const auto& v : vectors) {
        const std::uint64_t key = Key(v);
        EXPECT_EQ(TIdOTPCalculator::HexText(key), v.hex) << v.method << ' ' << v.phrase << ' ' << v.count;
        EXPECT_EQ(TIdOTPCalculator::SixWordText(key), v.words) << v.method << ' ' << v.phrase << ' ' << v.count;
    }
}

TEST(OTPCalculator, SeedCaseDoesNotMatter)
{
    EXPECT_EQ(TIdOTPCalculator::ComputeKeyMD5("TeSt", "This is a test.", 5),
              TIdOTPCalculator::ComputeKeyMD5("test", "This is a test.", 5));
}

TEST(OTPCalculator, DictionaryIsTheStandardOne)
{
    std::ifstream in(VEKFTP_TEST_DATA "/rfc2289-words.txt");
    std::string word;
    std::size_t i = 0;
    while (in >> word) {
        // Stops before an index past the dictionary; the comparison after the loop catches a list
        // that is too short or missing.
        ASSERT_LT(i, OTPDictionary.size());
        EXPECT_EQ(OTPDictionary[i], word) << i;
        ++i;
    }
    EXPECT_EQ(i, OTPDictionary.size());
}

TEST(OTPCalculator, SixWordEdgesUseChecksumBits)
{
    // All zero: checksum 0, every word index 0. All ones: 32 pairs of 3 = 96, low bits 00.
    EXPECT_EQ(TIdOTPCalculator::SixWordText(0), "A A A A A A");
    // Five words of 11 bits take 55 of the 64 key bits; the sixth takes the other 9 plus 2
    // checksum bits. Here that is 0b11111111100 = 2044, while the first five are 2047.
    EXPECT_EQ(TIdOTPCalculator::SixWordText(~0ull), "YOKE YOKE YOKE YOKE YOKE YEAR");
    // One low bit: checksum 1, so the last word is index 0b00000000101 = 5 ("ADA").
    EXPECT_EQ(TIdOTPCalculator::SixWordText(1), "A A A A A ADA");
}

TEST(OTPChallenge, Detection)
{
    struct Case {
        const char* text;
        bool challenge;
    };
    const Case cases[] = {
        {"Response to otp-md5 499 ke1234 required.\r\n", true},
        {"otp-md4 1 seed\r\n", true},
        {"331 otp-sha1 12 abc", true},
        {"otp-md5", true}, // the word runs to the end
        {"otp-MD5 499 ke1234", false}, // method names are lower case
        {"OTP-md5 499 ke1234", false}, // the mark is case-sensitive
        {"otp-md5x 499 ke1234", false},
        {"otp-sha256 499 ke1234", false},
        {"otp-md5\r\n", false}, // only a blank ends the method word
        {"Password required for user", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOTPChallenge(c.text), c.challenge) << c.text;
}

TEST(OTPChallenge, SplitStopsSeedAtWhiteSpace)
{
    struct Case {
        const char* text;
        const char* method;
        const char* count;
        const char* seed;
    };
    const Case cases[] = {
        {"Response to otp-md5 499 ke1234 required.\r\n", "md5", "499", "ke1234"},
        {"otp-sha1 12 abc\r\n", "sha1", "12", "abc"},
        {"otp-md4 7 s33d\tnext", "md4", "7", "s33d"},
        {"otp-md5 499 ke1234", "md5", "499", "ke1234"},
        {"otp-md5 499", "md5", "499", ""},
        {"first otp-md5 1 a then otp-md4 2 b", "md5", "1", "a"},
    };
    for (const auto& c : cases) {
        const TIdOTPChallenge ch = SplitOTPChallenge(c.text);
        // Found depends on the mark and method alone: "otp-md5 499" has no seed and still counts.
        // With two challenges in one text, the first wins.
        EXPECT_TRUE(ch.Found) << c.text;
        EXPECT_EQ(ch.Method, c.method) << c.text;
        EXPECT_EQ(ch.Count, c.count) << c.text;
        EXPECT_EQ(ch.Seed, c.seed) << c.text;
    }
    EXPECT_FALSE(SplitOTPChallenge("no challenge here").Found);
}
