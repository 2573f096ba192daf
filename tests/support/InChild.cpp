#include "support/InChild.h"

#include "support/TestProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace trovik::test
{
namespace
{
const char* const childArgument = "--trovik_check_in_child=";

// Exit codes of the child that ran its check: a test that ends without reaching the check exits with gtest's own.
constexpr int checkHeld = 40;
constexpr int checkFailed = 41;

// The last characters of the child's output that a failed outcome shows: its gtest lines, or a sanitizer's report.
constexpr int outputShown = 6000;

/** In a child, which call of its one test runs the check (counting from 1); 0 in the parent. */
int callToRun = 0;

/** The calls so far in the running test. */
int callsInTest = 0;

/** Starts the count afresh with every test, a test repeated included. */
class CallCounter : public ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override { callsInTest = 0; }
};

std::string describe (const ToolProcess::Result& result, unsigned seconds)
{
    using Ending = ToolProcess::Result::Ending;

    if (result.exitedWith (checkHeld))
        return "ok";

    // What the check printed before it returned false tells why.
    if (result.exitedWith (checkFailed))
        return ("false\n" + result.output.getLastCharacters (outputShown)).toStdString();

    juce::String ending;

    switch (result.ending)
    {
        case Ending::notStarted:
            ending = "not started";
            break;
        case Ending::exited:
            ending = "exit " + juce::String (result.exitCode);
            break;
        case Ending::killedBySignal:
            ending = "signal " + juce::String (result.signal);
            break;
        case Ending::timedOut:
            ending = "timed out after " + juce::String (seconds) + " s";
            break;
    }

    return (ending + "\n" + result.output.getLastCharacters (outputShown)).toStdString();
}
} // namespace

std::string outcomeInChild (const std::function<bool()>& check, unsigned seconds)
{
    const auto call = ++callsInTest;

    if (callToRun > 0)
    {
        if (call < callToRun)
            return "ok";

        // _exit: the rest of the test, the exit handlers and the buffers are the parent's business.
        ::_exit (check() ? checkHeld : checkFailed);
    }

    const auto result = runOneTest (thisTestProgram(), currentTestName(), { childArgument + juce::String (call) },
                                    (int) seconds * 1000);
    return describe (result, seconds);
}

void prepareInChild (int& argc, char** argv)
{
    ::testing::UnitTest::GetInstance()->listeners().Append (new CallCounter);

    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], childArgument, std::strlen (childArgument)) == 0)
        {
            callToRun = std::atoi (argv[i] + std::strlen (childArgument));
            std::memmove (argv + i, argv + i + 1, sizeof (char*) * (size_t) (argc - i));
            --argc;
            return;
        }
    }
}

} // namespace trovik::test
