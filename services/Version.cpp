#include "services/Version.h"

namespace trovik
{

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

    for (int i = 0; i < juce::jmin (3, parts.size()); ++i)
    {
        const auto digits = parts[i].trim().initialSectionContainingOnly ("0123456789");

        if (digits.isEmpty())
            return {};

        *numbers[i] = digits.getIntValue();
    }

    version.valid = true;
    return version;
}

int Version::compare (const Version& other) const
{
    const int mine[] = { major, minor, patch };
    const int theirs[] = { other.major, other.minor, other.patch };

    for (int i = 0; i < 3; ++i)
        if (mine[i] != theirs[i])
            return mine[i] < theirs[i] ? -1 : 1;

    return 0;
}

} // namespace trovik
