/*
 * Tests a full refresh of the controller against a scripted test portal: one manifest request per
 * catalog line and one look-up per saved order are gathered, then turned into rows, a summary,
 * listener statuses, log lines and the saved time of the last check. The fixture's harness scripts
 * the portal's replies, installs plugin bundles, seeds saved orders and records every status and
 * change. Each test scripts the portal first and then calls refreshAndWait, which runs the refresh
 * and pumps messages until it ends. Later tests cover time-zone formatting, an unreachable portal,
 * refreshes queued back to back, broken replies and destroying the controller while data is still
 * being gathered.
 */
#include <gtest/gtest.h>

#include "support/ControllerHarness.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/Text.h"

#include <atomic>
#include <regex>
#include <thread>
#include <time.h>

namespace trovik
{
namespace
{
using test::ManifestEntry;
using test::Reply;
using test::utf8;
using State = TrovikController::UpdateState;

// Product ids matched against the harness's catalog products; in the first test the expected row
// order follows that catalog, not the order of these constants.
constexpr const char* cathedra = "com.ostrevalda.nubrellecathedra";
constexpr const char* platina = "com.ostrevalda.nubrelleplatina";
constexpr const char* ferroBus = "com.ostrevalda.torvasse.ferrobus";
constexpr const char* padGarden = "com.ostrevalda.padgarden";
constexpr const char* baixoVivo = "com.ostrevalda.baixovivo";
constexpr const char* fita15 = "com.ostrevalda.sardelo.fita15";

// Builds a StringArray from a brace list, so log expectations can be written inline.
juce::StringArray strings (std::initializer_list<juce::String> texts)
{
    return juce::StringArray (texts.begin(), (int) texts.size());
}

// Linear search of the controller's rows by product id. The pointer goes into the controller's
// vector and is only valid until the next rebuild; returns nullptr when the product has no row.
const TrovikController::ProductRow* rowOf (TrovikController& c, const juce::String& id)
{
    for (const auto& row : c.rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Joins the numeric update state and its text, for example "3 Versão 2.0.0 disponível", so one
// expectation checks both. In these tests 1 is not installed, 2 up to date, 3 update available and
// 4 no version info. A missing row gives "no row" rather than crashing.
juce::String stateOf (TrovikController& c, const juce::String& id)
{
    const auto* row = rowOf (c, id);
    return row == nullptr ? juce::String ("no row") : juce::String (row->updateState) + " " + row->updateText;
}

// First status of every refresh, reported at progress 0; it is also the only status left when the
// controller is destroyed mid-gather.
const juce::String startText = utf8 ("Verificando plugins instalados, versões e pedidos…");
// Start of the error text when the portal cannot be reached; tests compare with startsWith because
// a detail follows it.
const juce::String noConnection = utf8 ("Não foi possível falar com o portal");

class TrovikControllerRefreshTest : public ::testing::Test
{
protected:
    // Installs one bundle for each of five products. Platina goes into the Components folder as an
    // AU, so its row lists only AU. The owned product baixoVivo is left uninstalled on purpose.
    void installOnePerLine()
    {
        h.installBundle ("Cathedra.vst3", cathedra, "1.0.0");
        h.installBundle ("Platina.component", platina, "1.0.0", "Components");
        h.installBundle ("Ferro Bus.vst3", ferroBus, "1.0.0");
        h.installBundle ("Pad Garden.vst3", padGarden, "1.0.0");
        h.installBundle ("Fita 15.vst3", fita15, "1.0.0");
    }

    // gtest builds a new fixture for each TEST_F, so every test starts with a fresh portal,
    // settings, log and listener.
    test::ControllerHarness h;
};

TEST_F (TrovikControllerRefreshTest, EachLineAndOrderKeepsItsOwnOutcome)
{
    // Cathedra is installed at 1.0.0, so 2.0.0 with an installer makes an update; platina matches
    // its installed 1.0.0, so it is up to date.
    h.serveManifest ("nubrelle",
                     { { cathedra, "2.0.0", "https://x/c.pkg", test::fakeSha256() }, { platina, "1.0.0" } });
    // torvasse is not scripted: the portal answers 404
    h.serveManifestSignedByStranger ("quilvane", { { padGarden, "9.0.0" } });
    // A 200 reply whose body is HTML, so that line's manifest fails as invalid JSON instead of as
    // an HTTP error.
    h.serveManifestReply ("sardelo", Reply::text (200, "<html>manutenção</html>", "text/html"));
    // The portal answers order 1001 with a product entitlement for baixoVivo, which puts it in the
    // rows though it is not installed; 2002 is not scripted and comes back as not found.
    h.addPortalOrder ("1001", "ana@example.com", "Ana",
                      R"([ { "id": 1, "scopeType": "product", "scopeId": ")" + juce::String (baixoVivo) + R"(" } ])");
    h.settings.addOrUpdateOrder ({ "1001", "ana@example.com", "Ana" });
    h.settings.addOrUpdateOrder ({ "2002", "bob@example.com", "" });
    installOnePerLine();

    h.refreshAndWait();
    auto& c = h.controller();

    juce::StringArray ids;
    for (const auto& row : c.rows)
        ids.add (row.id);
    EXPECT_EQ (ids, juce::StringArray ({ cathedra, platina, ferroBus, padGarden, baixoVivo, fita15 }))
        << "registry order, then catalog order; the owned product is listed though not installed";

    EXPECT_EQ (stateOf (c, cathedra), utf8 ("3 Versão 2.0.0 disponível"));
    EXPECT_EQ (stateOf (c, platina), "2 Atualizado");
    EXPECT_EQ (stateOf (c, ferroBus), utf8 ("4 Sem versões publicadas ainda"));
    EXPECT_TRUE (stateOf (c, padGarden).startsWith (utf8 ("4 A assinatura do manifesto de versões não confere")))
        << stateOf (c, padGarden);
    EXPECT_EQ (stateOf (c, baixoVivo), utf8 ("1 Não instalado"));
    EXPECT_EQ (stateOf (c, fita15), utf8 ("4 O manifesto de versões não é um JSON válido."));
    EXPECT_EQ (rowOf (c, platina)->formats, juce::StringArray ({ "AU" }));

    ASSERT_EQ (c.orders.size(), 2u);
    EXPECT_TRUE (c.orders[0].ok);
    EXPECT_EQ (c.orders[0].info.customerName, "Ana");
    EXPECT_FALSE (c.orders[1].ok);
    EXPECT_EQ (c.orders[1].error, utf8 ("Pedido não encontrado."));

    // Five installed bundles, one update (cathedra) and one failed look-up (2002). The third
    // clause appears only because that count is not zero.
    const auto summary = utf8 ("5 plugins instalados · 1 atualização · 1 pedido sem resposta");
    EXPECT_EQ (c.summary, summary);
    // Exactly two statuses: the start text at 0.0 and the summary at -1.0, with a single change
    // notification.
    ASSERT_EQ (h.listener.statuses.size(), 2u) << "a refresh reports exactly two statuses";
    EXPECT_EQ (h.listener.statuses[0].message, startText);
    EXPECT_EQ (h.listener.statuses[0].progress, 0.0);
    EXPECT_EQ (h.listener.statuses[1].message, summary);
    EXPECT_EQ (h.listener.statuses[1].progress, -1.0);
    EXPECT_EQ (h.listener.changes, 1);

    // One GET per line in registry order, then one POST per saved order.
    juce::StringArray requests;
    // The torvasse manifest is still requested even though the portal answers 404.
    for (const auto& r : h.portal.requests())
        requests.add (juce::String (r.method) + " " + r.path);
    EXPECT_EQ (
        requests,
        juce::StringArray ({ "GET /versoes/nubrelle.json", "GET /versoes/torvasse.json", "GET /versoes/quilvane.json",
                             "GET /versoes/sardelo.json", "POST /api/v1/order/lookup", "POST /api/v1/order/lookup" }));

    // The log sorts manifest lines by line key, while the requests above follow registry order; "2
    // produtos" is the number of entries in the signed manifest.
    const auto manifestLines = h.log.linesStartingWith ("manifesto ");
    ASSERT_EQ (manifestLines.size(), 4);
    EXPECT_EQ (manifestLines[0], "manifesto nubrelle: ok (2 produtos, chave trovik-test)");
    EXPECT_TRUE (manifestLines[1].startsWith ("manifesto quilvane: A assinatura")) << manifestLines[1];
    EXPECT_EQ (manifestLines[2], utf8 ("manifesto sardelo: O manifesto de versões não é um JSON válido."));
    EXPECT_EQ (manifestLines[3], utf8 ("manifesto torvasse: Sem versões publicadas ainda")) << "key order";
    EXPECT_EQ (h.log.linesStartingWith ("pedido #"),
               strings ({ "pedido #1001: 1 direitos", utf8 ("pedido #2002: Pedido não encontrado.") }));
    EXPECT_EQ (h.log.linesStartingWith ("resumo: "), strings ({ "resumo: " + summary }));
    EXPECT_EQ (h.log.linesStartingWith (utf8 ("atualização disponível: ")),
               strings ({ utf8 ("atualização disponível: Nubrelle Cathedra 1.0.0 -> 2.0.0") }));

    // The last check is saved as local ISO-8601 time with milliseconds, ending in Z or a signed
    // hours:minutes offset.
    const auto lastCheck = h.settings.props->getValue ("lastCheck").toStdString();
    EXPECT_TRUE (std::regex_match (lastCheck, std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")))
        << lastCheck;
}

TEST_F (TrovikControllerRefreshTest, TheTimeOfTheLastCheckEndsWithTheZonesOffsetSignIncluded)
{
    // Zones in the POSIX form: the offset after the name counts west of UTC.
    const std::pair<const char*, const char*> cases[] = {
        { "UTC0", "Z" },
        { "<-03>3", "-03:00" },
        { "<+0530>-5:30", "+05:30" },
        { "<-0030>0:30", "-00:30" }, // less than an hour behind UTC: the sign must not get lost with the hours
    };

    for (const auto& [zone, suffix] : cases)
    {
        // Declared before tz, so it is destroyed after it and the C library rereads the restored
        // TZ rather than the test zone.
        struct ZoneReread
        {
            ~ZoneReread() { ::tzset(); } // after the variable is restored
        } reread;
        // TZ is set only for this iteration; the tzset call makes the C time functions pick it up
        // before the refresh formats the timestamp.
        test::ScopedEnvironment tz ("TZ", juce::String (zone));
        ::tzset();

        // Each refresh overwrites lastCheck, so every case checks its own value.
        h.refreshAndWait();
        const auto lastCheck = h.settings.props->getValue ("lastCheck");
        EXPECT_TRUE (lastCheck.endsWith (suffix)) << zone << ": " << lastCheck;
    }
}

TEST_F (TrovikControllerRefreshTest, AnUnreachablePortalStillEndsWithTheSummary)
{
    // The closed port makes every request fail to connect, for manifests and orders alike.
    h.settings.setPortalUrl (test::TestPortal::closedPortUrl());
    h.settings.addOrUpdateOrder ({ "1001", "ana@example.com", "Ana" });
    h.installBundle ("Cathedra.vst3", cathedra, "1.0.0");

    h.refreshAndWait();
    auto& c = h.controller();

    // A connection failure becomes state 4, with the connection error as the start of its text.
    EXPECT_TRUE (stateOf (c, cathedra).startsWith ("4 " + noConnection)) << stateOf (c, cathedra);
    ASSERT_EQ (c.orders.size(), 1u);
    EXPECT_TRUE (c.orders[0].error.startsWith (noConnection)) << c.orders[0].error;
    EXPECT_EQ (h.settings.getOrders().size(), 1u) << "a failed look-up keeps the saved order";
    // The singular form is used for one plugin and the plural for zero updates.
    EXPECT_EQ (c.summary, utf8 ("1 plugin instalado · 0 atualizações · 1 pedido sem resposta"));
    EXPECT_EQ (h.listener.statuses.back().message, c.summary);
    // Every catalog line still writes its manifest log line when its request fails.
    EXPECT_EQ (h.log.linesStartingWith ("manifesto ").size(), 4);
}

TEST_F (TrovikControllerRefreshTest, BackToBackRefreshesRunInOrderEachWithTheAddressOfItsOwnCall)
{
    auto& c = h.controller();
    std::atomic<bool> release { false };
    juce::StringArray completions;

    // Occupies the background worker until released, so both refreshes below are queued behind it.
    // activeJobs then counts three: the blocker and the two refreshes.
    c.runInBackground (
        [&]
        {
            while (! release)
                std::this_thread::yield();
        });
    // Each completion records how many nubrelle manifest requests the test portal has received by
    // the time it runs.
    c.refreshAll ([&] { completions.add ("first: " + juce::String (h.requestCount ("/versoes/nubrelle.json"))); });
    // Changed after the first refresh is queued but before it runs. "first: 1" shows the first
    // refresh kept the test portal's address, and "second: 1" shows the second went to the closed
    // port.
    h.settings.setPortalUrl (test::TestPortal::closedPortUrl());
    c.refreshAll ([&] { completions.add ("second: " + juce::String (h.requestCount ("/versoes/nubrelle.json"))); });
    EXPECT_EQ (c.activeJobs.load(), 3);

    release = true;
    // Dispatches messages until both completions have run; their order is checked below.
    ASSERT_TRUE (test::pumpUntil ([&] { return completions.size() == 2; }));

    EXPECT_EQ (completions, juce::StringArray ({ "first: 1", "second: 1" }))
        << "the first refresh reached the portal it was queued with, the second the new address";
    // Each refresh rebuilds once and reports its two statuses, giving 2 changes and 4 statuses.
    EXPECT_EQ (h.listener.changes, 2);
    EXPECT_EQ (h.listener.statuses.size(), 4u);
    EXPECT_TRUE (c.orders.empty());
    EXPECT_TRUE (h.log.linesStartingWith ("pedido #").isEmpty()) << "no saved orders, no look-ups";
    EXPECT_EQ (h.requestCount ("/api/v1/order/lookup"), 0);
}

TEST_F (TrovikControllerRefreshTest, ADroppedManifestOrAGarbledOrderAnswerFailsOnlyItsOwnEntry)
{
    // A manifest signed with the harness's own key, so only the way it is delivered can make it
    // fail.
    const std::string manifest =
        test::makeEnvelope (test::manifestPayload ({ { cathedra, "2.0.0" } }), h.signingKey).toStdString();
    // Scripted to arrive in slow pieces and stop after 32 bytes, so the body the controller gets
    // is cut short.
    h.serveManifestReply (
        "nubrelle",
        Reply::text (200, manifest).arrivingSlowly (16, std::chrono::milliseconds (150)).droppingAfter (32));
    h.serveManifest ("torvasse", { { ferroBus, "1.0.0" } });
    // Bytes that are not valid JSON (or valid UTF-8), answered to every order look-up.
    h.answerOrderLookups (Reply::text (200, "\x01\xff garbage {"));
    h.settings.addOrUpdateOrder ({ "1001", "ana@example.com", "Ana" });
    h.installBundle ("Cathedra.vst3", cathedra, "1.0.0");
    h.installBundle ("Ferro Bus.vst3", ferroBus, "1.0.0");

    h.refreshAndWait();
    auto& c = h.controller();

    const auto* dropped = rowOf (c, cathedra);
    ASSERT_NE (dropped, nullptr);
    // Only the state and a non-empty text are pinned; the exact wording of the transport error is
    // left open.
    EXPECT_EQ (dropped->updateState, State::noVersionInfo) << dropped->updateText;
    EXPECT_TRUE (dropped->updateText.isNotEmpty());
    EXPECT_TRUE (dropped->latestVersionText.isEmpty());
    // The other line's manifest still verifies, so one failed line does not spoil the rest.
    EXPECT_EQ (stateOf (c, ferroBus), "2 Atualizado");

    ASSERT_EQ (c.orders.size(), 1u);
    EXPECT_FALSE (c.orders[0].ok);
    EXPECT_TRUE (c.orders[0].error.isNotEmpty());
    ASSERT_EQ (h.settings.getOrders().size(), 1u);
    // A failed look-up does not rewrite the saved order.
    EXPECT_EQ (h.settings.getOrders()[0].customerName, "Ana") << "the saved order is untouched";
}

TEST_F (TrovikControllerRefreshTest, DestroyedWhileGatheringNothingIsAppliedOrCompleted)
{
    // A slow reply keeps the gather in flight long enough to destroy the controller during it.
    h.serveManifestReply ("nubrelle", Reply::text (200, "{}").arrivingSlowly (1, std::chrono::milliseconds (300)));
    bool completed = false;
    h.controller().refreshAll ([&] { completed = true; });

    // Waits until the request reaches the portal, so destruction happens while the reply is
    // pending.
    ASSERT_TRUE (test::pumpUntil ([&] { return h.requestCount ("/versoes/nubrelle.json") == 1; }));
    h.destroyController();
    // Drains queued messages, so any completion or rebuild posted after destruction would have run
    // by now.
    test::drainMessages();

    EXPECT_FALSE (completed);
    // Nothing is saved, changed or completed; only the start status was reported.
    EXPECT_TRUE (h.settings.props->getValue ("lastCheck").isEmpty());
    EXPECT_EQ (h.listener.changes, 0);
    ASSERT_EQ (h.listener.statuses.size(), 1u);
    EXPECT_EQ (h.listener.statuses[0].message, startText);
}

} // namespace
} // namespace trovik
