#pragma once

#include "platform/ToolProcess.h"

#include <juce_core/juce_core.h>

namespace trovik::test
{

/** Runs one test of a test program, this one or a copy of it, in a fresh process: disabled tests may be named too.
    A fresh process starts with one thread, unlike a fork of this one, whose child inherits the locks that other
    threads held at that moment and may wait on them forever.
*/
ToolProcess::Result runOneTest (const juce::File& program, const juce::String& testName,
                                const juce::StringArray& moreArguments, int timeoutMs);

/** The test program that is running. */
juce::File thisTestProgram();

/** The running test's full name as a test filter takes it ("Suite.Name", or "Cases/Suite.Name/0"); empty outside a
    test.
*/
juce::String currentTestName();

} // namespace trovik::test
