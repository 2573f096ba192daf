#include "controller/TrovikController.h"

#include "controller/InstallerFileName.h"
#include "controller/ProgressThrottle.h"
#include "services/SystemTools.h"
#include "services/Utf8Text.h"

#include <algorithm>

namespace trovik
{
namespace
{
constexpr int watcherIntervalMs = 3000;

const TrovikController::ProductRow* findRow (const std::vector<TrovikController::ProductRow>& rows,
                                             const juce::String& id)
{
    for (const auto& row : rows)
        if (row.id == id)
            return &row;

    return nullptr;
}

// A product can stand in more than one row only through a catalog fault, but every such row shows the same work.
void setBusy (std::vector<TrovikController::ProductRow>& rows, const juce::String& id, bool busy)
{
    for (auto& row : rows)
        if (row.id == id)
            row.busy = busy;
}

juce::String downloadingText (const TrovikController::ProductRow& row)
{
    return "Baixando " + row.name + " " + row.latestVersionText;
}

bool showsInstalling (const std::vector<TrovikController::ProductRow>& rows, const juce::String& id)
{
    return std::any_of (rows.begin(), rows.end(),
                        [&id] (const auto& row)
                        { return row.id == id && row.updateState == TrovikController::UpdateState::installing; });
}

juce::String progressText (const TrovikController::ProductRow& row, juce::int64 done, juce::int64 total)
{
    auto text = downloadingText (row) + utf8 (" · ") + juce::File::descriptionOfSizeInBytes (done);

    if (total > 0)
        text << " de " << juce::File::descriptionOfSizeInBytes (total);

    return text;
}
} // namespace

/** The state one update run shares between its steps. It lives as long as a closure of the run still holds the
    run's step function, which alone holds this state; the step function itself is held only by the closures in
    flight, never by itself, so a postponed, declined or finished run frees everything.
*/
struct TrovikController::UpdateRun
{
    juce::StringArray report;
    bool allOk = true;
    juce::uint64 index = 0;
    std::vector<juce::String> ids;
    std::vector<juce::String> leftToOthers;
    RunCompletion done;
};

void TrovikController::updateAll (bool automatic, Completion done)
{
    std::vector<juce::String> ids;

    for (const auto& row : rows)
        if (row.updateState == UpdateState::updateAvailable && row.hasUsableInstaller())
            ids.push_back (row.id);

    doUpdate (std::move (ids), automatic, std::move (done));
}

void TrovikController::doUpdate (std::vector<juce::String> ids, bool automatic, Completion done)
{
    RunCompletion completion;

    if (done)
        completion = [done = std::move (done)] (bool ok, juce::String message, std::vector<juce::String>)
        { done (ok, message); };

    startUpdateRun (std::move (ids), automatic, std::move (completion));
}

void TrovikController::startUpdateRun (std::vector<juce::String> ids, bool automatic, RunCompletion done)
{
    auto run = std::make_shared<UpdateRun>();

    for (auto& id : ids)
        if (const auto* row = findRow (rows, id);
            row != nullptr && row->updateState == UpdateState::updateAvailable && row->hasUsableInstaller())
            run->ids.push_back (std::move (id));

    if (run->ids.empty())
    {
        if (done)
            done (false, utf8 ("Nenhuma atualização disponível para instalar."), {});

        return;
    }

    run->done = done;

    auto step = std::make_shared<std::function<void()>>();
    *step = [this, alive = alive, self = std::weak_ptr<std::function<void()>> (step), run]
    {
        if (! alive->load())
            return;

        if (const auto strong = self.lock())
            startNextProduct (run, strong);
    };

    runInBackground (
        [this, automatic, step, done]
        {
            const auto daws = SystemTools::runningDaws();
            onMessageThread ([this, daws, automatic, step, done]
                             { continueAfterDawCheck (daws, automatic, step, done); });
        });
}

void TrovikController::continueAfterDawCheck (const juce::StringArray& daws, bool automatic, const RunStep& step,
                                              const RunCompletion& done)
{
    if (daws.isEmpty())
    {
        (*step)();
        return;
    }

    const auto names = daws.joinIntoString (", ");

    if (automatic)
    {
        setStatus (utf8 ("Atualização adiada: ") + names + utf8 (" em execução."), -1.0);

        if (done)
            done (false,
                  utf8 ("Há uma DAW aberta (") + names
                      + utf8 ("). A atualização automática fica para a próxima abertura sem DAW."),
                  {});

        return;
    }

    // Without a window nobody can be asked; the run goes on as if the answer were yes.
    if (! askYesNo)
    {
        (*step)();
        return;
    }

    askYesNo (utf8 ("DAW em execução"),
              "Feche " + names
                  + utf8 (" antes de atualizar: o instalador substitui arquivos que a DAW está usando.\n\n"
                          "Continuar mesmo assim?"),
              [step, done, alive = alive] (bool yes)
              {
                  // The question may be answered long after the controller has gone.
                  if (! alive->load())
                      return;

                  if (yes)
                      (*step)();
                  else if (done)
                      done (false, utf8 ("Atualização cancelada."), {});
              });
}

void TrovikController::startNextProduct (const std::shared_ptr<UpdateRun>& run, const RunStep& step)
{
    if (run->index >= run->ids.size())
    {
        refreshAll (
            [run]
            {
                if (run->done)
                    run->done (run->allOk, run->report.joinIntoString ("\n"), run->leftToOthers);
            });
        return;
    }

    const auto id = run->ids[(size_t) run->index++];
    const auto* found = findRow (rows, id);

    // A refresh since the run was accepted has rebuilt the rows without this product.
    if (found == nullptr)
    {
        (*step)();
        return;
    }

    // The rows as they are now, whatever a refresh since the acceptance made of this one.
    const auto row = *found;

    // Fetching the package again would replace it under the installer that may be reading it, and the user would be
    // asked to install the same version twice.
    if (heldByAnotherRun (id, run))
    {
        run->report.add (row.name + utf8 (": já está sendo instalado por outra atualização"));
        run->leftToOthers.push_back (id);
        (*step)();
        return;
    }

    productHolds[id] = { run, false };
    setBusy (rows, id, true);
    notifyChanged();

    const auto destination = Downloader::temporaryDirectory().getChildFile (
        installerFileName (row.installerUrl, row.name + " " + row.latestVersionText));

    setStatus (downloadingText (row) + utf8 ("…"), 0.0);
    cancelDownloads.lower();

    runInBackground (
        [this, row, destination, run, step]
        {
            const auto throttle = std::make_shared<ProgressThrottle>();

            const auto progress = [this, row, throttle] (juce::int64 done, juce::int64 total)
            {
                if (! throttle->admit())
                    return;

                const auto fraction = total > 0 ? (double) done / (double) total : 0.0;
                onMessageThread ([this, row, fraction, done, total]
                                 { setStatus (progressText (row, done, total), fraction); });
            };

            const auto result = Downloader::download (row.installerUrl, destination, row.installerSha256,
                                                      row.installerSize, progress, cancelDownloads, {});

            onMessageThread ([this, row, result, run, step] { productDownloaded (row, result, run, step); });
        });
}

void TrovikController::productDownloaded (const ProductRow& row, const Downloader::Result& result,
                                          const std::shared_ptr<UpdateRun>& run, const RunStep& step)
{
    juce::Logger::writeToLog ("download " + row.name + " " + row.latestVersionText + ": "
                              + (result.ok ? "ok " + result.file.getFullPathName() : result.error));

    if (! result.ok)
    {
        run->allOk = false;
        run->report.add (row.name + ": " + result.error);
        releaseHold (row.id);
        setBusy (rows, row.id, false);
        setStatus (row.name + ": " + result.error, -1.0);
        (*step)();
        return;
    }

    auto outcome = [this, row, run, step, alive = alive] (bool ok, juce::String message)
    {
        if (! alive->load())
            return;

        run->allOk = run->allOk && ok;
        run->report.add (row.name + ": " + message);
        releaseHold (row.id);
        setBusy (rows, row.id, false);
        (*step)();
    };

    juce::String error;

    if (! SystemTools::openMacPackage (result.file, error))
    {
        outcome (false, error);
        return;
    }

    juce::Logger::writeToLog ("instalador aberto: " + result.file.getFullPathName());

    pendingInstalls.push_back ({ row.id, row.latestVersion, installClock(), std::move (outcome), false, {} });

    for (auto& each : rows)
    {
        if (each.id == row.id)
        {
            each.updateState = UpdateState::installing;
            each.updateText =
                utf8 ("Instalando a versão ") + row.latestVersionText + utf8 ("… conclua no Instalador do macOS");
        }
    }

    notifyChanged();
    setStatus ("Instalador de " + row.name + utf8 (" aberto. Conclua a instalação no Instalador do macOS."), -1.0);

    // Restarting a running timer is intended: the next look comes a full interval after the latest opening.
    startTimer (watcherIntervalMs);
}

bool TrovikController::heldByAnotherRun (const juce::String& id, const std::shared_ptr<UpdateRun>& run) const
{
    const auto hold = productHolds.find (id);
    const auto holder = hold != productHolds.end() ? hold->second.run.lock() : nullptr;
    return holder != nullptr && holder != run;
}

// A product whose installer opened stays with its run while its rows show it installing: another run would only
// fetch the version just installed. The rows' next rebuild lets it go.
void TrovikController::releaseHold (const juce::String& id)
{
    if (showsInstalling (rows, id))
        productHolds[id].untilRowsRebuilt = true;
    else
        productHolds.erase (id);
}

} // namespace trovik
