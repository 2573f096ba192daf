/*
 * Builds the products list from one refresh's gathered data. For each catalog product, rebuildRows
 * joins the scan result, the line's manifest entry and the pending installs into a row and lets
 * decideState pick its state and text. It keeps the row only when the product is installed or
 * covered by an answered order's entitlement. It then counts rows and unanswered orders into the
 * summary, all on the message thread.
 */
#include "controller/TrovikController.h"
#include "services/Utf8Text.h"

#include <algorithm>

namespace trovik
{
namespace
{
const juce::String separator = utf8 (" · ");

/** A "line" entitlement counts only for a line sold as a bundle, and only for the line it names. */
bool covers (const Entitlement& entitlement, const LineInfo& line, const ProductEntry& product)
{
    // coversProduct is asked first; a line-scoped entitlement then also needs the bundle flag and
    // a matching line id, while any other scope passes on coversProduct alone.
    if (! entitlement.coversProduct (product.id, product.featureTag))
        return false;

    if (entitlement.scopeType == "line")
        return line.line.bundleSupported && entitlement.scopeId == line.line.id;

    return true;
}

bool isOwned (const std::vector<TrovikController::OrderState>& orders, const LineInfo& line,
              const ProductEntry& product)
{
    for (const auto& state : orders)
        if (state.ok)
            for (const auto& entitlement : state.info.entitlements)
                if (covers (entitlement, line, product))
                    return true;

    return false;
}

void applyManifestEntry (TrovikController::ProductRow& row, const ManifestProduct& entry)
{
    // The version text is kept as published even when parsing leaves latestVersion invalid; only
    // the mac installer fields are copied.
    row.latestVersion = Version::parse (entry.version);
    row.latestVersionText = entry.version;
    row.notes = entry.notes;
    row.installerUrl = entry.mac.url;
    row.installerSha256 = entry.mac.sha256;
    row.installerSilentArgs = entry.mac.silentArgs;
    row.installerMinOS = entry.mac.minOS;
    row.installerSize = entry.mac.size;
}

/** The row's state and text: the first line of the decision table that matches. */
void decideState (TrovikController::ProductRow& row, const ManifestVerifier::Result* manifest, bool hasEntry,
                  bool pending)
{
    using State = TrovikController::UpdateState;
    const auto& v = row.latestVersionText;

    auto set = [&row] (int state, const juce::String& text)
    {
        row.updateState = state;
        row.updateText = text;
    };

    // Not installed is tested first, so a pending install of a product the scan did not find still
    // shows as not installed.
    if (! row.installed)
        set (State::notInstalled, hasEntry ? utf8 ("Não instalado · versão atual ") + v : utf8 ("Não instalado"));
    else if (pending)
        set (State::installing, utf8 ("Instalando a versão ") + v + utf8 ("…"));
    else if (manifest == nullptr)
        set (State::noVersionInfo, utf8 ("Sem informação de versões"));
    else if (! manifest->ok)
        set (State::noVersionInfo, manifest->error.isNotEmpty() ? manifest->error : utf8 ("Sem informação de versões"));
    else if (! hasEntry)
        set (State::noVersionInfo, utf8 ("Sem versão publicada no portal"));
    else if (row.latestVersion.valid && row.installedVersion.valid
             && row.latestVersion.compare (row.installedVersion) > 0)
        set (State::updateAvailable,
             utf8 ("Versão ") + v + utf8 (" disponível")
                 + (row.hasUsableInstaller() ? juce::String() : utf8 (" (sem instalador para esta plataforma)")));
    else
        set (State::upToDate, utf8 ("Atualizado"));
}

juce::String counted (int n, const char* singular, const char* plural)
{
    return juce::String (n) + utf8 (n == 1 ? singular : plural);
}
} // namespace

bool TrovikController::ProductRow::hasUsableInstaller() const
{
    // 64 matches the hex length of a SHA-256 digest; the characters themselves are not checked.
    return installerUrl.isNotEmpty() && installerSha256.length() == 64;
}

void TrovikController::rebuildRows (const Gathered& gathered)
{
    // The installing state that update runs set on the old rows goes with them, and so do the holds it kept.
    for (auto hold = productHolds.begin(); hold != productHolds.end();)
        hold = hold->second.untilRowsRebuilt ? productHolds.erase (hold) : std::next (hold);

    rows.clear();
    // Order states are replaced before the loop because isOwned reads the new ones.
    orders = gathered.orders;

    for (const auto& line : catalog.lines)
    {
        const auto found = gathered.manifests.find (line.key);
        // nullptr when the gathered map has no entry for this line's key; decideState then reports
        // no version information for installed products.
        const auto* manifest = found != gathered.manifests.end() ? &found->second : nullptr;

        for (const auto& product : line.products)
        {
            ProductRow row;
            row.id = product.id;
            row.name = product.name;
            row.shortName = product.shortName;
            row.lineName = line.line.name;
            row.lineId = line.line.id;
            row.lineKey = line.key;

            // The first scanned install with this product id is the one shown.
            const auto install = std::find_if (gathered.installs.begin(), gathered.installs.end(),
                                               [&] (const auto& i) { return i.productId == product.id; });
            if (install != gathered.installs.end())
            {
                row.installed = true;
                row.installedVersion = install->version;
                row.installedVersionText = install->versionText;
                row.formats = install->formats;
            }

            const auto* entry = manifest != nullptr && manifest->ok ? manifest->manifest.find (product.id) : nullptr;
            if (entry != nullptr)
                applyManifestEntry (row, *entry);

            // A product stays installing while any pending install names it, whatever that
            // install's target version.
            const bool pending = std::any_of (pendingInstalls.begin(), pendingInstalls.end(),
                                              [&] (const PendingInstall& p) { return p.productId == product.id; });
            decideState (row, manifest, entry != nullptr, pending);

            // Catalog products neither installed nor owned get no row.
            if (row.installed || isOwned (orders, line, product))
                rows.push_back (std::move (row));
        }
    }

    const auto installedCount = std::count_if (rows.begin(), rows.end(), [] (const auto& r) { return r.installed; });
    const auto updateCount = std::count_if (
        rows.begin(), rows.end(), [] (const auto& r) { return r.updateState == UpdateState::updateAvailable; });
    const auto unansweredCount = std::count_if (orders.begin(), orders.end(), [] (const auto& o) { return ! o.ok; });

    // For 3 installed rows and 1 update this reads "3 plugins instalados · 1 atualização";
    // unanswered orders are appended only when there are some.
    summary = counted ((int) installedCount, " plugin instalado", " plugins instalados") + separator
        + counted ((int) updateCount, " atualização", " atualizações");

    if (unansweredCount > 0)
        summary += separator + counted ((int) unansweredCount, " pedido sem resposta", " pedidos sem resposta");
}

} // namespace trovik
