/*
 * Drives the controller's startup sequence against the test harness, which serves manifests and
 * installers from a local portal, installs fake plug-in bundles and records the external tools the
 * controller calls instead of running them. Each test sets up manifests and settings, starts the
 * sequence in background or window mode, pumps messages until the done callback runs, and then
 * checks the notifications, the last status, downloads and installers opened. A notification is an
 * osascript call, so the tool record is the single place to look for them. The harness, its
 * settings and the tool record outlive `destroyController()`, so looping tests count notifications
 * relative to a number taken before each run.
 */
#include <gtest/gtest.h>

#include "support/ControllerHarness.h"
#include "support/ControllerTestAccess.h"
#include "support/InstallerPackages.h"
#include "support/MessagePump.h"
#include "support/QuitRecorder.h"
#include "support/ScopedEnvironment.h"
#include "support/Text.h"
#include "support/ToolCallRecord.h"

#include <optional>

namespace trovik
{
namespace
{
using test::ManifestEntry;
using test::utf8;

constexpr const char* cathedra = "com.ostrevalda.nubrellecathedra";
constexpr const char* platina = "com.ostrevalda.nubrelleplatina";
constexpr const char* trovik = "com.ostrevalda.trovik";

// Matches version 1.0.0, the version the fixture's own "trovik" manifest offers, so the
// application's check finds nothing newer unless a test serves a higher version.
const juce::String upToDate = utf8 ("O Trovik está atualizado (versão 1.0.0).");

class StartupSequenceTest : public ::testing::Test
{
protected:
    // Each test starts with no process listed as running and both plug-ins at 1.0.0, so an offer
    // of 2.0.0 or 1.5.0 counts as an update.
    StartupSequenceTest()
    {
        processes.replaceWithText ({});
        h.installBundle ("Cathedra.vst3", cathedra, "1.0.0");
        h.installBundle ("Platina.vst3", platina, "1.0.0");
        // The application's entry points at port 9 on the loopback address, which no test serves,
        // so nothing can be fetched from it.
        h.serveManifest ("trovik", { { trovik, "1.0.0", "http://127.0.0.1:9/t.pkg", test::fakeSha256() } });
    }

    /** Runs the sequence and pumps until `done` has been called. */
    bool runSequence (bool background)
    {
        bool finished = false;
        // `finished` is captured by reference and only set by the done callback; the result is
        // whether that happened before `pumpUntil` gave up.
        h.controller().startupSequence (background, [&] { finished = true; });
        return test::pumpUntil ([&] { return finished; });
    }

    // Collects the script text, the third element of each recorded osascript call, in the order
    // the calls were made; the record keeps calls from earlier controllers too.
    juce::StringArray notifications() const
    {
        juce::StringArray messages;
        for (const auto& call : tools.calls())
            if (call[0] == "osascript")
                messages.add (call[2]);
        return messages;
    }

    // The message is inserted unescaped, so expected messages must not contain double quotes.
    static juce::String notification (const juce::String& message)
    {
        return "display notification \"" + message + "\" with title \"OSTREVALDA Trovik\"";
    }

