#pragma once

#include "controller/TrovikController.h"

namespace trovik
{

/** What the controller tests reach behind the public interface. One definition for every test file. */
struct TrovikControllerTestAccess
{
    static void rebuildRows (TrovikController& c, const TrovikController::Gathered& gathered)
    {
        c.rebuildRows (gathered);
    }

    static std::vector<TrovikController::PendingInstall>& pendingInstalls (TrovikController& c)
    {
        return c.pendingInstalls;
    }

    /** One tick of the install watcher, as the timer would deliver it. */
    static void watcherTick (TrovikController& c) { c.timerCallback(); }

    static void startWatcher (TrovikController& c, int intervalMs) { c.startTimer (intervalMs); }

    /** The watcher's interval in milliseconds while it runs, else 0. */
    static int watcherInterval (TrovikController& c) { return c.isTimerRunning() ? c.getTimerInterval() : 0; }

    /** How many listeners are registered. */
    static int listenerCount (TrovikController& c) { return c.listeners.size(); }

    /** Raised by the destructor before it waits for the running job: a job can tell that destruction has begun. */
    static const CancelSwitch& cancelDownloads (TrovikController& c) { return c.cancelDownloads; }

    /** What the destructor does first, without the rest: a test can see what still runs once the flag is down. */
    static void lowerAliveFlag (TrovikController& c) { c.alive->store (false); }

    /** Jobs queued or running in the pool, whatever the controller's own count says. */
    static int poolJobs (TrovikController& c) { return c.pool.getNumJobs(); }

    /** The time the install watcher and the update run read, in milliseconds. */
    static void setInstallClock (TrovikController& c, std::function<juce::int64()> clock)
    {
        c.installClock = std::move (clock);
    }
};

} // namespace trovik
