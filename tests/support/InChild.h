#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace trovik::test
{

/** Runs the check in a child process of its own, which an alarm ends after `seconds`, so that a crash or a hang of the
    code under test fails one expectation instead of ending the test run. Gives "ok" when the check returned true in
    time, "false" when it returned false, and otherwise the signal that ended the child ("signal 11", "signal 14" for
    the alarm) or its exit status.
*/
std::string outcomeInChild (const std::function<bool()>& check, unsigned seconds = 20);

} // namespace trovik::test
