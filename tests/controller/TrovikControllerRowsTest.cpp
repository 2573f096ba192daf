/*
 * Tests how the controller turns gathered data into rows, a summary and order states by calling
 * rebuildRows directly through the test access class, with hand-built data and no network. The
 * harness is built with two catalogs, alpha and beta, which share one product id, and only alpha
 * can be owned as a whole line. Small builders make scan results, manifest entries, verifier
 * results, entitlements and answered or unanswered orders, and fill a Gathered value for each
 * case. The cases check the order in which state rules apply, which fields a row copies, which
 * products get listed, how the summary is worded, and that order states are replaced on each
 * rebuild.
 */
#include <gtest/gtest.h>

#include "support/ControllerHarness.h"
#include "support/ControllerTestAccess.h"
#include "support/Text.h"

namespace trovik
{
namespace
{
using test::utf8;
using Access = TrovikControllerTestAccess;
using State = TrovikController::UpdateState;

// Two lines sharing one product id; only alpha is sold as a bundle.
const std::vector<std::pair<juce::String, juce::String>> catalogs = {
    { "alpha", R"({ "schema": 1, "line": { "id": "com.test.alpha", "name": "Alpha" }, "products": [
        { "id": "com.test.alpha.one", "name": "Alpha One", "shortName": "One", "featureTag": "one", "folderName": "one" },
        { "id": "com.test.alpha.two", "name": "Alpha Two", "featureTag": "two", "folderName": "two" },
        { "id": "com.test.shared", "name": "Shared", "featureTag": "shared", "folderName": "shared" } ] })" },
    { "beta", R"({ "schema": 1, "line": { "id": "com.test.beta", "name": "Beta", "bundleSupported": false },
        "products": [
        { "id": "com.test.beta.one", "name": "Beta One", "featureTag": "one", "folderName": "one" },
        { "id": "com.test.shared", "name": "Shared", "featureTag": "shared", "folderName": "shared" } ] })" },
};

// A scan result that lists both VST3 and AU. The version is parsed from the text, so "beta" gives
// a version that does not parse, which the decision table treats as up to date.
PluginScanner::ProductInstall install (const juce::String& id, const juce::String& version)
{
    PluginScanner::ProductInstall i;
    i.productId = id;
    i.versionText = version;
    i.version = Version::parse (version);
    i.formats = { "VST3", "AU" };
    return i;
}

// A manifest entry whose mac and windows installers differ in address, digest (fakeSha256 with
// 'b'), arguments, minimum OS and size, so a test can tell which one a row copied. Its notes
// repeat the version text.
ManifestProduct entry (const juce::String& id, const juce::String& version, const juce::String& url = "https://x/p.pkg",
                       const juce::String& sha = test::fakeSha256())
{
    ManifestProduct p;
    p.id = id;
    p.version = version;
    p.notes = "Notas " + version;
    p.mac = { url, sha, "--silent", "10.13", 1234 };
    p.windows = { "https://x/win.exe", test::fakeSha256 ('b'), "/S", "10", 99 };
    return p;
}

// A successful verifier result with a fixed key id and schema 1, holding the given products.
ManifestVerifier::Result verified (std::vector<ManifestProduct> products)
{
    ManifestVerifier::Result r;
    r.ok = true;
    r.keyId = "trovik-test";
    r.manifest.schema = 1;
    r.manifest.products = std::move (products);
    return r;
}

// Sets only the error text; ok is left at its default. An empty error is used to check the
// fallback text.
ManifestVerifier::Result failed (const juce::String& error)
{
    ManifestVerifier::Result r;
    r.error = error;
    return r;
}

// A product scope names a product id; a line scope names a catalog line id, and its features limit
// it to products whose featureTag is in the list.
Entitlement entitlement (const juce::String& scopeType, const juce::String& scopeId,
                         const juce::StringArray& features = {})
{
    Entitlement e;
    e.scopeType = scopeType;
    e.scopeId = scopeId;
    e.features = features;
    return e;
}

// An order the portal answered, carrying its entitlements and number.
TrovikController::OrderState answered (std::vector<Entitlement> entitlements, const juce::String& number = "1")
{
    TrovikController::OrderState s;
    s.order = { number, "a@b.c", "" };
    s.ok = true;
    s.info.number = number;
    s.info.entitlements = std::move (entitlements);
    return s;
}

