/*
 * Reads version texts into major, minor and patch numbers and orders two versions by them. parse
 * drops an optional leading "v", splits the rest on dots and reads the leading digits of up to
 * three parts. Any text it cannot read gives the default invalid version. compare looks at the
 * three numbers from most significant to least.
 */
#include "services/Version.h"

#include <limits>

namespace trovik
{
namespace
{
/** The digits as a number, or -1 when they are too many for an int: such a version cannot be read, rather than wrap
    around into another one.
*/
int readNumber (const juce::String& digits)
{
    // The caller passes only decimal digits, so each digit is 0 to 9.
    int number = 0;

    for (auto p = digits.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto digit = (int) (*p - '0');

        // Checks before multiplying, so number * 10 + digit never passes INT_MAX. With
        // "2147483648", after 214748364 the limit is (2147483647 - 8) / 10 = 214748363, so it
        // gives -1.
        if (number > (std::numeric_limits<int>::max() - digit) / 10)
            return -1;

        number = number * 10 + digit;
    }

    return number;
}
} // namespace

Version Version::parse (const juce::String& text)
{
    auto remaining = text.trim();

    if (remaining.startsWithIgnoreCase ("v"))
        remaining = remaining.substring (1).trim();

    if (remaining.isEmpty())
        return {};

    juce::StringArray parts;
    parts.addTokens (remaining, ".", "");

    if (parts.size() > 4)
        return {};

    Version version;
    int* const numbers[] = { &version.major, &version.minor, &version.patch };

    // Parts that are missing keep their 0, so "2" reads as 2.0.0.
    for (int i = 0; i < juce::jmin (3, parts.size()); ++i)
    {
        // Only the leading digits count, so "5-beta" gives 5. A part that starts with no digit
        // makes the whole text invalid.
        const auto digits = parts[i].trim().initialSectionContainingOnly ("0123456789");

        const auto number = digits.isEmpty() ? -1 : readNumber (digits);

        if (number < 0)
            return {};

        *numbers[i] = number;
    }

    version.valid = true;
    return version;
}

int Version::compare (const Version& other) const
{
    const int mine[] = { major, minor, patch };
    const int theirs[] = { other.major, other.minor, other.patch };

    // The first number that differs decides, so 1.10.0 is higher than 1.9.9.
    for (int i = 0; i < 3; ++i)
        if (mine[i] != theirs[i])
            return mine[i] < theirs[i] ? -1 : 1;

    return 0;
}

} // namespace trovik
