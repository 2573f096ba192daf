#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace trovik::test
{

bool pumpUntil (const std::function<bool()>& condition, int safetyNetMs)
{
    auto* messages = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) safetyNetMs;

    // Short passes: the loop returns as soon as its time is up, so a condition met early is seen within a few ms.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();

        messages->runDispatchLoopUntil (5);
    }

    return true;
}

void drainMessages()
{
    // Messages are delivered in the order they were posted.
    auto markerRan = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([markerRan] { markerRan->store (true); });
    pumpUntil ([&] { return markerRan->load(); });
}

} // namespace trovik::test
