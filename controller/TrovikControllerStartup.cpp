#include "controller/TrovikController.h"

#include "services/SystemTools.h"
#include "services/Utf8Text.h"

#include <algorithm>

namespace trovik
{
namespace
{
const juce::String notificationTitle = "OSTREVALDA Trovik";
} // namespace

/** After the application's own check: installs, announces or just shows the plug-in updates the refresh found. */
void TrovikController::startupPluginStep (bool background, std::function<void()> done)
{
    auto finish = [done]()
    {
        if (done)
            done();
    };

    // An automatic run installs only the updates with a usable installer; the others are announced, never installed.
    juce::StringArray names;
    std::vector<std::pair<juce::String, juce::String>> installable; // id, name and version

    for (const auto& row : rows)
    {
        if (row.updateState != UpdateState::updateAvailable)
            continue;

        const auto nameAndVersion = row.name + " " + row.latestVersionText;
        names.add (nameAndVersion);

        if (row.hasUsableInstaller())
            installable.emplace_back (row.id, nameAndVersion);
    }

    if (names.isEmpty())
    {
        setStatus (summary, -1.0);
        finish();
        return;
    }

    if (settings.getAutoInstall())
    {
        std::vector<juce::String> ids;
        for (const auto& entry : installable)
            ids.push_back (entry.first);

        // A run that reports ok has installed every product it took, but for those another run was installing.
        startUpdateRun (std::move (ids), true,
                        [alive = alive, background, installable, finish] (bool ok, juce::String message,
                                                                          std::vector<juce::String> leftToOthers)
                        {
                            if (! alive->load())
                                return;

                            juce::StringArray installed;
                            for (const auto& [id, nameAndVersion] : installable)
                                if (std::find (leftToOthers.begin(), leftToOthers.end(), id) == leftToOthers.end())
                                    installed.add (nameAndVersion);

                            // In a window the run has already reported through the status line. A run that left
                            // everything to another one installed nothing: its report says so.
                            if (background)
                                SystemTools::showNotification (notificationTitle,
                                                               ok && ! installed.isEmpty()
                                                                   ? utf8 ("Plugins atualizados: ")
                                                                       + installed.joinIntoString (", ")
                                                                   : message);
                            finish();
                        });
        return;
    }

    if (background)
        SystemTools::showNotification (
            notificationTitle,
            juce::String (names.size())
                + utf8 (names.size() == 1 ? " atualização disponível: " : " atualizações disponíveis: ")
                + names.joinIntoString (", ") + utf8 (". Abra o Trovik para instalar."));
    else
        setStatus (summary, -1.0);

    finish();
}

void TrovikController::startupSequence (bool background, std::function<void()> done)
{
    // Each step moves on only when the operation before it has reported, and not at all once the controller is gone.
    refreshAll (
        [this, background, done, token = alive]
        {
            if (! token->load())
                return;

            checkSelfUpdate (! background,
                             [this, background, done, token] (bool, juce::String)
                             {
                                 if (token->load())
                                     startupPluginStep (background, done);
                             });
        });
}

} // namespace trovik
