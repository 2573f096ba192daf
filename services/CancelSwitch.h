#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace trovik
{

/** A cancel flag that also ends the web request in flight. A blocked connect or read of JUCE's stream only returns
    when the stream is cancelled (a slow but steady network never trips its stall limit), so raising the switch, from
    any thread, cancels every stream it watches: a blocked call then returns within about a second. A stream that
    begins to be watched after the raise is cancelled at once, so its connect fails without touching the network.
    The watched streams are kept under a lock, so none is cancelled after it is gone.
*/
class CancelSwitch
{
public:
    CancelSwitch() = default;

    void raise();
    void lower();
    bool isRaised() const { return raised.load(); }

    /** Lets a raise cancel the stream for as long as the watch lives; declare it after the stream, so that it ends
        first. Watching does not change the switch as its users see it, so it needs only a const one.
    */
    class Watch
    {
    public:
        Watch (const CancelSwitch& cancelSwitch, juce::WebInputStream& stream);
        ~Watch();

    private:
        const CancelSwitch& owner;
        juce::WebInputStream& stream;

        JUCE_DECLARE_NON_COPYABLE (Watch)
    };

private:
    std::atomic<bool> raised { false };
    mutable std::mutex lock;
    mutable std::vector<juce::WebInputStream*> watched;

    JUCE_DECLARE_NON_COPYABLE (CancelSwitch)
};

} // namespace trovik