// A failed look-up numbered "9". Its entitlements are kept, so a test can show that they grant
// nothing.
TrovikController::OrderState unanswered (std::vector<Entitlement> entitlements = {})
{
    auto s = answered (std::move (entitlements), "9");
    s.ok = false;
    s.error = "sem resposta";
    return s;
}

class TrovikControllerRowsTest : public ::testing::Test
{
protected:
    // Calls the private rebuild through the access class and returns the controller, so a case can
    // read rows, summary or orders in one expression.
    TrovikController& rebuild (const TrovikController::Gathered& gathered)
    {
        Access::rebuildRows (h.controller(), gathered);
        return h.controller();
    }

    // Adds a pending install for the product, which makes an installed row report installing.
    void pending (const juce::String& productId)
    {
        TrovikController::PendingInstall p;
        p.productId = productId;
        Access::pendingInstalls (h.controller()).push_back (p);
    }

    // Both catalogs are loaded in this order, which sets the row order for every listing case.
    test::ControllerHarness h { catalogs };
};

TEST_F (TrovikControllerRowsTest, TheDecisionTableFirstMatchWins)
{
    const juce::String one = "com.test.alpha.one";
    // Added to the update text when the entry has no usable mac installer.
    const auto noInstaller = utf8 (" (sem instalador para esta plataforma)");

    struct Case
    {
        const char* label;
        // The installed version text for the case.
        juce::String installed; // empty: not installed
        std::optional<ManifestVerifier::Result> manifest;
        bool isPending;
        int state;
        juce::String text;
    };

    // Earlier rules win. Not installed beats pending, and pending beats a missing manifest; the
    // installing text shows the manifest version, or nothing when there is none. A digest must be
    // 64 characters, so 63 or 65 makes the installer unusable. 1.10.0 is newer than 1.2.0 because
    // parts compare as numbers. An installed version that does not parse is reported as up to
    // date.
    const Case cases[] = {
        { "not installed, entry",
          {},
          verified ({ entry (one, "2.0.0") }),
          false,
          State::notInstalled,
          utf8 ("Não instalado · versão atual 2.0.0") },
        { "not installed, no entry", {}, verified ({}), false, State::notInstalled, utf8 ("Não instalado") },
        { "not installed, pending",
          {},
          verified ({ entry (one, "2.0.0") }),
          true,
          State::notInstalled,
          utf8 ("Não instalado · versão atual 2.0.0") },
        { "pending, entry", "1.0.0", verified ({ entry (one, "2.0.0") }), true, State::installing,
          utf8 ("Instalando a versão 2.0.0…") },
        { "pending, no manifest", "1.0.0", std::nullopt, true, State::installing, utf8 ("Instalando a versão …") },
        { "manifest absent", "1.0.0", std::nullopt, false, State::noVersionInfo, utf8 ("Sem informação de versões") },
        { "manifest failed", "1.0.0", failed (utf8 ("Sem versões publicadas ainda")), false,
          State::noVersionInfo, utf8 ("Sem versões publicadas ainda") },
        { "manifest failed silently", "1.0.0", failed ({}), false, State::noVersionInfo,
          utf8 ("Sem informação de versões") },
        { "no entry", "1.0.0", verified ({ entry ("com.test.alpha.two", "9.0.0") }), false, State::noVersionInfo,
          utf8 ("Sem versão publicada no portal") },
        { "newer, numerically", "1.2.0", verified ({ entry (one, "1.10.0") }), false, State::updateAvailable,
          utf8 ("Versão 1.10.0 disponível") },
        { "newer, no address", "1.0.0", verified ({ entry (one, "2.0.0", "") }), false, State::updateAvailable,
          utf8 ("Versão 2.0.0 disponível") + noInstaller },
        { "newer, digest of 63", "1.0.0",
          verified ({ entry (one, "2.0.0", "https://x", test::fakeSha256().dropLastCharacters (1)) }), false,
          State::updateAvailable, utf8 ("Versão 2.0.0 disponível") + noInstaller },
        { "newer, digest of 65", "1.0.0", verified ({ entry (one, "2.0.0", "https://x", test::fakeSha256() + "a") }),
          false, State::updateAvailable, utf8 ("Versão 2.0.0 disponível") + noInstaller },
        { "same version", "2.0.0", verified ({ entry (one, "2.0.0") }), false, State::upToDate, "Atualizado" },
        { "installed is newer", "3.0.0", verified ({ entry (one, "2.0.0") }), false, State::upToDate, "Atualizado" },
        { "installed does not parse", "beta", verified ({ entry (one, "9.0.0") }), false, State::upToDate,
          "Atualizado" },
    };

    // The same controller serves every case, so pending installs left by an earlier case are
    // cleared first.
    for (const auto& c : cases)
    {
        Access::pendingInstalls (h.controller()).clear();
        if (c.isPending)
            pending (one);

        TrovikController::Gathered gathered;
        if (c.installed.isNotEmpty())
            gathered.installs.push_back (install (one, c.installed));
        if (c.manifest)
            gathered.manifests["alpha"] = *c.manifest;
        // Owning the product keeps its row listed in the not-installed cases; without the order
        // the rows would be empty.
        gathered.orders.push_back (answered ({ entitlement ("product", one) })); // lists it when not installed

        const auto& rows = rebuild (gathered).rows;
        // Only alpha's one product is installed or owned, so exactly one row appears.
        ASSERT_EQ (rows.size(), 1u) << c.label;
        EXPECT_EQ (rows[0].updateState, c.state) << c.label;
        EXPECT_EQ (rows[0].updateText, c.text) << c.label;
        EXPECT_FALSE (rows[0].busy) << c.label;
    }
}