    test::ControllerHarness h;
    test::ToolCallRecord tools;
    juce::File tmp = h.home.folder().getChildFile ("tmp");
    juce::File processes = h.home.folder().getChildFile ("processos.txt");
    // Points the temporary folder under the harness home, so installers land in `tmp/OSTREVALDA
    // Trovik` and tests can check that folder.
    test::ScopedEnvironment tmpDir { "TMPDIR", tmp.getFullPathName() };
    // Each line of this file names a running process; the controller reads it to detect an open
    // DAW.
    test::ScopedEnvironment runningProcesses { "TROVIK_TOOLS_PROCESSES", processes.getFullPathName() };
};

TEST_F (StartupSequenceTest, WhatTheUserGetsAfterTheChecks)
{
    // An entry with an installer URL and a hash counts as installable; the two-argument form used
    // below has neither, so it is offered but cannot be installed.
    const auto usable = [] (const char* id, const char* version)
    { return ManifestEntry (id, version, "http://127.0.0.1:9/p.pkg", test::fakeSha256()); };

    // One scenario: mode, automatic-install setting, what the manifest offers and a running DAW,
    // with the single notification and final status expected.
    struct Case
    {
        const char* label;
        bool background;
        bool autoInstall;
        std::vector<ManifestEntry> offered;
        const char* runningDaw; // nullptr: none
        juce::String notification; // empty: none
        juce::String finalStatus; // empty: the summary
    };

    // Window mode never notifies. With automatic installation off, a background run announces the
    // updates and ends on the application's own status; with it on but no installer available, it
    // reports that nothing can be installed; a running REAPER postpones the install with its own
    // status.
    const Case cases[] = {
        { "window, nothing to update", false, true, { usable (cathedra, "1.0.0") }, nullptr, {}, {} },
        { "background, nothing to update", true, true, {}, nullptr, {}, {} },
        { "window, an update, automatic off", false, false, { usable (cathedra, "2.0.0") }, nullptr, {}, {} },
        { "background, one update, automatic off",
          true,
          false,
          { usable (cathedra, "2.0.0") },
          nullptr,
          utf8 ("1 atualização disponível: Nubrelle Cathedra 2.0.0. Abra o Trovik para instalar."),
          upToDate },
        { "background, two updates, one without installer, automatic off",
          true,
          false,
          { usable (cathedra, "2.0.0"), { platina, "1.5.0" } },
          nullptr,
          utf8 ("2 atualizações disponíveis: Nubrelle Cathedra 2.0.0, Nubrelle Platina 1.5.0. Abra o Trovik para "
                "instalar."),
          upToDate },
        { "background, automatic, nothing usable",
          true,
          true,
          { { cathedra, "2.0.0" } },
          nullptr,
          utf8 ("Nenhuma atualização disponível para instalar."),
          upToDate },
        { "window, automatic, nothing usable", false, true, { { cathedra, "2.0.0" } }, nullptr, {}, upToDate },
        { "background, automatic, a host running",
          true,
          true,
          { usable (cathedra, "2.0.0") },
          "/Applications/REAPER.app/Contents/MacOS/REAPER",
          utf8 ("Há uma DAW aberta (REAPER). A atualização automática fica para a próxima abertura sem DAW."),
          utf8 ("Atualização adiada: REAPER em execução.") },
    };

    for (const auto& c : cases)
    {
        // Each case gets a new controller built from the settings, manifest and process list set
        // below.
        h.destroyController();
        // Clears recorded statuses so `statuses.back()` is this case's final status.
        h.listener = {};
        h.settings.setAutoInstall (c.autoInstall);
        h.serveManifest ("nubrelle", c.offered);
        // One newline-terminated line with the DAW's path, or an empty file when the case has
        // none.
        processes.replaceWithText (c.runningDaw != nullptr ? juce::String (c.runningDaw) + "\n" : juce::String());
        const auto before = notifications().size();

        ASSERT_TRUE (runSequence (c.background)) << c.label;

        juce::StringArray sent = notifications();
        // Drops notifications from earlier cases, leaving only those this run sent.
        sent.removeRange (0, before);
        EXPECT_EQ (sent,
                   c.notification.isEmpty() ? juce::StringArray() : juce::StringArray (notification (c.notification)))
            << c.label;
        EXPECT_EQ (h.listener.statuses.back().message, c.finalStatus.isEmpty() ? h.controller().summary : c.finalStatus)
            << c.label;
        // No case may download: either nothing is offered, automatic installation is off or in a
        // window, nothing has an installer, or a DAW postpones it.
        EXPECT_TRUE (tmp.getChildFile ("OSTREVALDA Trovik").findChildFiles (juce::File::findFiles, true).isEmpty())
            << c.label << ": nothing was downloaded";
    }
}

// A real package with its hash and size lets the background run download and install it;
// afterwards the first row reads the new version.
TEST_F (StartupSequenceTest, AutomaticUpdatesInstalledInTheBackgroundAreAnnounced)
{
    const auto package = h.home.folder().getChildFile ("pacotes/cathedra.pkg");
    ASSERT_TRUE (test::writeBundlePackage (package, { { "Cathedra.vst3", cathedra, "2.0.0" } }));
    const auto served = test::serveInstaller (h.portal, "/pacotes/cathedra.pkg", package);
    h.serveManifest ("nubrelle", { { cathedra, "2.0.0", served.url, served.sha256, served.size } });
    h.settings.setAutoInstall (true);

    ASSERT_TRUE (runSequence (true));

    EXPECT_EQ (notifications(), juce::StringArray (notification ("Plugins atualizados: Nubrelle Cathedra 2.0.0")));
    EXPECT_EQ (h.controller().rows.at (0).installedVersionText, "2.0.0");
}

// The question is held unanswered, so the test can check that no plug-in step runs and the
// sequence does not finish until the answer comes.
TEST_F (StartupSequenceTest, ThePluginStepWaitsForTheAnswerAboutTheApplicationsOwnUpdate)
{
    h.serveManifest ("trovik", { { trovik, "1.1.0", "http://127.0.0.1:9/t.pkg", test::fakeSha256() } });
    h.serveManifest ("nubrelle", { { cathedra, "2.0.0" } });
    // The skipped version matches the one offered, yet the question is still expected to be asked.
    h.settings.setSkippedTrovikVersion ("1.1.0"); // in a window the user is asked again
    std::function<void (bool)> pendingAnswer;
    juce::String question;
    h.controller().askYesNo = [&] (const juce::String& title, const juce::String&, std::function<void (bool)> answer)
    {
        question = title;
        pendingAnswer = std::move (answer);
    };

    bool finished = false;
    h.controller().startupSequence (false, [&] { finished = true; });
    // Stops on either event, so a sequence that finishes without asking fails the assertions below
    // instead of timing out.
    ASSERT_TRUE (test::pumpUntil ([&] { return pendingAnswer != nullptr || finished; }));
    test::drainMessages();

    EXPECT_EQ (question, "Nova versão do OSTREVALDA Trovik");
    ASSERT_NE (pendingAnswer, nullptr);
    EXPECT_FALSE (finished);
    const auto statusesWhileAsking = h.listener.statuses.size();

    // Answering no lets the plug-in step run: more statuses arrive and the last one is the
    // summary.
    pendingAnswer (false);
    ASSERT_TRUE (test::pumpUntil ([&] { return finished; }));
    EXPECT_EQ (h.listener.statuses.back().message, h.controller().summary);
    EXPECT_GT (h.listener.statuses.size(), statusesWhileAsking);
}

TEST_F (StartupSequenceTest, TheApplicationsOwnNewerVersionIsAnnouncedInTheBackgroundUnlessTheUserSkippedIt)
{
    h.serveManifest ("trovik", { { trovik, "1.1.0", "http://127.0.0.1:9/t.pkg", test::fakeSha256() } });
    h.serveManifest ("nubrelle", { { cathedra, "2.0.0" } });
    const auto plugins = utf8 ("1 atualização disponível: Nubrelle Cathedra 2.0.0. Abra o Trovik para instalar.");
    const auto application = utf8 ("Versão 1.1.0 do Trovik disponível. Abra o Trovik para atualizar.");

    // With nothing skipped, the application's notification comes before the plug-ins'; skipping
    // 1.1.0 leaves only the plug-ins'. Either way the background run leaves the skipped version as
    // it was.
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "", juce::StringArray (notification (application), notification (plugins)) },
        { "1.1.0", juce::StringArray (notification (plugins)) },
    };

