#pragma once

#include <functional>

namespace trovik::test
{

/** Runs the message loop of the calling (message) thread until the condition holds, checking it after every pass.
    The deadline is only a safety net against a hang: tests assert the condition, never the time. Returns the
    condition's final value.
*/
bool pumpUntil (const std::function<bool()>& condition, int safetyNetMs = 60000);

/** Delivers every message posted before the call: posts a marker and pumps until the marker has run. What a test
    then sees not to have happened did not happen, rather than not yet.
*/
void drainMessages();

} // namespace trovik::test
