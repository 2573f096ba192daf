#include "controller/TrovikController.h"

namespace trovik
{
namespace
{
// The application's own version, as the portal client announces it in its request headers.
constexpr const char* applicationVersion = "1.0.0";

// How long the destructor waits for a job that is already running.
constexpr int runningJobWaitMs = 20000;
} // namespace

TrovikController::TrovikController (AppSettings& appSettings, const CatalogRegistry& catalogRegistry,
                                    std::vector<EmbeddedPublicKeys::TrustedKey> trustedKeys)
    : settings (appSettings)
    , catalog (catalogRegistry)
    , portal (appSettings.getPortalUrl(), applicationVersion)
    , scanner (catalogRegistry)
    , verifier (std::move (trustedKeys))
    , pool (1) // JUCE names its pool threads "Pool"
    , alive (std::make_shared<std::atomic<bool>> (true))
{
}

TrovikController::~TrovikController()
{
    // Order matters: once the flag is down, nothing queued or posted touches this object any more; only then is the
    // running job released and waited for.
    alive->store (false);
    cancelDownloads = true;
    stopTimer();
    pool.removeAllJobs (true, runningJobWaitMs);
}

void TrovikController::addListener (Listener* listener)
{
    listeners.add (listener);
}

void TrovikController::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void TrovikController::runInBackground (std::function<void()> work)
{
    jassert (work != nullptr);
    ++activeJobs;

    pool.addJob (
        [this, flag = alive, work = std::move (work)]
        {
            // A job dropped by the destructor is never subtracted: nothing reads the count once destruction began.
            if (! flag->load())
                return;

            work();
            --activeJobs;
        });
}

void TrovikController::onMessageThread (std::function<void()> fn)
{
    jassert (fn != nullptr);

    // The closure holds the flag, not the controller: it may be delivered after the controller is gone. With no
    // message manager, or once the loop was told to stop, JUCE deletes the message unrun.
    juce::MessageManager::callAsync (
        [flag = alive, fn = std::move (fn)]
        {
            if (flag->load())
                fn();
        });
}

// JUCE's ListenerList links a stack iterator into the list while it calls, and unlinks it before returning; g++ 12
// cannot see the unlinking and warns of a dangling pointer in every caller.
#if JUCE_GCC && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

void TrovikController::notifyChanged()
{
    listeners.call ([] (Listener& l) { l.trovikStateChanged(); });
}

void TrovikController::setStatus (const juce::String& message, double progress)
{
    listeners.call ([&] (Listener& l) { l.trovikStatus (message, progress); });
}

} // namespace trovik