    for (const auto& [skipped, expected] : cases)
    {
        SCOPED_TRACE (std::string ("skipped: ") + skipped);
        h.destroyController();
        h.settings.setSkippedTrovikVersion (skipped);
        const auto before = notifications().size();

        ASSERT_TRUE (runSequence (true));

        auto sent = notifications();
        sent.removeRange (0, before);
        EXPECT_EQ (sent, expected);
        EXPECT_EQ (h.settings.getSkippedTrovikVersion(), skipped);
    }
}

// With automatic installation, the newer application is downloaded and its installer opened before
// any plug-in work; the sequence then waits for quit and never calls done.
TEST_F (StartupSequenceTest, WithAutomaticInstallationANewerApplicationGoesFirstAndTheSequenceEndsWithItsInstaller)
{
    const auto package = h.home.folder().getChildFile ("pacotes/trovik.pkg");
    ASSERT_TRUE (test::writeBundlePackage (package, { { "Trovik.vst3", trovik, "1.1.0" } }));
    const auto served = test::serveInstaller (h.portal, "/pacotes/trovik.pkg", package);
    h.serveManifest ("trovik", { { trovik, "1.1.0", served.url, served.sha256, served.size } });
    h.serveManifest ("nubrelle", { { cathedra, "2.0.0", h.portal.url ("/pacotes/cathedra.pkg"), test::fakeSha256() } });
    h.settings.setAutoInstall (true);
    test::QuitRecorder application;

    bool finished = false;
    h.controller().startupSequence (true, [&] { finished = true; });
    // Waits for the quit request rather than `finished`, because done is never called in this
    // path.
    ASSERT_TRUE (test::pumpUntil ([&] { return application.requestedAtMs != 0; }));
    test::drainMessages();

    const auto installer = tmp.getChildFile ("OSTREVALDA Trovik/OSTREVALDA Trovik 1.1.0.pkg");
    EXPECT_EQ (tools.callsOf ("open"), std::vector<juce::StringArray> ({ { "open", installer.getFullPathName() } }));
    EXPECT_EQ (h.requestCount ("/pacotes/cathedra.pkg"), 0) << "no plug-in update starts";
    // No job is left running when the application asks to quit.
    EXPECT_EQ (h.controller().activeJobs.load(), 0);
    EXPECT_EQ (h.listener.statuses.back().message, utf8 ("Instalador do Trovik aberto. Encerrando…"));
    EXPECT_TRUE (notifications().isEmpty());
    EXPECT_FALSE (finished);
}

