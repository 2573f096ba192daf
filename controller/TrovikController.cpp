#include "controller/TrovikController.h"

namespace trovik
{
namespace
{
// The application's own version, as the portal client announces it in its request headers.
constexpr const char* applicationVersion = "1.0.0";

// How long the destructor waits for a job that is already running before it says so in the log and waits again.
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
    cancelDownloads.raise();
    portal.cancelRequests();
    stopTimer();

    // Whatever the running job waits on was cancelled just above, so it ends within about a second. It is waited for
    // however long it takes all the same: the pool would otherwise kill it by force, which aborts the process on Linux
    // and may leave a lock held on macOS, and a job left running would go on using the members declared after the
    // pool, which are destroyed before it.
    while (! pool.removeAllJobs (true, runningJobWaitMs))
        juce::Logger::writeToLog (juce::String::fromUTF8 ("encerrando: a tarefa em andamento ainda não terminou"));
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

// JUCE calls its listeners from the last added to the first; ours hear in the order they were added. As with JUCE,
// one that an earlier call removed is skipped and one that a call added waits for the next notification.
namespace
{
template <typename List, typename Call>
void callInOrderAdded (const List& listeners, Call&& call)
{
    const auto snapshot = listeners.getListeners();

    for (auto* listener : snapshot)
        if (listeners.contains (listener))
            call (*listener);
}
} // namespace

void TrovikController::notifyChanged()
{
    callInOrderAdded (listeners, [] (Listener& l) { l.trovikStateChanged(); });
}

void TrovikController::setStatus (const juce::String& message, double progress)
{
    callInOrderAdded (listeners, [&] (Listener& l) { l.trovikStatus (message, progress); });
}

} // namespace trovik
