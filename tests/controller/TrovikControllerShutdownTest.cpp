#include <gtest/gtest.h>

#include "support/ControllerHarness.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"

#include <chrono>
#include <string>

namespace trovik
{
namespace
{
using test::Reply;
using namespace std::chrono_literals;

constexpr const char* cathedra = "com.ostrevalda.nubrellecathedra";

// Far longer than any test waits: JUCE's stall limit (100 bytes a second) never trips, and a whole answer would take
// a minute. About 1 KB a second, as a dying Wi-Fi link delivers it.
Reply trickling (const std::string& body)
{
    return Reply::text (200, body + std::string (60000, ' ')).arrivingSlowly (100, 100ms);
}

// The application quits by destroying its controller: whatever the worker is doing on a slow network, that must end
// within seconds, with no thread killed (on Linux that aborts the process) and nothing completed afterwards.
class ControllerShutdownTest : public ::testing::Test
{
protected:
    ControllerShutdownTest() { processes.replaceWithText ({}); }

    /** Destroys the controller and gives the time that took, in milliseconds. */
    juce::uint32 destroyTimed()
    {
        const auto started = juce::Time::getMillisecondCounter();
        h.destroyController();
        const auto took = juce::Time::getMillisecondCounter() - started;
        RecordProperty ("destructionMs", (int) took);
        return took;
    }

    juce::File downloadFolder() const { return tmp.getChildFile ("OSTREVALDA Trovik"); }

    static constexpr juce::uint32 quickMs = 5000;

    test::ControllerHarness h;
    juce::File tmp = h.home.folder().getChildFile ("tmp");
    juce::File processes = h.home.folder().getChildFile ("processos.txt");
    test::ScopedEnvironment tmpDir { "TMPDIR", tmp.getFullPathName() };
    test::ScopedEnvironment runningProcesses { "TROVIK_TOOLS_PROCESSES", processes.getFullPathName() };
    int completions = 0;
};

TEST_F (ControllerShutdownTest, DestroyedDuringATricklingManifestTheRefreshEndsAtOnceAndAsksNoMore)
{
    for (const auto& line : h.catalog.lines)
        h.serveManifestReply (line.key, trickling ("{}"));

    const auto first = ("/versoes/" + h.catalog.lines.front().key + ".json").toStdString();
    h.controller().refreshAll ([&] { ++completions; });
    ASSERT_TRUE (test::pumpUntil ([&] { return h.requestCount (first) == 1; }));

    EXPECT_LT (destroyTimed(), quickMs);
    test::drainMessages();

    EXPECT_EQ (completions, 0);
    EXPECT_TRUE (h.settings.props->getValue ("lastCheck").isEmpty());
    EXPECT_EQ (h.portal.requests().size(), 1u) << "no other line is asked for once the controller is going away";
    EXPECT_TRUE (h.log.linesStartingWith ("manifesto ").isEmpty()) << "the job stopped instead of running on";
}

TEST_F (ControllerShutdownTest, DestroyedDuringATricklingOrderAnswerTheLookUpEndsAtOnceAndSavesNothing)
{
    h.answerOrderLookups (trickling (R"({"ok": true, "order": {"number": "1001"}, "entitlements": []})"));

    h.controller().addOrder ("1001", "ana@exemplo.com", [&] (bool, juce::String) { ++completions; });
    ASSERT_TRUE (test::pumpUntil ([&] { return h.requestCount ("/api/v1/order/lookup") == 1; }));

    EXPECT_LT (destroyTimed(), quickMs);
    test::drainMessages();

    EXPECT_EQ (completions, 0);
    EXPECT_TRUE (h.settings.getOrders().empty());
}

TEST_F (ControllerShutdownTest, DestroyedDuringASlowDownloadTheTransferEndsAtOnceAndLeavesNothingBehind)
{
    // About 2 KB a second: one 64 KB read block alone would take half a minute.
    constexpr juce::int64 size = 1024 * 1024;
    h.portal.on ("GET", "/instalador.pkg", Reply::generated (size).arrivingSlowly (200, 100ms));
    h.serveManifest ("nubrelle", { { cathedra, "2.0.0", h.portal.url ("/instalador.pkg"), test::fakeSha256(), size } });
    h.installBundle ("Cathedra.vst3", cathedra, "1.0.0");
    h.refreshAndWait();

    h.controller().doUpdate ({ cathedra }, false, [&] (bool, juce::String) { ++completions; });
    const auto partFile = downloadFolder().getChildFile ("Nubrelle Cathedra 2.0.0.pkg.parte");
    ASSERT_TRUE (test::pumpUntil ([&] { return partFile.existsAsFile(); }));

    EXPECT_LT (destroyTimed(), quickMs);
    test::drainMessages();

    EXPECT_EQ (completions, 0);
    EXPECT_EQ (h.requestCount ("/instalador.pkg"), 1);
    EXPECT_TRUE (downloadFolder().findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

} // namespace
} // namespace trovik
