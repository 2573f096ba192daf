/*
 * Checks on Linux that a SingleInstance tied to a folder either becomes the running instance or
 * hands its command line to the instance already running, whose handler then hears it on the
 * message thread. Each test gets a fresh folder path from TempFolder, which is deleted with its
 * contents afterwards, and records what the handler received in a Heard. Handed-over lines only
 * arrive while the message loop runs, so the tests pump it with pumpUntil or runDispatchLoopUntil.
 * Several tests build the "lock" and "socket" files in the folder by hand to mimic a crashed,
 * hung, stopped or foreign instance before calling start.
 */
#include <gtest/gtest.h>

#include "platform/SingleInstance.h"

#if JUCE_LINUX

#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace trovik
{
namespace
{
using Result = SingleInstance::Result;

/** The path of a folder not yet made, removed with everything in it afterwards. */
struct TempFolder
{
    juce::File folder = juce::File::createTempFile ("instance");
    // deleteRecursively also removes the lock, the socket and any nested folders, such as the deep
    // path one test builds.
    ~TempFolder() { folder.deleteRecursively(); }
};

/** What a running instance heard, and on which thread. */
struct Heard
{
    juce::StringArray commandLines;
    // Starts true and is ANDed on each call, so a single call off the message thread turns it
    // false for good; with no calls it stays true.
    bool allOnMessageThread = true;

    // The lambda captures this, so the Heard must outlive every SingleInstance given the handler;
    // each test declares its Heard before the instance, so it is destroyed after it.
    SingleInstance::Handler handler()
    {
        return [this] (const juce::String& commandLine)
        {
            allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            commandLines.add (commandLine);
        };
    }
};

// Runs the message loop in 10 ms slices until the condition holds, and returns false once the
// deadline passes; with the default 5000 ms that is roughly 500 slices before giving up.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        // A handed-over command line reaches the handler through the message loop, so without this
        // the condition could never become true on this thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

int permissions (const juce::File& file)
{
    struct stat info
    {
    };
    // lstat reads the path itself without following a link; the mask keeps the permission bits, so
    // a folder made with 0700 reads back as 0700, and a path that cannot be read gives -1.
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

TEST (SingleInstance, LaterLaunchesHandOverTheirCommandLinesOnTheMessageThread)
{
    TempFolder temp;
    Heard heard;
    SingleInstance first (temp.folder);
    ASSERT_EQ (first.start ("", heard.handler()), Result::running) << first.getError();
    EXPECT_TRUE (first.getError().isEmpty());
    EXPECT_EQ (permissions (temp.folder), 0700);

    // The empty command line shows that an empty hand-over is still delivered as an entry of its
    // own.
    for (const auto* commandLine : { "", "--background --x" })
    {
        SingleInstance later (temp.folder);
        // A launch that hands over must never call its own handler, so this one fails the test if
        // it runs.
        EXPECT_EQ (later.start (commandLine, [] (auto&) { ADD_FAILURE() << "a handed-over launch heard of another"; }),
                   Result::handedOver);
    }

    // start returns handedOver before the running instance has heard anything; both lines only
    // arrive once the loop is pumped.
    ASSERT_TRUE (pumpUntil ([&] { return heard.commandLines.size() == 2; }));
    // Lines arrive in the order the later launches were started.
    EXPECT_EQ (heard.commandLines, juce::StringArray ("", "--background --x"));
    EXPECT_TRUE (heard.allOnMessageThread);
}

// A socket path has room for about 100 bytes; a deep home folder must not lose the hand-over.
TEST (SingleInstance, AFolderDeeperThanASocketPathCanNameStillHandsOver)
{
    TempFolder temp;
    // Twenty repeats of "deep" add 80 characters to the temporary path, and the assertion below
    // makes sure the whole exceeds the 108 bytes of a Linux sun_path.
    const auto deep = temp.folder.getChildFile (juce::String::repeatedString ("deep", 20)).getChildFile ("instance");
    ASSERT_GT (deep.getFullPathName().length(), 110);

    Heard heard;
    SingleInstance first (deep);
    ASSERT_EQ (first.start ("", heard.handler()), Result::running);
    EXPECT_TRUE (first.getError().isEmpty()) << first.getError();
    // The socket must still be made inside the deep folder itself.
    EXPECT_TRUE (deep.getChildFile ("socket").exists());

    SingleInstance later (deep);
    // No handler is needed by a launch expected to hand over.
    EXPECT_EQ (later.start ("deep", {}), Result::handedOver);
    ASSERT_TRUE (pumpUntil ([&] { return heard.commandLines.size() == 1; }));
}

TEST (SingleInstance, AnotherFolderIsAnotherInstance)
{
    TempFolder mine, other;
    Heard heardMine, heardOther;
    SingleInstance first (mine.folder), second (other.folder);

    EXPECT_EQ (first.start ("", heardMine.handler()), Result::running);
    EXPECT_EQ (second.start ("", heardOther.handler()), Result::running);

    // Gives a stray hand-over 50 ms to show up before checking that neither instance heard
    // anything.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (heardMine.commandLines.isEmpty());
    EXPECT_TRUE (heardOther.commandLines.isEmpty());
}

TEST (SingleInstance, AfterAQuitTheNextLaunchRunsAndTheSocketIsGone)
{
    TempFolder temp;
    Heard heard;
    {
        SingleInstance first (temp.folder);
        ASSERT_EQ (first.start ("", heard.handler()), Result::running);
        // Leaving this scope destroys first, after which the socket file must be gone.
        EXPECT_TRUE (temp.folder.getChildFile ("socket").exists());
    }
    EXPECT_FALSE (temp.folder.getChildFile ("socket").exists());

    SingleInstance next (temp.folder);
    // The same Heard is reused, so an empty list afterwards shows the new instance was not handed
    // a line.
    EXPECT_EQ (next.start ("", heard.handler()), Result::running);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (heard.commandLines.isEmpty());
}

TEST (SingleInstance, WhatACrashedInstanceLeftDoesNotStopTheNextLaunch)
{
    TempFolder temp;
    // The folder is made 0700 up front so the leftovers can be placed in it before any instance
    // runs.
    ASSERT_EQ (::mkdir (temp.folder.getFullPathName().toRawUTF8(), 0700), 0);
    ASSERT_TRUE (temp.folder.getChildFile ("lock").replaceWithText ("left behind"));

    // A socket file that nobody listens on any more: connecting to it is refused.
    const auto socketPath = temp.folder.getChildFile ("socket").getFullPathName();
    {
        // Binding creates the socket file, and closing without listening leaves it behind, so
        // connecting to that path is refused.
        const int dead = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        socketPath.copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        ASSERT_EQ (::bind (dead, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ::close (dead);
    }

    Heard heard;
    SingleInstance next (temp.folder);
    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_EQ (next.start ("", heard.handler()), Result::running) << next.getError();
    // A refused connection must be recognised within a second rather than waited out.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);

    SingleInstance later (temp.folder);
    // The new instance now owns the channel, so a further launch hands over to it.
    EXPECT_EQ (later.start ("again", {}), Result::handedOver);
    ASSERT_TRUE (pumpUntil ([&] { return heard.commandLines.size() == 1; }));
}

TEST (SingleInstance, ALockHolderThatNeverAnswersEndsTheWaitAndOneThatQuitsLetsTheLaunchRun)
{
    TempFolder temp;
    ASSERT_EQ (::mkdir (temp.folder.getFullPathName().toRawUTF8(), 0700), 0);
    const auto lockPath = temp.folder.getChildFile ("lock").getFullPathName();

    for (const bool holderQuits : { false, true })
    {
        SCOPED_TRACE (holderQuits ? "holder quits" : "holder hangs");
        // flock locks belong to the open file description, so this descriptor's lock conflicts
        // with the one SingleInstance tries to take, even within the same process.
        const int holder = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ (::flock (holder, LOCK_EX | LOCK_NB), 0);
        std::thread quitter;

        if (holderQuits)
            quitter = std::thread (
                [holder]
                {
                    // Closing the descriptor after 300 ms releases the lock while start is still
                    // waiting.
                    juce::Thread::sleep (300);
                    ::close (holder);
                });

        SingleInstance launch (temp.folder);
        const auto started = juce::Time::getMillisecondCounter();
        // The third argument is the longest wait, 1500 ms here, before start answers noAnswer.
        const auto result = launch.start ("", {}, 1500);
        const auto waited = juce::Time::getMillisecondCounter() - started;

        if (holderQuits)
        {
            quitter.join();
            EXPECT_EQ (result, Result::running);
            // The launch must run soon after the release at about 300 ms, well inside the 1500 ms
            // limit.
            EXPECT_LT (waited, 1400u);
        }
        else
        {
            ::close (holder);
            // The holder is closed only after start returned, so the lock was held for the whole
            // wait.
            EXPECT_EQ (result, Result::noAnswer);
            EXPECT_FALSE (launch.getError().isEmpty());
            // The wait must use up the full 1500 ms but end before twice that.
            EXPECT_GE (waited, 1500u);
            EXPECT_LT (waited, 3000u);
        }
    }
}

// A stopped instance (a debugger, SIGSTOP) accepts nothing, and each launch's tries fill its queue of waiting
// connections; a launch that meets the full queue must still give up in time, not wait in connect for good.
TEST (SingleInstance, AHolderWhoseQueueIsFullEndsTheWaitToo)
{
    TempFolder temp;
    ASSERT_EQ (::mkdir (temp.folder.getFullPathName().toRawUTF8(), 0700), 0);
    // The test holds the lock itself, standing for the stopped instance.
    const int holder =
        ::open (temp.folder.getChildFile ("lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ (::flock (holder, LOCK_EX | LOCK_NB), 0);

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    temp.folder.getChildFile ("socket").getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    const int stopped = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ (::bind (stopped, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    // A backlog of 0 lets the queue be filled by the single connection below.
    ASSERT_EQ (::listen (stopped, 0), 0);
    // With a backlog of 0, one connection nobody accepts fills the queue.
    const int waiting = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The nonblocking connect returns at once; the connection stays queued because nothing ever
    // accepts it.
    ASSERT_EQ (::connect (waiting, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    SingleInstance launch (temp.folder);
    // start runs on another thread so the test can bound it with wait_for instead of hanging in
    // connect.
    auto result = std::async (std::launch::async, [&launch] { return launch.start ("", {}, 500); });
    // Eight seconds is far beyond the 500 ms limit, so only a launch stuck in connect misses it.
    const bool ended = result.wait_for (std::chrono::seconds (8)) == std::future_status::ready;

    // Closing the listening socket wakes a connect that still waits, so the test ends either way.
    ::close (stopped);
    EXPECT_TRUE (ended) << "the launch waited in connect";
    // get blocks until start returns, which it does after the listening socket is closed if not
    // before.
    EXPECT_EQ (result.get(), Result::noAnswer);
    ::close (waiting);
    ::close (holder);
}

TEST (SingleInstance, TheFolderIsKeptToItsUser)
{
    TempFolder loose;
    // Made readable by others; start must narrow it to 0700.
    ASSERT_EQ (::mkdir (loose.folder.getFullPathName().toRawUTF8(), 0755), 0);
    SingleInstance tightened (loose.folder);
    EXPECT_EQ (tightened.start ("", {}), Result::running);
    EXPECT_EQ (permissions (loose.folder), 0700);

    // A link could lead the lock and the socket anywhere.
    TempFolder target, link;
    ASSERT_TRUE (target.folder.createDirectory());
    // The link path points at target; start must refuse it with unavailable and name the link in
    // the error.
    ASSERT_TRUE (target.folder.createSymbolicLink (link.folder, true));
    SingleInstance linked (link.folder);
    EXPECT_EQ (linked.start ("", {}), Result::unavailable);
    EXPECT_EQ (linked.getError(),
               "A pasta " + link.folder.getFullPathName() + juce::String::fromUTF8 (" não pertence só a este usuário"));
}

TEST (SingleInstance, AnotherUserCannotReachTheChannel)
{
    // Switching to another user id needs root, so without it the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";

    TempFolder temp;
    Heard heard;
    SingleInstance running (temp.folder);
    ASSERT_EQ (running.start ("", heard.handler()), Result::running);

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    temp.folder.getChildFile ("socket").getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));

    // Only system calls after the fork: the child of a threaded process may do no more.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // The group is dropped before the user, since after setuid the child could no longer
        // change its group; exit code 2 marks a failed switch.
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (2);
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        const bool connected = ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        // The write result is ignored; the exit code alone reports whether the connect got
        // through, 1 meaning reached and 0 refused.
        if (connected)
            (void) ! ::write (fd, "x", 1);
        ::_exit (connected ? 1 : 0);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status));
    // Any status other than a clean exit 0 means the other user's connect succeeded or the child
    // failed to switch.
    EXPECT_EQ (WEXITSTATUS (status), 0) << "another user reached the socket";

    // The running instance must also not have heard the byte sent by the other user.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (heard.commandLines.isEmpty());
}

} // namespace
} // namespace trovik

#endif
