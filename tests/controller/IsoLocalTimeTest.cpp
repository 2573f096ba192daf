#include <gtest/gtest.h>

#include "controller/IsoLocalTime.h"
#include "support/ScopedEnvironment.h"

#include <time.h>

namespace trovik
{
namespace
{

juce::Time utc (int year, int month, int day, int hours, int minutes, int seconds = 0, int milliseconds = 0)
{
    return juce::Time (year, month - 1, day, hours, minutes, seconds, milliseconds, false);
}

TEST (IsoLocalTime, WritesTheLocalTimeAndTheOffsetInForceAtThatInstant)
{
    struct Case
    {
        const char* zone;
        juce::Time time;
        juce::String expected;
    };
    const Case cases[] = {
        // Berlin moves from +01:00 to +02:00 at 01:00 UTC on the last Sunday of March, and back in October, when the
        // local hour from 02:00 to 03:00 comes twice.
        { "Europe/Berlin", utc (2024, 3, 31, 0, 30), "2024-03-31T01:30:00.000+01:00" },
        { "Europe/Berlin", utc (2024, 3, 31, 0, 59, 59, 999), "2024-03-31T01:59:59.999+01:00" },
        { "Europe/Berlin", utc (2024, 3, 31, 1, 30), "2024-03-31T03:30:00.000+02:00" },
        { "Europe/Berlin", utc (2024, 10, 27, 0, 30), "2024-10-27T02:30:00.000+02:00" },
        { "Europe/Berlin", utc (2024, 10, 27, 1, 30), "2024-10-27T02:30:00.000+01:00" },
        { "Europe/Berlin", utc (2024, 12, 31, 23, 30, 5, 250), "2025-01-01T00:30:05.250+01:00" },
        // West of UTC, across New York's change in March and on a local date a day behind UTC's.
        { "America/New_York", utc (2024, 3, 10, 6, 59, 59, 999), "2024-03-10T01:59:59.999-05:00" },
        { "America/New_York", utc (2024, 3, 10, 7, 0), "2024-03-10T03:00:00.000-04:00" },
        { "America/New_York", utc (2024, 7, 1, 3, 0, 0, 1), "2024-06-30T23:00:00.001-04:00" },
        { "America/St_Johns", utc (2024, 1, 15, 12, 0), "2024-01-15T08:30:00.000-03:30" },
        { "UTC", utc (2024, 3, 31, 1, 30, 59, 500), "2024-03-31T01:30:59.500Z" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zone);
        ASSERT_TRUE (juce::File ("/usr/share/zoneinfo").getChildFile (c.zone).existsAsFile())
            << "the system's time zone data lacks " << c.zone;

        struct ZoneReread
        {
            ~ZoneReread() { ::tzset(); } // after the variable is restored
        } reread;
        test::ScopedEnvironment tz ("TZ", juce::String (c.zone));
        ::tzset();

        EXPECT_EQ (isoLocalTime (c.time), c.expected);
    }
}

} // namespace
} // namespace trovik