TEST_F (TrovikControllerRowsTest, ARowCarriesItsIdentityInstallAndTheMacInstallerOfItsEntry)
{
    TrovikController::Gathered gathered;
    // Two installs of one product; the first in the list gives the installed version.
    gathered.installs = { install ("com.test.alpha.one", "1.0.0"), install ("com.test.alpha.one", "0.5.0") };
    // The manifest writes "v2.0.0": the row keeps this text but compares the parsed version, which
    // equals 2.0.0.
    gathered.manifests["alpha"] = verified ({ entry ("com.test.alpha.one", "v2.0.0") });

    const auto& rows = rebuild (gathered).rows;
    ASSERT_EQ (rows.size(), 1u);
    const auto& row = rows[0];

    // lineKey is the catalog's key in the harness ("alpha"), while lineId is the line id inside
    // that catalog.
    const juce::StringArray identity { row.id, row.name, row.shortName, row.lineName, row.lineId, row.lineKey };
    const juce::StringArray expectedIdentity { "com.test.alpha.one", "Alpha One", "One", "Alpha",
                                               "com.test.alpha",     "alpha" };
    EXPECT_EQ (identity, expectedIdentity);
    EXPECT_TRUE (row.installed);
    EXPECT_EQ (row.installedVersionText, "1.0.0") << "the first install of the product counts";
    EXPECT_EQ (row.formats, juce::StringArray ({ "VST3", "AU" }));
    EXPECT_EQ (row.latestVersionText, "v2.0.0") << "the manifest's text, unchanged";
    EXPECT_EQ (row.latestVersion.compare (Version::parse ("2.0.0")), 0);
    const juce::StringArray installer { row.notes, row.installerUrl, row.installerSha256, row.installerSilentArgs,
                                        row.installerMinOS };
    const juce::StringArray expectedInstaller { "Notas v2.0.0", "https://x/p.pkg", test::fakeSha256(), "--silent",
                                                "10.13" };
    EXPECT_EQ (installer, expectedInstaller) << "the mac installer, never the windows one";
    EXPECT_EQ (row.installerSize, 1234);
    // Usable because the mac entry has an http(s) address and a 64-character digest.
    EXPECT_TRUE (row.hasUsableInstaller());
}

TEST_F (TrovikControllerRowsTest, OnlyInstalledOrOwnedProductsAreListedInCatalogOrder)
{
    struct Case
    {
        const char* label;
        std::vector<TrovikController::OrderState> orders;
        juce::StringArray expected; // "line key/product id"
    };

    // A product entitlement lists the product under every line that has it. A line entitlement
    // lists the whole line, or only the products whose featureTag is among its features. It lists
    // nothing for an unknown line, or for beta, whose catalog sets bundleSupported to false. An
    // unanswered order grants nothing.
    const Case cases[] = {
        { "nothing owned", {}, {} },
        { "a product entitlement lists the product in every line",
          { answered ({ entitlement ("product", "com.test.shared") }) },
          { "alpha/com.test.shared", "beta/com.test.shared" } },
        { "a line entitlement for the whole line",
          { answered ({ entitlement ("line", "com.test.alpha") }) },
          { "alpha/com.test.alpha.one", "alpha/com.test.alpha.two", "alpha/com.test.shared" } },
        { "a line entitlement limited by feature",
          { answered ({ entitlement ("line", "com.test.alpha", { "two" }) }) },
          { "alpha/com.test.alpha.two" } },
        { "a line entitlement naming another line", { answered ({ entitlement ("line", "com.test.other") }) }, {} },
        { "a line not sold as a bundle", { answered ({ entitlement ("line", "com.test.beta") }) }, {} },
        { "an unanswered order owns nothing", { unanswered ({ entitlement ("product", "com.test.alpha.one") }) }, {} },
    };

    for (const auto& c : cases)
    {
        TrovikController::Gathered gathered;
        gathered.orders = c.orders;

        juce::StringArray listed;
        // Rows come out in catalog order, alpha's products first and then beta's.
        for (const auto& row : rebuild (gathered).rows)
            listed.add (row.lineKey + "/" + row.id);

        EXPECT_EQ (listed, c.expected) << c.label;
    }
}

