#include "controller/IsoLocalTime.h"

#include <cstdlib>
#include <ctime>

namespace trovik
{

juce::String isoLocalTime (juce::Time time)
{
    // The fields and the offset both come from the system's zone rules for this very instant: an offset taken for
    // another moment is an hour off on the days the clocks change.
    const auto millisSinceEpoch = time.toMilliseconds();
    auto seconds = (std::time_t) (millisSinceEpoch / 1000);
    auto milliseconds = (int) (millisSinceEpoch % 1000);

    if (milliseconds < 0)
    {
        milliseconds += 1000;
        --seconds;
    }

    // localtime_r need not look at the zone again by itself; the machine's zone may have changed since it last did.
    ::tzset();
    std::tm local {};

    if (::localtime_r (&seconds, &local) == nullptr)
        return {};

    auto text =
        juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%06.03f", local.tm_year + 1900, local.tm_mon + 1,
                                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec + milliseconds / 1000.0);

    const auto offsetSeconds = (long) local.tm_gmtoff;
    if (offsetSeconds == 0)
        return text + "Z";

    // The sign is written apart from the hours, so that a zone half an hour behind UTC reads "-00:30", not "+00:30".
    const auto minutes = (int) (std::labs (offsetSeconds) / 60);
    return text + (offsetSeconds < 0 ? "-" : "+") + juce::String::formatted ("%02d:%02d", minutes / 60, minutes % 60);
}

} // namespace trovik