// The controller can go away while an operation of the sequence is in flight, or between two steps. Each step runs
// from inside the last message of the operation before it, so in the second case the step itself must end the
// sequence. There the flag goes down as that operation shows its last status, as the destructor's first step would.
TEST_F (StartupSequenceTest, AControllerDestroyedMidwayEndsTheSequenceSilently)
{
    // Destroyed while the application's own check is in flight.
    h.serveManifestReply ("trovik", test::Reply::text (200, "{}").arrivingSlowly (1, std::chrono::milliseconds (300)));
    // The application's manifest arrives one byte every 300 ms, so its check is still in flight
    // when the controller is destroyed.
    bool destroyedFinished = false;
    h.controller().startupSequence (true, [&] { destroyedFinished = true; });

    ASSERT_TRUE (test::pumpUntil ([&] { return h.requestCount ("/versoes/trovik.json") == 1; }));
    h.destroyController();
    test::drainMessages();

    EXPECT_FALSE (destroyedFinished);
    EXPECT_TRUE (notifications().isEmpty());

    // Restores the application at 1.0.0 and offers a Cathedra update whose installer path the
    // portal does not serve, so an automatic download fails.
    h.serveManifest ("trovik", { { trovik, "1.0.0", "http://127.0.0.1:9/t.pkg", test::fakeSha256() } });
    h.serveManifest ("nubrelle", { { cathedra, "2.0.0", h.portal.url ("/pacotes/ausente.pkg"), test::fakeSha256() } });

    struct Case
    {
        const char* goesAwayAfter;
        bool autoInstall;
        // The counts follow the run: the refresh ends with one final status, the application's
        // check adds a second, and with automatic installation the failed download and the run's
        // own refresh bring it to four.
        int finalStatuses; ///< the final statuses (progress -1) shown before it goes
    };
    const Case cases[] = {
        { "the refresh", false, 1 },
        { "the application's own check", false, 2 },
        { "the update run (download failed, then the run's refresh)", true, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.goesAwayAfter);
        h.destroyController();
        h.listener = {};
        h.settings.setAutoInstall (c.autoInstall);
        const auto notificationsBefore = notifications().size();

        auto& controller = h.controller();
        int finalStatuses = 0;
        size_t statusesWhenGone = 0;
        // Only the N-th final status lowers the flag, recording how many statuses existed at that
        // moment; later statuses would mean a step started afterwards.
        h.listener.onStatus = [&] (const juce::String&, double progress)
        {
            if (progress == -1.0 && ++finalStatuses == c.finalStatuses)
            {
                TrovikControllerTestAccess::lowerAliveFlag (controller);
                statusesWhenGone = h.listener.statuses.size();
            }
        };

        bool finished = false;
        controller.startupSequence (true, [&] { finished = true; });
        ASSERT_TRUE (test::pumpUntil ([&] { return statusesWhenGone > 0; }));
        // Waits until the pool's jobs are finished, so anything the sequence could still start
        // would already show up.
        ASSERT_TRUE (test::pumpUntil ([&] { return TrovikControllerTestAccess::poolJobs (controller) == 0; }));
        test::drainMessages();

        EXPECT_FALSE (finished);
        EXPECT_EQ (notifications().size(), notificationsBefore);
        EXPECT_EQ (h.listener.statuses.size(), statusesWhenGone) << "nothing was started afterwards";
    }
}

