#pragma once

#include <juce_core/juce_core.h>

namespace trovik
{

/** Runs a command-line tool as a child process and tells how it ended.

    JUCE's ChildProcess cannot do this: it reports a child killed by a signal, and one still running, as exit code 0,
    and it never reaps a child it stops waiting for, which leaves a zombie process behind.
*/
namespace ToolProcess
{
struct Result
{
    enum class Ending
    {
        notStarted, ///< no such executable, not executable, or no process could be created
        exited,
        killedBySignal,
        timedOut ///< still running when the wait ended; it has been killed
    };

    Ending ending = Ending::notStarted;
    int exitCode = 0; ///< when it exited
    int signal = 0; ///< when it was killed by a signal
    juce::String output; ///< standard output and standard error together, as UTF-8

    bool exitedWith (int code) const { return ending == Ending::exited && exitCode == code; }
};

/** Waits without a time limit. */
inline constexpr int noTimeLimit = -1;

/** Starts arguments[0] with the rest as its arguments, exactly as given (no shell, no splitting), its standard input
    empty and its standard output and standard error captured together. Waits at most `timeoutMs` (or without limit)
    for it to end while reading its output; a tool still running then is killed with everything it started. The child
    is always reaped before this returns.
*/
Result run (const juce::StringArray& arguments, int timeoutMs);
} // namespace ToolProcess

} // namespace trovik
