#include <gtest/gtest.h>

#include "support/ControllerHarness.h"
#include "support/ControllerTestAccess.h"
#include "support/PluginBundles.h"
#include "support/Text.h"
#include "support/ToolCallRecord.h"

namespace trovik
{
namespace
{
using Access = TrovikControllerTestAccess;
using test::utf8;

constexpr const char* cathedra = "com.ostrevalda.nubrellecathedra";
constexpr const char* platina = "com.ostrevalda.nubrelleplatina";
constexpr const char* saleta = "com.ostrevalda.nubrellesaleta";
constexpr const char* mola = "com.ostrevalda.nubrellemola";
constexpr const char* aurora = "com.ostrevalda.nubrelleaurora";

const juce::String timedOut =
    utf8 ("a instalação não foi detectada em 15 minutos. Se cancelou o instalador, tente de novo.");

class WatcherTest : public ::testing::Test
{
protected:
    // The watcher's time stands still, so that an age is exact.
    static constexpr juce::int64 now = 1700000000000;

    WatcherTest()
    {
        Access::setInstallClock (c(), [] { return now; });
    }

    /** A record opened `ageMs` ago that reports into `reports`, tagged with the product's id. */
    void await (const juce::String& productId, const char* target, juce::int64 ageMs)
    {
        Access::pendingInstalls (c()).push_back ({ productId,
                                                   Version::parse (target),
                                                   now - ageMs,
                                                   [this, productId] (bool ok, juce::String message)
                                                   {
                                                       reports.add (productId + (ok ? " ok: " : " falhou: ") + message);
                                                       rescansBeforeReport.push_back (countCalls ("killall"));
                                                   },
                                                   false,
                                                   {} });
    }

    int countCalls (const juce::String& tool) const
    {
        int count = 0;

        for (const auto& call : tools.calls())
            count += call[0] == tool ? 1 : 0;

        return count;
    }

    juce::StringArray pendingIds()
    {
        juce::StringArray ids;

        for (const auto& p : Access::pendingInstalls (c()))
            ids.add (p.productId);

        return ids;
    }

    TrovikController& c() { return h.controller(); }

    test::ControllerHarness h;
    test::ToolCallRecord tools;
    juce::StringArray reports;
    std::vector<int> rescansBeforeReport;
};

TEST_F (WatcherTest, AnEmptyListStopsTheWatcherWithoutScanning)
{
    // A binary property list is read through the converter, so a scan would show in the tool record.
    const auto bundle = h.installBundle ("Cathedra.vst3", cathedra, "1.0.0");
    ASSERT_TRUE (test::writeBinaryPropertyList (
        test::propertyListXml ({ { "CFBundleIdentifier", cathedra }, { "CFBundleShortVersionString", "1.0.0" } }),
        test::infoPlistOf (bundle)));

    Access::startWatcher (c(), 3000);
    Access::watcherTick (c());

    EXPECT_EQ (Access::watcherInterval (c()), 0);
    EXPECT_EQ (countCalls ("plutil"), 0);
}

TEST_F (WatcherTest, ReportsWhatItSeesOrGivesUpInOpeningOrderAndKeepsWaitingForTheRest)
{
    h.installBundle ("Cathedra.vst3", cathedra, "1.3.0"); // newer than awaited
    h.installBundle ("Platina.vst3", platina, "1.1.9"); // older than awaited
    h.installBundle ("Saleta.vst3", saleta, "2.0.0");
    h.installBundle ("Mola.vst3", mola, "sem versao"); // no valid version ever satisfies a target

    await (platina, "1.2.0", 900001); // too old, and its version is not there: given up
    await (cathedra, "1.2.0", 900001); // too old, but seen: seen wins
    await (mola, "0.0.0", 0);
    await (aurora, "1.0.0", 900000); // not installed, and exactly 15 minutes is not more than 15 minutes
    await (saleta, "2.0.0", 0);
    Access::startWatcher (c(), 3000);

    Access::watcherTick (c());

    EXPECT_EQ (reports,
               juce::StringArray (juce::String (platina) + " falhou: " + timedOut,
                                  juce::String (cathedra) + utf8 (" ok: versão 1.3.0 instalada"),
                                  juce::String (saleta) + utf8 (" ok: versão 2.0.0 instalada")));
    EXPECT_EQ (rescansBeforeReport, std::vector<int> ({ 1, 1, 1 }))
        << "one Audio Unit rescan per tick, before any report";
    EXPECT_EQ (pendingIds(), juce::StringArray (mola, aurora));
    EXPECT_EQ (Access::watcherInterval (c()), 3000) << "records still awaited keep the watcher running";

    // Both remaining records time out in one tick: nothing was installed, so nothing is rescanned.
    for (auto& p : Access::pendingInstalls (c()))
        p.startedAtMs -= 900001;

    reports.clear();
    Access::watcherTick (c());

    EXPECT_EQ (reports,
               juce::StringArray (juce::String (mola) + " falhou: " + timedOut,
                                  juce::String (aurora) + " falhou: " + timedOut));
    EXPECT_EQ (countCalls ("killall"), 1);
    EXPECT_TRUE (pendingIds().isEmpty());
    EXPECT_EQ (Access::watcherInterval (c()), 0);
}

TEST_F (WatcherTest, ARecordWithoutCallbackIsDroppedSilently)
{
    h.installBundle ("Cathedra.vst3", cathedra, "2.0.0");
    Access::pendingInstalls (c()).push_back ({ cathedra, Version::parse ("2.0.0"), now, nullptr, false, {} });
    Access::startWatcher (c(), 3000);

    Access::watcherTick (c());

    EXPECT_TRUE (pendingIds().isEmpty());
    EXPECT_EQ (Access::watcherInterval (c()), 0);
}

} // namespace
} // namespace trovik
