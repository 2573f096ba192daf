#pragma once

#include <juce_core/juce_core.h>

namespace trovik
{

/** The instant as the local time of this machine's time zone, in ISO-8601 with separators and milliseconds, followed
    by the zone's offset from UTC at that instant ("Z" when there is none), such as "2024-03-31T03:30:00.000+02:00".
*/
juce::String isoLocalTime (juce::Time time);

} // namespace trovik
