#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace trovik
{

/** Lets through at most one download-progress report per 150 ms, so that a fast download cannot flood the message
    thread with status texts. One per download, used on the downloading thread only; the first report always passes.
    The last report of a download may be dropped, and nothing makes it up.
*/
class ProgressThrottle
{
public:
    static constexpr juce::int64 intervalMs = 150;

    using Clock = std::function<juce::int64()>;

    explicit ProgressThrottle (Clock clockToUse = &juce::Time::currentTimeMillis)
        : clock (std::move (clockToUse))
    {
    }

    /** True when this report is to be forwarded. */
    bool admit()
    {
        const auto now = clock();

        if (now - lastForwardedMs < intervalMs)
            return false;

        lastForwardedMs = now;
        return true;
    }

private:
    Clock clock;
    juce::int64 lastForwardedMs = 0;
};

} // namespace trovik
