#include "services/CancelSwitch.h"

#include <algorithm>

namespace trovik
{

void CancelSwitch::raise()
{
    const std::lock_guard<std::mutex> hold (lock);
    raised = true;

    for (auto* stream : watched)
        stream->cancel();
}

void CancelSwitch::lower()
{
    raised = false;
}

CancelSwitch::Watch::Watch (const CancelSwitch& cancelSwitch, juce::WebInputStream& webStream)
    : owner (cancelSwitch)
    , stream (webStream)
{
    const std::lock_guard<std::mutex> hold (owner.lock);
    owner.watched.push_back (&stream);

    // Read under the lock: a raise either sees this stream or is seen here.
    if (owner.raised.load())
        stream.cancel();
}

CancelSwitch::Watch::~Watch()
{
    const std::lock_guard<std::mutex> hold (owner.lock);
    auto& watched = owner.watched;
    watched.erase (std::find (watched.begin(), watched.end(), &stream));
}

} // namespace trovik
