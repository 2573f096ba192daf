/*
 * Refreshes everything the interface shows. On the worker thread, refreshAll gathers the installed
 * plug-ins, every catalog line's verified manifest and every saved order's look-up, and logs them
 * there. It then hands the whole block to the message thread, which rebuilds the rows and summary,
 * records the check time and notifies listeners. The two helpers only format log lines.
 */
#include "controller/IsoLocalTime.h"
#include "controller/TrovikController.h"
#include "services/Utf8Text.h"

namespace trovik
{
namespace
{
juce::String manifestLogLine (const juce::String& key, const ManifestVerifier::Result& result)
{
    return "manifesto " + key + ": "
        + (result.ok ? "ok (" + juce::String ((int) result.manifest.products.size()) + " produtos, chave "
                   + result.keyId + ")"
                     : result.error);
}

juce::String orderLogLine (const TrovikController::OrderState& state)
{
    return "pedido #" + state.order.number + ": "
        + (state.ok ? juce::String ((int) state.info.entitlements.size()) + " direitos" : state.error);
}
} // namespace

void TrovikController::refreshAll (std::function<void()> done)
{
    setStatus (utf8 ("Verificando plugins instalados, versões e pedidos…"), 0.0);

    // The saved orders and portal address are copied here on the message thread, so the job never
    // reads the settings.
    runInBackground (
        [this, flag = alive, savedOrders = settings.getOrders(), address = settings.getPortalUrl(),
         done = std::move (done)]() mutable
        {
            // Each request may take long on a slow network: a controller going away is not kept waiting for the rest.
            const auto goingAway = [&flag] { return ! flag->load(); };

            portal.baseUrl = PortalClient::normalise (address);
            auto gathered = std::make_shared<Gathered>();
            // The scan comes before the first going-away check, so it runs to its end once the job
            // has started.
            gathered->installs = scanner.scanByProduct();

            for (const auto& line : catalog.lines)
            {
                if (goingAway())
                    return;

                const auto fetched = portal.fetchText ("/versoes/" + line.key + ".json");
                ManifestVerifier::Result result;

                // A 404 means the line has no published versions yet and gets its own text; any
                // other failure keeps the portal client's error.
                if (fetched.ok)
                    result = verifier.parseAndVerify (fetched.value);
                else
                    result.error = fetched.httpStatus == 404 ? utf8 ("Sem versões publicadas ainda") : fetched.error;

                // Keyed by line key: two catalog lines sharing a key would leave only the later
                // result.
                gathered->manifests[line.key] = std::move (result);
            }

            for (const auto& order : savedOrders)
            {
                if (goingAway())
                    return;

                auto answer = portal.lookupOrder (order.number, order.email);
                OrderState state;
                state.order = order;
                state.ok = answer.ok;

                if (answer.ok)
                    state.info = std::move (answer.value);
                else
                    state.error = answer.error;

                gathered->orders.push_back (std::move (state));
            }

            // An early return posts no continuation, so the rows stay as they were and done is
            // never called.
            if (goingAway())
                return;

            // The map yields the manifest log lines in ascending key order, not catalog order.
            for (const auto& [key, result] : gathered->manifests)
                juce::Logger::writeToLog (manifestLogLine (key, result));

            for (const auto& state : gathered->orders)
                juce::Logger::writeToLog (orderLogLine (state));

            onMessageThread (
                [this, gathered, done = std::move (done)]
                {
                    rebuildRows (*gathered);
                    settings.setLastCheck (isoLocalTime (juce::Time::getCurrentTime()));
                    // Listeners hear of the new rows before the status shows the fresh summary.
                    notifyChanged();
                    setStatus (summary, -1.0);
                    juce::Logger::writeToLog ("resumo: " + summary);

                    for (const auto& row : rows)
                        if (row.updateState == UpdateState::updateAvailable)
                            juce::Logger::writeToLog (utf8 ("atualização disponível: ") + row.name + " "
                                                      + row.installedVersionText + " -> " + row.latestVersionText);

                    if (done)
                        done();
                });
        });
}

} // namespace trovik
