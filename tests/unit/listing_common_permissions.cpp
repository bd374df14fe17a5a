/*
 * Table tests for free functions that classify pieces of listing text and turn mode numbers into
 * permission letters. Each test walks an array of literal inputs paired with expected answers and
 * shares no state with the others, so their order does not matter. A further rule is covered by
 * adding a row. The checks are non-fatal, so one run reports each row that disagrees.
 */
#include <gtest/gtest.h>

#include "listing/IdFTPCommon.h"

using namespace vekftp;

TEST(LooksLikeUnixPermissions, StrictAndLenient)
{
    struct Case {
        const char* text;
        // Neither form implies the other: "crw-rw----" passes only the lenient one and "drwxr-xr-
        // " only the strict one, so each row states both answers.
        bool strict, lenient;
    };
    const Case cases[] = {
        {"drwxr-xr-x", true, true},
        {"-rw-r--r--", true, true},
        {"lrwxrwxrwx", false, true}, // strict takes only "d" and "-" as type
        {"drwxr-xr-", false, false}, // nine characters
        {"drwxr-xr-x+", true, true}, // position 11 not examined
        {"drwxr-xr- ", true, false}, // blank at 10 only in the strict form
        {"DRWXR-XR-X", false, true},
        {"crw-rw----", false, true},
        {"-RAW------", false, true}, // A at 3
        {"----H-YA--", false, true}, // H at 5, Y at 7, A at 8
        {"---H------", false, false}, // H only at 5
        {"-rwsr-sr-t", true, true},
        {"drwxr-xr-x:", true, true},
        {"pub/incoming:", false, false},
        {"-rwxr-xr-A", false, false}, // A not allowed at 10
        {"", false, false},
        {"drwxr-xr-\xF8", false, false}, // bytes >= 0x80 are no letters
        {"d\xD2wxr-xr-x", false, false},
        {"-rw-r--r\x01-", false, false}, // a control byte
        {"sRWXRWXRWX", false, true},
        {"brw-------", false, true},
        {"dRWXR-XR-X", false, true}, // strict is case-sensitive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LooksLikeUnixPermissions(c.text, true), c.strict) << "strict " << c.text;
        EXPECT_EQ(LooksLikeUnixPermissions(c.text, false), c.lenient) << "lenient " << c.text;
    }
}

TEST(ModeNumberToPermissionText, DigitsReadAsOctal)
{
    struct Case {
        // Written in decimal without a leading zero: 0755 would be the C++ octal literal for 493,
        // whose digits 4, 9 and 3 would come out as "r----x-wx".
        std::uint32_t mode;
        const char* text;
    };
    // Only the low three bits of a digit count: 9 is 1001 in binary and leaves 1, so 999 gives
    // "--x" three times, and the 8 of 8644 leaves 0 and sets no special bit.
    const Case cases[] = {
        {0, "---------"},    {644, "rw-r--r--"},  {755, "rwxr-xr-x"},  {4755, "rwsr-xr-x"},
        {1777, "rwxrwxrwt"}, {2750, "rwxr-s---"}, {4000, "--s------"}, {6644, "rwsr-sr--"},
        {999, "--x--x--x"},  {7777, "rwsrwsrwt"}, {8644, "rw-r--r--"}, {1000, "--------t"},
    };
    // 6644 and 1000: the special letters stay lower case without the execute bit.
    for (const auto& c : cases)
        EXPECT_EQ(ModeNumberToPermissionText(c.mode), c.text) << c.mode;
    EXPECT_EQ(OctalDigitsToPermissionBits(4755), 04755);
    EXPECT_EQ(OctalDigitsToPermissionBits(9755), 01755); // a thousands digit of 9 counts as 1
    // This function takes real bits, not decimal digits: 0x1FF is 0777, all nine permission bits
    // with no special one.
    EXPECT_EQ(PermissionBitsToText(0x1FF), "rwxrwxrwx");
}

TEST(RightsAndLineClassifiers, Table)
{
    struct Case {
        // The helpers run while the table is being built, so got holds only the answer; what is
        // needed to tell the rows apart in a failure message.
        bool got, expected;
        const char* what;
    };
    const Case cases[] = {
        {IsNovellRightsText("RWCEAFMS"), true, "all rights"},
        {IsNovellRightsText("-"), true, "dash"},
        {IsNovellRightsText(""), false, "empty rights"},
        {IsNovellRightsText("rw"), false, "lower case"},
        {IsDirectoryBanner("pub/incoming:"), true, "banner"},
        {IsDirectoryBanner("drwxr-xr-x:"), false, "permission string"},
        {IsDirectoryBanner("pub/incoming"), false, "no colon"},
        {IsDirectoryBanner(""), false, "empty banner"},
        {LooksLikePrintServicesLine("-[RWCEAFMS] supervisor    512 Jan 1  1999 10:30 AM x"), true, "runs of blanks"},
        {LooksLikePrintServicesLine("d[RWCEAFMS] 512 Jan 01 1999 10:30 PM"), false, "eight fields"},
        {LooksLikePrintServicesLine("d[RWCEAFMS] super  512 Jan 01 1999 10:30 PM sub"), true,
         "bracket split from type"},
        {LooksLikePrintServicesLine("- [RWCEAFMS] super 512 Jan 01 1999 10:30 am f"), true, "lower-case am"},
        {LooksLikePrintServicesLine("d[RWCEAFMS] super 512 Jan 01 1999 10:30 XM sub"), false, "no AM/PM"},
        {LooksLikePrintServicesLine("d[RWCEAFMS] super 512 Jan 01 19z9 10:30 PM sub"), false, "field 7 no integer"},
        {LooksLikePrintServicesLine("d[RWCEAFMS] super 512 Jan 01 1999 10-30 PM sub"), false, "field 8 no time"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}
