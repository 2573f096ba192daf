/*
 * Tests the controller's background jobs, its message-thread continuations, its destruction and
 * its listeners. Jobs from runInBackground share one worker, run in queue order and count in
 * activeJobs until their work returns. Trace collects events from the worker and from the message
 * thread under one mutex, so the test thread can compare them in order. Access hooks into the
 * controller's internals so a test can stop a job at the exact moment destruction begins.
 */
#include <gtest/gtest.h>

#include "support/ControllerHarness.h"
#include "support/ControllerTestAccess.h"
#include "support/MessagePump.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace trovik
{
namespace
{
using Access = TrovikControllerTestAccess;

/** Shared by a test and its jobs, which may outlive the controller but never the test. */
struct Trace
{
    void add (const juce::String& event)
    {
        // The worker and the message thread add events while the test thread reads them.
        std::lock_guard<std::mutex> guard (lock);
        events.add (event);
    }

    juce::StringArray get() const
    {
        std::lock_guard<std::mutex> guard (lock);
        // Returns a copy taken under the lock, so the caller's array does not change afterwards.
        return events;
    }

    mutable std::mutex lock;
    juce::StringArray events;
};

// Spins with no timeout: if a job never sets the flag, the test hangs here rather than failing.
void waitFor (const std::atomic<bool>& flag)
{
    while (! flag.load())
        std::this_thread::yield();
}

void waitFor (const CancelSwitch& raised)
{
    while (! raised.isRaised())
        std::this_thread::yield();
}

// Each test gets a fresh harness, and with it a fresh controller.
class TrovikControllerCoreTest : public ::testing::Test
{
protected:
    test::ControllerHarness h;
    Trace trace;
};

TEST_F (TrovikControllerCoreTest, JobsRunOneAtATimeInQueueOrderAndAreCountedUntilTheirWorkReturns)
{
    auto& c = h.controller();
    std::atomic<bool> firstStarted { false }, release { false };

    c.runInBackground (
        [&]
        {
            firstStarted = true;
            waitFor (release);
            trace.add ("first ends");
        });
    c.runInBackground ([&] { trace.add ("second runs"); });

    // Both jobs count as soon as they are queued, before either has run.
    EXPECT_EQ (c.activeJobs.load(), 2);
    waitFor (firstStarted);
    EXPECT_EQ (c.activeJobs.load(), 2) << "a running job still counts";
    EXPECT_TRUE (trace.get().isEmpty()) << "the second job must wait for the first";

    // Releasing the first job lets it end, and only then does the second run. ASSERT_TRUE stops
    // the test if the count never drops to 0.
    release = true;
    ASSERT_TRUE (test::pumpUntil ([&] { return c.activeJobs.load() == 0; }));
    EXPECT_EQ (trace.get(), juce::StringArray ({ "first ends", "second runs" }));
}

TEST_F (TrovikControllerCoreTest, ContinuationsRunOnTheMessageThreadInPostingOrder)
{
    auto& c = h.controller();
    std::atomic<int> delivered { 0 };

    c.runInBackground (
        [&]
        {
            // Each name is captured by value because the continuation runs after this loop has
            // finished.
            for (auto name : { "a", "b", "c" })
                c.onMessageThread (
                    [&, name]
                    {
                        trace.add (juce::String (name)
                                   + (juce::MessageManager::existsAndIsCurrentThread() ? " on message thread" : ""));
                        ++delivered;
                    });
        });

    ASSERT_TRUE (test::pumpUntil ([&] { return delivered == 3; }));
    EXPECT_EQ (trace.get(),
               juce::StringArray ({ "a on message thread", "b on message thread", "c on message thread" }));
}

TEST_F (TrovikControllerCoreTest, DestructionDropsQueuedJobsWaitsForTheRunningOneAndSilencesItsContinuation)
{
    auto& c = h.controller();
    // The controller raises this switch when its destructor begins, so a job waiting on it is
    // still running while the destructor waits.
    const auto& destructionBegan = Access::cancelDownloads (c);
    std::atomic<bool> runningStarted { false };

    c.runInBackground (
        [&]
        {
            runningStarted = true;
            waitFor (destructionBegan); // still running when the destructor starts waiting
            trace.add ("running job ends");
            // Posted after destruction has begun, so it must never run.
            c.onMessageThread ([&] { trace.add ("continuation of the running job"); });
        });
    c.runInBackground ([&] { trace.add ("queued job runs"); });
    // Posted from the test thread, and the messages are not pumped before destruction.
    c.onMessageThread ([&] { trace.add ("posted before destruction"); });

    waitFor (runningStarted);
    // Returns only after the running job ends, which is why "running job ends" is already in the
    // trace.
    h.destroyController();

    EXPECT_EQ (trace.get(), juce::StringArray ({ "running job ends" })) << "the destructor waited for the running job";

    // Delivers every pending message, so any continuation that escaped being silenced would show
    // up in the trace now.
    test::drainMessages();
    EXPECT_EQ (trace.get(), juce::StringArray ({ "running job ends" }))
        << "neither the queued job nor any posted function ran late";
}

// The pool drops what it has not started, but a job can reach the worker between the destructor's first step and
// that: it must then do nothing.
TEST_F (TrovikControllerCoreTest, AJobTheWorkerTakesOnceDestructionHasBegunDoesNothing)
{
    auto& c = h.controller();
    std::atomic<bool> runningStarted { false }, release { false };

    c.runInBackground (
        [&]
        {
            runningStarted = true;
            waitFor (release);
        });
    c.runInBackground ([&] { trace.add ("queued job runs"); });

    waitFor (runningStarted);
    // Lowering the flag by hand copies the destructor's first step without dropping the queue, so
    // the second job still reaches the worker and must see the lowered flag.
    Access::lowerAliveFlag (c);
    release = true;

    // Waits until the pool has finished both jobs.
    while (Access::poolJobs (c) > 0)
        std::this_thread::yield();

    EXPECT_TRUE (trace.get().isEmpty());
}

TEST_F (TrovikControllerCoreTest, AContinuationPostedBeforeDestructionDoesNothingWhenDeliveredAfter)
{
    auto& c = h.controller();
    std::atomic<bool> posted { false };
    bool completionCalled = false;
    std::function<void()> completion = [&] { completionCalled = true; };

    c.runInBackground (
        [&, completion]
        {
            // The completion is a std::function copied into the job, posted from the worker.
            c.onMessageThread (completion);
            posted = true;
        });

    waitFor (posted); // without pumping: the continuation waits in the queue
    h.destroyController();
    test::drainMessages();

    EXPECT_FALSE (completionCalled);
}

TEST_F (TrovikControllerCoreTest, ListenersHearChangesAndStatusInTheOrderAddedUntilRemoved)
{
    // Because the harness's listener came first, it hears both statuses while the second listener
    // hears only "Um". Both hear the one change, since notifyChanged comes before the removal.
    auto& c = h.controller(); // the harness's own listener comes first
    test::RecordingListener second;
    c.addListener (&second);

    c.setStatus ("Um", 0.0);
    c.notifyChanged();
    c.removeListener (&second);
    c.setStatus ("Dois", -1.0);

    ASSERT_EQ (h.listener.statuses.size(), 2u);
    EXPECT_EQ (h.listener.statuses[1].message, "Dois");
    EXPECT_EQ (h.listener.statuses[1].progress, -1.0);
    EXPECT_EQ (h.listener.changes, 1);
    ASSERT_EQ (second.statuses.size(), 1u);
    EXPECT_EQ (second.statuses[0].message, "Um");
    EXPECT_EQ (second.statuses[0].progress, 0.0);
    EXPECT_EQ (second.changes, 1);
}

/** Writes each call it hears into a log shared with other listeners. */
struct LoggingListener : public TrovikController::Listener
{
    LoggingListener (juce::StringArray& sharedLog, juce::String listenerName)
        : log (sharedLog)
        , name (std::move (listenerName))
    {
    }

    void trovikStateChanged() override
    {
        log.add (name + " changed");
        // The hook lets a listener change the listener list while a notification is under way.
        if (onChange)
            onChange();
    }

    void trovikStatus (const juce::String& message, double) override { log.add (name + " " + message); }

    juce::StringArray& log;
    juce::String name;
    std::function<void()> onChange;
};

TEST_F (TrovikControllerCoreTest, ListenersAreCalledFirstAddedFirstAndOneRemovedBeforeItsTurnIsSkipped)
{
    auto& c = h.controller();
    juce::StringArray log;
    LoggingListener first (log, "first"), second (log, "second"), third (log, "third");

    for (auto* l : { &first, &second, &third })
        c.addListener (l);

    c.setStatus ("Um", 0.0);
    // The second listener removes the third during the change notification, so the third hears the
    // status but not the change.
    second.onChange = [&] { c.removeListener (&third); };
    c.notifyChanged();

    EXPECT_EQ (log.joinIntoString (" | ").toStdString(),
               "first Um | second Um | third Um | first changed | second changed");

    // These listeners are locals that go away before the fixture's controller does, so they must
    // leave the controller first. The third has already been removed.
    c.removeListener (&first);
    c.removeListener (&second);
}

} // namespace
} // namespace trovik
