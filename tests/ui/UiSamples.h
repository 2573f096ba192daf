/*
 * Builds fixed product rows, orders and entitlements for UI tests without running a refresh.
 * sampleRow fills a ProductRow's identity, state and status text. setInstalled and setLatest then
 * add installed and latest version data, each storing the parsed Version next to the text it came
 * from. sampleRows combines these into eight rows across the updateAvailable, upToDate,
 * installing, notInstalled and noVersionInfo states, including busy rows, a latest version with no
 * installer, a row never installed and a row with empty installed version text. sampleOrders
 * builds order states the same way from sampleOrder and sampleEntitlement.
 */
#pragma once

#include "controller/TrovikController.h"
#include "support/Text.h"

#include <vector>

namespace trovik::test
{

/** A product row as a refresh would build it. */
inline TrovikController::ProductRow sampleRow (const juce::String& id, const juce::String& name,
                                               const juce::String& shortName, const juce::String& lineName, int state,
                                               const juce::String& updateText)
{
    // Only identity, line, update state and status text are set here; installed data comes from
    // setInstalled and latest-version data from setLatest.
    TrovikController::ProductRow row;
    row.id = id;
    row.name = name;
    row.shortName = shortName;
    row.lineName = lineName;
    row.updateState = state;
    row.updateText = updateText;
    return row;
}

inline void setInstalled (TrovikController::ProductRow& row, const juce::String& version,
                          const juce::StringArray& formats)
{
    row.installed = true;
    // Version::parse gets the same text that is stored in installedVersionText, so the parsed
    // value and the shown text of a sample row always agree.
    row.installedVersion = Version::parse (version);
    row.installedVersionText = version;
    row.formats = formats;
}

inline void setLatest (TrovikController::ProductRow& row, const juce::String& version, bool withInstaller)
{
    row.latestVersion = Version::parse (version);
    row.latestVersionText = version;
    // Without an installer, installerUrl and installerSha256 are not touched, which is how the row
    // with no installer for its platform is built.
    if (withInstaller)
    {
        // The URL is built from the row id, so each product gets its own installer path; the hash
        // is 64 'a' characters, the length of a hex-encoded SHA-256.
        row.installerUrl = "http://127.0.0.1:1/" + row.id + ".pkg";
        row.installerSha256 = juce::String::repeatedString ("a", 64);
    }
}

/** Rows in every state, as on a machine with several products of every line. */
inline std::vector<TrovikController::ProductRow> sampleRows()
{
    using State = TrovikController::UpdateState;
    std::vector<TrovikController::ProductRow> rows;

    auto cathedra = sampleRow ("com.ostrevalda.nubrellecathedra", "Nubrelle Cathedra", "Cathedra", "Nubrelle",
                               State::updateAvailable, utf8 ("Versão 2.1.0 disponível"));
    setInstalled (cathedra, "2.0.1", { "VST3", "AU", "AAX" });
    setLatest (cathedra, "2.1.0", true);
    // An available update with an installer: installed 2.0.1 is below latest 2.1.0.
    rows.push_back (cathedra);

    auto platina = sampleRow ("com.ostrevalda.nubrelleplatina", "Nubrelle Platina", "Platina", "Nubrelle",
                              State::upToDate, "Atualizado");
    setInstalled (platina, "1.4.0", { "VST3", "AU" });
    setLatest (platina, "1.4.0", true);
    rows.push_back (platina);

    auto ferroBus = sampleRow ("com.ostrevalda.torvasse.ferrobus", "Torvasse Ferro Bus", "Ferro Bus", "Torvasse",
                               State::installing, utf8 ("Instalando a versão 3.0.2…"));
    setInstalled (ferroBus, "3.0.0", { "VST3", "AU", "AAX" });
    setLatest (ferroBus, "3.0.2", true);
    // The installing state together with busy describes a row whose job is running.
    ferroBus.busy = true;
    rows.push_back (ferroBus);

    auto padGarden = sampleRow ("com.ostrevalda.padgarden", "Quilvane Pad Garden", "Pad Garden", "Quilvane",
                                State::updateAvailable, utf8 ("Versão 1.2.0 disponível"));
    setInstalled (padGarden, "1.1.3", { "VST3", "AU" });
    setLatest (padGarden, "1.2.0", true);
    // busy while the state still reads updateAvailable: a job is pending on a row that has not
    // started installing.
    padGarden.busy = true;
    rows.push_back (padGarden);

    auto veludo = sampleRow ("com.ostrevalda.veludo", "Quilvane Veludo", "Veludo", "Quilvane", State::updateAvailable,
                             utf8 ("Versão 2.0.0 disponível (sem instalador para esta plataforma)"));
    setInstalled (veludo, "1.9.0", { "AU" });
    // Latest 2.0.0 is above installed 1.9.0, but with no installer the URL and hash stay unset.
    setLatest (veludo, "2.0.0", false);
    rows.push_back (veludo);

    auto fita = sampleRow ("com.ostrevalda.sardelo.fita15", "Sardelo Fita 15", "Fita 15", "Sardelo",
                           State::notInstalled, utf8 ("Não instalado · versão atual 1.0.4"));
    // No setInstalled call, so installed, its version and formats keep whatever a fresh ProductRow
    // holds.
    setLatest (fita, "1.0.4", true);
    rows.push_back (fita);

    auto valvulado = sampleRow ("com.ostrevalda.sardelo.valvulado", "Sardelo Valvulado", "Valvulado", "Sardelo",
                                State::noVersionInfo, utf8 ("Sem versão publicada no portal"));
    // Installed but with no setLatest call: the noVersionInfo case.
    setInstalled (valvulado, "0.9.2", { "VST3" });
    rows.push_back (valvulado);

    auto ecoDuplo = sampleRow ("com.ostrevalda.nubrelleecoduplo", "Nubrelle Eco Duplo", "Eco Duplo", "Nubrelle",
                               State::upToDate, "Atualizado");
    // An upToDate row whose installed version text is empty and which has no latest version.
    setInstalled (ecoDuplo, "", { "VST3", "AU" });
    rows.push_back (ecoDuplo);

    return rows;
}

inline juce::String sampleSummary()
{
    // A fixed string, not computed from sampleRows.
    return utf8 ("7 plugins instalados · 3 atualizações · 1 pedido sem resposta");
}

inline Entitlement sampleEntitlement (const juce::String& scopeType, const juce::String& scopeId,
                                      const juce::StringArray& features, const juce::String& title = {})
{
    Entitlement e;
    e.scopeType = scopeType;
    e.scopeId = scopeId;
    e.features = features;
    e.title = title;
    return e;
}

inline TrovikController::OrderState sampleOrder (const juce::String& number, const juce::String& email,
                                                 const juce::String& savedName, bool answered)
{
    TrovikController::OrderState state;
    state.order = { number, email, savedName };
    // ok records whether the portal answered; info and error are left for the caller to fill.
    state.ok = answered;
    return state;
}

/** Answered orders with and without entitlements, and one the portal did not answer. */
inline std::vector<TrovikController::OrderState> sampleOrders()
{
    std::vector<TrovikController::OrderState> orders;

    auto first = sampleOrder ("1001", "ana.souza@exemplo.com.br", "Ana Souza", true);
    // Answered, with a line entitlement for all features and a product entitlement with an empty
    // feature list.
    first.info.customerName = "Ana Souza";
    first.info.date = "2026-10-08T12:00:00Z";
    first.info.entitlements = { sampleEntitlement ("line", "com.ostrevalda.nubrelle", { "all" }),
                                sampleEntitlement ("product", "com.ostrevalda.padgarden", {}) };
    orders.push_back (first);

    auto second = sampleOrder ("1042", "estudio.ribeira@exemplo.com.br", "", true);
    // Answered with an empty saved name and a single line entitlement naming two features.
    second.info.customerName = utf8 ("Estúdio Ribeira");
    second.info.date = "2026-11-21T09:30:00Z";
    second.info.entitlements = { sampleEntitlement ("line", "com.ostrevalda.sardelo", { "fita15", "valvulado" }) };
    orders.push_back (second);

    auto third = sampleOrder ("1077", "joao.lima@exemplo.com.br", utf8 ("João Lima"), false);
    // Not answered: only the error text is set, info stays empty.
    third.error = utf8 ("Não foi possível falar com o portal da OSTREVALDA. Verifique sua conexão.");
    orders.push_back (third);

    auto fourth = sampleOrder ("1080", "marina@exemplo.com.br", "Marina Alves", true);
    // Answered but with no customer name and no entitlements.
    fourth.info.date = "2026-12-01T18:45:00Z";
    orders.push_back (fourth);

    return orders;
}

} // namespace trovik::test
