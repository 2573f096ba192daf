#pragma once

#include <juce_core/juce_core.h>

namespace trovik
{

/** A version number: major.minor.patch, read leniently from texts such as "v1.2.3" or "2.5-beta". */
struct Version
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    bool valid = false;

    /** Gives the invalid 0.0.0 for any text it cannot read. */
    static Version parse (const juce::String& text);

    /** -1, 0 or 1 as this version is lower than, equal to or higher than the other; `valid` plays no part. */
    int compare (const Version& other) const;
};

} // namespace trovik
