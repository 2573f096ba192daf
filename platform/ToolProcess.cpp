#include "platform/ToolProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace trovik::ToolProcess
{
namespace
{
using Clock = std::chrono::steady_clock;

// While the output pipe stays open and quiet, the child's state is looked at this often.
constexpr int pollIntervalMs = 20;

/** A pipe whose ends are closed in every child started later: another thread may start a tool at the same time, and
    a child that inherited this pipe's write end would keep it open after ours has ended.
*/
bool openPipe (int (&ends)[2])
{
#if defined(__APPLE__)
    // No pipe2 there; posix_spawn's POSIX_SPAWN_CLOEXEC_DEFAULT below closes the pipe in our own children.
    if (::pipe (ends) != 0)
        return false;

    ::fcntl (ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl (ends[1], F_SETFD, FD_CLOEXEC);
    return true;
#else
    return ::pipe2 (ends, O_CLOEXEC) == 0;
#endif
}

/** Starts the tool in a process group of its own, so that a time-out can end everything it started. */
std::optional<pid_t> spawn (const juce::StringArray& arguments, int outputEnd)
{
    std::vector<std::string> storage;
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        storage.push_back (argument.toStdString());

    for (auto& argument : storage)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, outputEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, outputEnd, STDERR_FILENO);

    // The calling thread may block signals, and the application may ignore SIGPIPE: the tool starts with neither.
    sigset_t noSignals, defaults;
    sigemptyset (&noSignals);
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGPIPE);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setpgroup (&attributes, 0);

    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    posix_spawnattr_setflags (&attributes, flags);

    // glibc and macOS both report an executable that cannot be run here, not inside the child.
    pid_t pid = 0;
    const auto error = ::posix_spawn (&pid, storage.front().c_str(), &actions, &attributes, argv.data(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (error != 0)
        return std::nullopt;

    return pid;
}

/** Reads what is available; false once the pipe is at its end (or broken). */
bool readAvailable (int fd, juce::MemoryOutputStream& output)
{
    char buffer[16384];

    for (;;)
    {
        const auto count = ::read (fd, buffer, sizeof (buffer));

        if (count > 0)
        {
            output.write (buffer, (size_t) count);
            return true;
        }

        if (count < 0 && errno == EINTR)
            continue;

        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

/** Takes what the ended tool left in the pipe without waiting: a process that it started in the background may keep
    the pipe open, and even write to it, long after the tool itself has ended. What the tool wrote fits in the pipe's
    buffer, which is far smaller than the bytes taken here at most.
*/
void drain (int fd, juce::MemoryOutputStream& output)
{
    constexpr int maxReads = 64;
    pollfd readable { fd, POLLIN, 0 };

    for (int reads = 0; reads<maxReads&& ::poll (&readable, 1, 0)> 0; ++reads)
        if (! readAvailable (fd, output))
            break;
}

void reap (pid_t pid, int& status)
{
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

void describeEnd (int status, Result& result)
{
    if (WIFSIGNALED (status))
    {
        result.ending = Result::Ending::killedBySignal;
        result.signal = WTERMSIG (status);
    }
    else
    {
        result.ending = Result::Ending::exited;
        result.exitCode = WEXITSTATUS (status);
    }
}
} // namespace

Result run (const juce::StringArray& arguments, int timeoutMs)
{
    Result result;
    int ends[2];

    if (arguments.isEmpty() || ! openPipe (ends))
        return result;

    const auto pid = spawn (arguments, ends[1]);
    ::close (ends[1]);

    if (! pid)
    {
        ::close (ends[0]);
        return result;
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    juce::MemoryOutputStream output;
    bool pipeOpen = true;
    int status = 0;

    for (;;)
    {
        const auto waited = ::waitpid (*pid, &status, WNOHANG);

        if (waited == *pid)
        {
            if (pipeOpen)
                drain (ends[0], output);

            describeEnd (status, result);
            break;
        }

        if (waited < 0 && errno != EINTR)
        {
            // Only possible when the application let the system reap its children (SIGCHLD ignored): how the tool
            // ended is unknown, so it counts as a failure.
            if (pipeOpen)
                drain (ends[0], output);

            result.ending = Result::Ending::exited;
            result.exitCode = -1;
            break;
        }

        auto waitMs = pollIntervalMs;

        if (timeoutMs >= 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

            if (left <= 0)
            {
                ::kill (-*pid, SIGKILL);
                ::kill (*pid, SIGKILL);
                reap (*pid, status);
                result.ending = Result::Ending::timedOut;
                break;
            }

            waitMs = (int) juce::jmin ((long long) waitMs, (long long) left);
        }

        if (pipeOpen)
        {
            pollfd readable { ends[0], POLLIN, 0 };

            if (::poll (&readable, 1, waitMs) > 0)
                pipeOpen = readAvailable (ends[0], output);
        }
        else
        {
            // The tool closed its output and has not quite ended yet.
            ::usleep (1000);
        }
    }

    ::close (ends[0]);
    result.output = juce::String::createStringFromData (output.getData(), (int) output.getDataSize());
    return result;
}

} // namespace trovik::ToolProcess