TEST_F (TrovikControllerRowsTest, TheSummaryCountsInstallsUpdatesAndUnansweredOrders)
{
    struct Case
    {
        // Up-to-date installs get a manifest entry at their own version; updates get 2.0.0 against
        // an installed 1.0.0.
        int installedUpToDate, updates, unansweredOrders;
        const char* expected;
    };

    const Case cases[] = {
        { 0, 0, 0, "0 plugins instalados · 0 atualizações" },
        { 1, 0, 0, "1 plugin instalado · 0 atualizações" },
        { 0, 1, 1, "1 plugin instalado · 1 atualização · 1 pedido sem resposta" },
        { 0, 2, 2, "2 plugins instalados · 2 atualizações · 2 pedidos sem resposta" },
        { 1, 2, 0, "3 plugins instalados · 2 atualizações" },
    };

    // Only three ids exist, so each case adds up to at most three installs.
    const juce::StringArray ids { "com.test.alpha.one", "com.test.alpha.two", "com.test.beta.one" };

    for (const auto& c : cases)
    {
        TrovikController::Gathered gathered;
        std::vector<ManifestProduct> alpha, beta;
        int next = 0;

        // The first installedUpToDate products stay at 1.0.0 and the rest are offered 2.0.0. For
        // {1, 2, 0}: alpha.one is up to date, alpha.two has 2.0.0 with an empty address and
        // beta.one has 2.0.0 with an address, giving "3 plugins instalados · 2 atualizações".
        for (int i = 0; i < c.installedUpToDate + c.updates; ++i, ++next)
        {
            gathered.installs.push_back (install (ids[next], "1.0.0"));
            // An update without a usable installer still counts.
            auto e = entry (ids[next], i < c.installedUpToDate ? "1.0.0" : "2.0.0", i % 2 == 0 ? "https://x" : "");
            (ids[next].contains ("alpha") ? alpha : beta).push_back (e);
        }

        // Both lines get a verified manifest, even an empty one, so a line with no entries still
        // has version info.
        gathered.manifests["alpha"] = verified (alpha);
        gathered.manifests["beta"] = verified (beta);
        // Only the unanswered count adds the third clause; at zero it is left out.
        for (int i = 0; i < c.unansweredOrders; ++i)
            gathered.orders.push_back (unanswered());

        // The installed count includes products with updates: {0, 1, 1} reads "1 plugin
        // instalado".
        EXPECT_EQ (rebuild (gathered).summary, utf8 (c.expected)) << c.expected;
    }
}

TEST_F (TrovikControllerRowsTest, OrderStatesAreCopiedInTheirOrderAndReplaceTheLastOnes)
{
    TrovikController::Gathered first;
    first.orders = { answered ({ entitlement ("product", "com.test.alpha.one") }, "1001"), unanswered() };
    // Set after building, to check that the whole saved order is copied, not just the look-up
    // result.
    first.orders[0].order.customerName = "Ana";
    rebuild (first);

    const auto& orders = h.controller().orders;
    ASSERT_EQ (orders.size(), 2u);
    EXPECT_EQ (orders[0].order.number, "1001");
    EXPECT_EQ (orders[0].order.customerName, "Ana");
    EXPECT_EQ (orders[0].info.entitlements.size(), 1u);
    EXPECT_FALSE (orders[1].ok);
    EXPECT_EQ (orders[1].error, "sem resposta");

    // An empty gather leaves no orders and no rows, so a rebuild replaces earlier results instead
    // of adding to them.
    rebuild (TrovikController::Gathered());
    EXPECT_TRUE (h.controller().orders.empty());
    EXPECT_TRUE (h.controller().rows.empty());
}

} // namespace
} // namespace trovik
