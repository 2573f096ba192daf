/*
 * Table-driven tests of Version::parse and Version::compare. Parsing runs as a googletest
 * value-parameterised suite: each ParseCase row holds a text and the fields it must give, and the
 * same test body runs once per row. The compare test parses both sides and checks only the sign of
 * the result.
 */
#include <gtest/gtest.h>

#include "services/Version.h"

namespace trovik
{
namespace
{
// One row: the text to parse and the expected fields. An unreadable text is expected as 0.0.0 with
// valid false.
struct ParseCase
{
    const char* text;
    int major, minor, patch;
    bool valid;
};

// googletest calls PrintTo to name a failing parameter, so a failure shows the quoted text instead
// of the struct's raw bytes.
void PrintTo (const ParseCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class VersionParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P (VersionParse, ReadsTheNumbersOrGivesTheInvalidValue)
{
    const auto& c = GetParam();
    const auto v = Version::parse (c.text);
    EXPECT_EQ (v.major, c.major);
    EXPECT_EQ (v.minor, c.minor);
    EXPECT_EQ (v.patch, c.patch);
    EXPECT_EQ (v.valid, c.valid);
}

// From the rows: one leading v or V and spaces are accepted, and missing minor or patch parts read
// as 0. Leading zeros are allowed, and text after the third number is ignored. A fourth dotted
// part is allowed, but a fifth makes the text invalid.
INSTANTIATE_TEST_SUITE_P (
    Cases, VersionParse,
    ::testing::Values (
        ParseCase { "1.2.3", 1, 2, 3, true }, ParseCase { "v1.2.3", 1, 2, 3, true },
        ParseCase { "V1.2.3", 1, 2, 3, true }, ParseCase { "  v 1.2.3  ", 1, 2, 3, true },
        ParseCase { "2", 2, 0, 0, true }, ParseCase { "2.5", 2, 5, 0, true }, ParseCase { "1 . 2", 1, 2, 0, true },
        ParseCase { "007.010", 7, 10, 0, true }, ParseCase { "1.2.3-beta", 1, 2, 3, true },
        ParseCase { "1.2.3 build7", 1, 2, 3, true }, ParseCase { "1.2.3rc1", 1, 2, 3, true },
        ParseCase { "1.2.3.4", 1, 2, 3, true }, ParseCase { "1.2.3.x", 1, 2, 3, true },
        ParseCase { "1.2.3.4.5", 0, 0, 0, false }, ParseCase { "1..2", 0, 0, 0, false },
        ParseCase { "1.", 0, 0, 0, false }, ParseCase { ".1", 0, 0, 0, false }, ParseCase { "1.x", 0, 0, 0, false },
        ParseCase { "x", 0, 0, 0, false }, ParseCase { "-1.0", 0, 0, 0, false }, ParseCase { "", 0, 0, 0, false },
        ParseCase { "   ", 0, 0, 0, false }, ParseCase { "v", 0, 0, 0, false }, ParseCase { "vv1.0", 0, 0, 0, false },
        // Numbers too long for an int make the text unreadable instead of wrapping around.
        ParseCase { "4294967297.0.0", 0, 0, 0, false }, ParseCase { "1.2147483648", 0, 0, 0, false },
        ParseCase { "1.2.99999999999", 0, 0, 0, false }, ParseCase { "2147483647.0.0", 2147483647, 0, 0, true },
        ParseCase { "000000000000000000001.2", 1, 2, 0, true }, ParseCase { "1.2.3.99999999999999", 1, 2, 3, true }));

// Compares the parsed numbers alone. A failed parse holds 0.0.0, so "garbage" equals "0.0.0" and
// sorts below "0.0.1". "1.10.0" beats "1.9.9" because 10 > 9 as numbers.
TEST (VersionCompare, IsNumericPerComponentAndIgnoresValidity)
{
    const auto cmp = [] (const char* a, const char* b) { return Version::parse (a).compare (Version::parse (b)); };

    EXPECT_EQ (cmp ("1.10.0", "1.9.9"), 1);
    EXPECT_EQ (cmp ("1.9.9", "1.10.0"), -1);
    EXPECT_EQ (cmp ("2.0.0", "2.0.0"), 0);
    EXPECT_EQ (cmp ("2.0", "2.0.0"), 0);
    EXPECT_EQ (cmp ("1.2.4", "1.2.3"), 1);
    EXPECT_EQ (cmp ("2", "1.99.99"), 1);
    EXPECT_EQ (cmp ("garbage", "nonsense"), 0);
    EXPECT_EQ (cmp ("garbage", "0.0.0"), 0);
    EXPECT_EQ (cmp ("garbage", "0.0.1"), -1);
}
} // namespace
} // namespace trovik
