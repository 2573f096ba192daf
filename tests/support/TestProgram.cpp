/*
 * Lets a test rerun one gtest case in a new process through ToolProcess, and gives the running
 * case's name in the form a filter takes.
 */
#include "support/TestProgram.h"

#include <gtest/gtest.h>

namespace trovik::test
{

ToolProcess::Result runOneTest (const juce::File& program, const juce::String& testName,
                                const juce::StringArray& moreArguments, int timeoutMs)
{
    // Disabled tests are included so one kept out of the normal run can still be launched here;
    // moreArguments come after the filter.
    juce::StringArray arguments { program.getFullPathName(), "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=" + testName };
    arguments.addArray (moreArguments);
    return ToolProcess::run (arguments, timeoutMs);
}

juce::File thisTestProgram()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::String currentTestName()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();

    // No test info means no running test, hence the empty name.
    if (test == nullptr)
        return {};

    return juce::String (test->test_suite_name()) + "." + test->name();
}

} // namespace trovik::test
