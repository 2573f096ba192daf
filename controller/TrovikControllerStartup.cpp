#include "controller/TrovikController.h"

#include "services/SystemTools.h"
#include "services/Utf8Text.h"

namespace trovik
{
namespace
{
const juce::String notificationTitle = "OSTREVALDA Trovik";

using AliveToken = std::shared_ptr<std::atomic<bool>>;

/** After the application's own check: installs, announces or just shows the plug-in updates the refresh found. */
void pluginStep (TrovikController& controller, const AliveToken& alive, bool background, std::function<void()> done)
{
    auto finish = [done]()
    {
        if (done)
            done();
    };

    // An automatic run installs only the updates with a usable installer; the others are announced, never installed.
    juce::StringArray names, installable;
    for (const auto& row : controller.rows)
    {
        if (row.updateState != TrovikController::UpdateState::updateAvailable)
            continue;

        const auto nameAndVersion = row.name + " " + row.latestVersionText;
        names.add (nameAndVersion);

        if (row.hasUsableInstaller())
            installable.add (nameAndVersion);
    }

    if (names.isEmpty())
    {
        controller.setStatus (controller.summary, -1.0);
        finish();
        return;
    }

    const auto namesText = names.joinIntoString (", ");

    if (controller.settings.getAutoInstall())
    {
        // A run that reports ok has installed every product it took, and it took exactly these.
        const auto installed = installable.joinIntoString (", ");
        controller.updateAll (true,
                              [alive, background, installed, finish] (bool ok, juce::String message)
                              {
                                  if (! alive->load())
                                      return;

                                  // In a window the run has already reported through the status line.
                                  if (background)
                                      SystemTools::showNotification (
                                          notificationTitle, ok ? utf8 ("Plugins atualizados: ") + installed : message);
                                  finish();
                              });
        return;
    }

    if (background)
        SystemTools::showNotification (
            notificationTitle,
            juce::String (names.size())
                + utf8 (names.size() == 1 ? " atualização disponível: " : " atualizações disponíveis: ") + namesText
                + utf8 (". Abra o Trovik para instalar."));
    else
        controller.setStatus (controller.summary, -1.0);

    finish();
}
} // namespace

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
                                     pluginStep (*this, token, background, done);
                             });
        });
}

} // namespace trovik
