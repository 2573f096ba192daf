#include <gtest/gtest.h>

#include "platform/ToolProcess.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace trovik
{
namespace
{
using Ending = ToolProcess::Result::Ending;

std::vector<std::string> shell (const std::string& script)
{
    return { "/bin/sh", "-c", script };
}

ToolProcess::Result runShell (const juce::String& script, int timeoutMs)
{
    return ToolProcess::run ({ "/bin/sh", "-c", script }, timeoutMs);
}

juce::StringArray argumentList (const std::vector<std::string>& arguments)
{
    juce::StringArray list;

    for (const auto& argument : arguments)
        list.add (juce::String::fromUTF8 (argument.c_str()));

    return list;
}

/** True when the process is no child of ours any more: not running, and not left behind as a zombie either. */
bool reaped (int pid)
{
    int status = 0;
    return ::waitpid (pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

/** True when a process that is not our child ends within two seconds (a zombie of another parent counts as ended).
    Reads /proc with a plain stream: its files report a size of 0, so JUCE's file streams read nothing from them.
*/
bool ends (int pid)
{
    for (int tries = 0; tries < 200; ++tries)
    {
        std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
        std::string status;

        if (! std::getline (in, status) || status.substr (status.rfind (')') + 1).find (" Z") == 0)
            return true;

        juce::Thread::sleep (10);
    }

    return false;
}

struct EndingCase
{
    const char* what;
    std::vector<std::string> arguments; // gtest keeps its parameters past JUCE's leak check at exit
    Ending ending;
    int exitCodeOrSignal;
    const char* output;
};

void PrintTo (const EndingCase& c, std::ostream* os)
{
    *os << c.what;
}

class ToolEndings : public ::testing::TestWithParam<EndingCase>
{
};

TEST_P (ToolEndings, AreToldApart)
{
    const auto& c = GetParam();

    const auto result = ToolProcess::run (argumentList (c.arguments), 5000);

    EXPECT_EQ (result.ending, c.ending);
    EXPECT_EQ (c.ending == Ending::killedBySignal ? result.signal : result.exitCode, c.exitCodeOrSignal);
    EXPECT_EQ (result.output, juce::String::fromUTF8 (c.output));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ToolEndings,
    ::testing::Values (EndingCase { "exit code, both streams in order",
                                    shell ("printf out; printf err >&2; printf 2; exit 3"), Ending::exited, 3,
                                    "outerr2" },
                       // No shell splits or drops them: spaces, quotes, dollars and an empty argument arrive as given.
                       EndingCase { "arguments as given",
                                    { "/usr/bin/printf", "%s|", "a b", "c'd \"e\"", "$HOME", "", "ação" },
                                    Ending::exited,
                                    0,
                                    "a b|c'd \"e\"|$HOME||ação|" },
                       EndingCase { "killed by a signal", shell ("printf before; kill -KILL $$; printf after"),
                                    Ending::killedBySignal, SIGKILL, "before" },
                       EndingCase { "ended by SIGTERM", shell ("kill -TERM $$"), Ending::killedBySignal, SIGTERM, "" },
                       EndingCase { "no such executable", { "/nonexistent/tool", "x" }, Ending::notStarted, 0, "" },
                       EndingCase { "not executable", { "/etc/hostname" }, Ending::notStarted, 0, "" },
                       EndingCase { "a folder", { "/tmp" }, Ending::notStarted, 0, "" }));

TEST (ToolProcess, EveryEndingReapsTheChild)
{
    const char* scripts[] = { "echo $$; exit 0", "echo $$; exit 7", "echo $$; kill -KILL $$",
                              "echo $$; exec sleep 30" };

    for (const auto& script : scripts)
    {
        SCOPED_TRACE (script);
        const auto result = runShell (script, 300);
        const auto pid = result.output.getIntValue();

        ASSERT_GT (pid, 0) << result.output;
        EXPECT_TRUE (reaped (pid));
    }
}

TEST (ToolProcess, ATimeOutKillsTheToolAndEverythingItStarted)
{
    const auto started = juce::Time::getMillisecondCounter();

    const auto result = runShell ("sleep 30 & echo $!; sleep 30", 400);

    const auto waited = juce::Time::getMillisecondCounter() - started;
    EXPECT_EQ (result.ending, Ending::timedOut);
    EXPECT_GE (waited, 400u);
    EXPECT_LT (waited, 2000u);

    const auto background = result.output.getIntValue();
    ASSERT_GT (background, 0) << result.output;
    EXPECT_TRUE (ends (background));
}

TEST (ToolProcess, WithoutATimeLimitReadsAllOutput)
{
    // Far more than a pipe holds, so the tool can only end once its output is being read.
    const auto result =
        runShell ("head -c 1000000 /dev/zero | tr '\\0' x; echo; echo end >&2", ToolProcess::noTimeLimit);

    EXPECT_TRUE (result.exitedWith (0));
    EXPECT_EQ (result.output, juce::String::repeatedString ("x", 1000000) + "\nend\n");
}

TEST (ToolProcess, AProcessLeftInTheBackgroundDoesNotHoldTheCallerUp)
{
    // The background process keeps the output pipe open after the tool itself has ended.
    const auto started = juce::Time::getMillisecondCounter();

    const auto result = runShell ("sleep 30 & echo $!", ToolProcess::noTimeLimit);

    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);
    EXPECT_TRUE (result.exitedWith (0));
    const auto background = result.output.getIntValue();
    ASSERT_GT (background, 0) << result.output;
    ::kill (background, SIGKILL);
}
} // namespace
} // namespace trovik
