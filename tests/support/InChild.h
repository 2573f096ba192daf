#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace trovik::test
{

/** Runs the check in a process of its own, ended after `seconds`, so that a crash or a hang of the code under test
    fails one expectation instead of ending the test run. Gives "ok" when the check returned true in time; otherwise
    "false" when it returned false, or how the process ended ("signal 11", "timed out after 20 s", "exit 1", as a
    sanitizer's report ends it), followed by the last of what the process wrote (a check may print why it failed).

    That process is this test program started afresh to run the current test alone: it passes over the test's earlier
    checks, runs this one and ends. Nothing is handed over from this process, so what the check uses must come from
    the test's own steps before the call, which the fresh process repeats.
*/
std::string outcomeInChild (const std::function<bool()>& check, unsigned seconds = 20);

/** Called by the test program's main() with its arguments, before gtest reads them: takes out the one that makes this
    process such a child, and has the calls counted per test.
*/
void prepareInChild (int& argc, char** argv);

} // namespace trovik::test
