#include "controller/TrovikController.h"

#include "services/SystemTools.h"

#include <algorithm>

namespace trovik
{
namespace
{
// More than 15 minutes: exactly 15 minutes does not count yet.
constexpr juce::int64 installTimeoutMs = 900001;

/** The installed entry of the product at the target version or newer, or nullptr. */
const PluginScanner::ProductInstall* installedAtLeast (const std::vector<PluginScanner::ProductInstall>& installs,
                                                       const TrovikController::PendingInstall& pending)
{
    for (const auto& install : installs)
        if (install.productId == pending.productId && install.version.valid
            && install.version.compare (pending.target) >= 0)
            return &install;

    return nullptr;
}
} // namespace

// Nothing tells us when the user completes an installer, so every tick looks at the plug-in folders. This scan runs
// on the message thread, between the user's events.
void TrovikController::timerCallback()
{
    if (pendingInstalls.empty())
    {
        stopTimer();
        return;
    }

    const auto installs = scanner.scanByProduct();
    std::vector<PendingInstall> finished;

    for (auto it = pendingInstalls.begin(); it != pendingInstalls.end();)
    {
        // A new version found after the time-out still counts as installed.
        if (const auto* install = installedAtLeast (installs, *it))
        {
            it->ok = true;
            it->message = juce::String::fromUTF8 ("versão ") + install->versionText + " instalada";
        }
        else if (installClock() - it->startedAtMs >= installTimeoutMs)
        {
            it->ok = false;
            it->message = juce::String::fromUTF8 (
                "a instalação não foi detectada em 15 minutos. Se cancelou o instalador, tente de novo.");
        }
        else
        {
            ++it;
            continue;
        }

        finished.push_back (std::move (*it));
        it = pendingInstalls.erase (it);
    }

    if (std::any_of (finished.begin(), finished.end(), [] (const PendingInstall& p) { return p.ok; }))
        SystemTools::rescanAudioUnits();

    // Each callback belongs to the run that opened the installer and starts that run's next product; none of them
    // adds a record before its next installer has opened.
    for (const auto& done : finished)
        if (done.onDone)
            done.onDone (done.ok, done.message);

    if (pendingInstalls.empty())
        stopTimer();
}

} // namespace trovik