// The first run installs Cathedra only, since Platina has no installer; one installer is opened
// and Platina's row keeps offering its update.
TEST_F (StartupSequenceTest, TheBackgroundNotificationNamesOnlyTheUpdatesThatWereInstalled)
{
    // Platina's update has no installer: the run leaves it out, and its row still offers the update afterwards.
    const auto package = h.home.folder().getChildFile ("pacotes/cathedra.pkg");
    ASSERT_TRUE (test::writeBundlePackage (package, { { "Cathedra.vst3", cathedra, "2.0.0" } }));
    const auto served = test::serveInstaller (h.portal, "/pacotes/cathedra.pkg", package);
    h.serveManifest ("nubrelle",
                     { { cathedra, "2.0.0", served.url, served.sha256, served.size }, { platina, "1.5.0" } });
    h.settings.setAutoInstall (true);

    ASSERT_TRUE (runSequence (true));

    EXPECT_EQ (notifications().joinIntoString ("\n"), notification ("Plugins atualizados: Nubrelle Cathedra 2.0.0"));
    EXPECT_EQ (tools.callsOf ("open").size(), 1u);
    EXPECT_EQ (h.controller().rows.at (0).installedVersionText, "2.0.0");
    EXPECT_EQ (h.controller().rows.at (1).updateState, TrovikController::UpdateState::updateAvailable);

    // When the usable one fails, the notification is the run's own report, which names nothing installed.
    h.destroyController();
    h.serveManifest (
        "nubrelle",
        { { cathedra, "3.0.0", h.portal.url ("/pacotes/ausente.pkg"), test::fakeSha256() }, { platina, "1.5.0" } });

    // The installer path is not served, so the download fails with HTTP 404.
    ASSERT_TRUE (runSequence (true));

    // The first notification is left from the earlier run; the second is this run's failure
    // report.
    ASSERT_EQ (notifications().size(), 2);
    EXPECT_EQ (notifications()[1],
               notification (utf8 ("Nubrelle Cathedra: O servidor respondeu HTTP 404 ao baixar o instalador.")));
}

TEST_F (StartupSequenceTest, TheBackgroundNotificationLeavesOutAnUpdateThatAnotherRunIsInstalling)
{
    const auto offered = [this] (const char* id, const char* bundle, const char* version, const char* path)
    {
        // Drops the leading slash, so "/pacotes/cathedra.pkg" becomes a package path relative to
        // the harness home.
        const auto package = h.home.folder().getChildFile (juce::String (path).substring (1));
        EXPECT_TRUE (test::writeBundlePackage (package, { { bundle, id, version } }));
        const auto served = test::serveInstaller (h.portal, path, package);
        return ManifestEntry (id, version, served.url, served.sha256, served.size);
    };
    h.serveManifest ("nubrelle",
                     { offered (cathedra, "Cathedra.vst3", "2.0.0", "/pacotes/cathedra.pkg"),
                       offered (platina, "Platina.vst3", "1.5.0", "/pacotes/platina.pkg") });
    h.settings.setAutoInstall (true);

    // A window opened by a second launch: the user updates Cathedra while the sequence checks the application.
    std::optional<juce::String> userReport;
    h.listener.onStatus = [&] (const juce::String& message, double)
    {
        // This status appears while the sequence checks the application; starting a Cathedra
        // update then stands in for the user acting in a window, so Cathedra is already being
        // installed when the automatic run begins.
        if (message == utf8 ("Verificando se há uma versão nova do Trovik…"))
            h.controller().doUpdate ({ cathedra }, false, [&] (bool, juce::String text) { userReport = text; });
    };

    ASSERT_TRUE (runSequence (true));
    ASSERT_TRUE (test::pumpUntil ([&] { return userReport.has_value(); }));

    EXPECT_EQ (*userReport, utf8 ("Nubrelle Cathedra: versão 2.0.0 instalada"));
    EXPECT_EQ (notifications().joinIntoString ("\n"), notification ("Plugins atualizados: Nubrelle Platina 1.5.0"));
    // The user's run opens Cathedra's installer and the automatic run opens Platina's, with no
    // second open for Cathedra.
    EXPECT_EQ (tools.callsOf ("open").size(), 2u) << "each installer opened once";
}

} // namespace
} // namespace trovik
