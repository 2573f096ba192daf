#include <gtest/gtest.h>

#include "support/ControllerHarness.h"
#include "support/InstallerPackages.h"
#include "support/MessagePump.h"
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

const juce::String upToDate = utf8 ("O Trovik está atualizado (versão 1.0.0).");

class StartupSequenceTest : public ::testing::Test
{
protected:
    StartupSequenceTest()
    {
        processes.replaceWithText ({});
        h.installBundle ("Cathedra.vst3", cathedra, "1.0.0");
        h.installBundle ("Platina.vst3", platina, "1.0.0");
        h.serveManifest ("trovik", { { trovik, "1.0.0", "http://127.0.0.1:9/t.pkg", test::fakeSha256() } });
    }

    /** Runs the sequence and pumps until `done` has been called. */
    bool runSequence (bool background)
    {
        bool finished = false;
        h.controller().startupSequence (background, [&] { finished = true; });
        return test::pumpUntil ([&] { return finished; });
    }

    juce::StringArray notifications() const
    {
        juce::StringArray messages;
        for (const auto& call : tools.calls())
            if (call[0] == "osascript")
                messages.add (call[2]);
        return messages;
    }

    static juce::String notification (const juce::String& message)
    {
        return "display notification \"" + message + "\" with title \"OSTREVALDA Trovik\"";
    }

    test::ControllerHarness h;
    test::ToolCallRecord tools;
    juce::File tmp = h.home.folder().getChildFile ("tmp");
    juce::File processes = h.home.folder().getChildFile ("processos.txt");
    test::ScopedEnvironment tmpDir { "TMPDIR", tmp.getFullPathName() };
    test::ScopedEnvironment runningProcesses { "TROVIK_TOOLS_PROCESSES", processes.getFullPathName() };
};

TEST_F (StartupSequenceTest, WhatTheUserGetsAfterTheChecks)
{
    const auto usable = [] (const char* id, const char* version)
    { return ManifestEntry (id, version, "http://127.0.0.1:9/p.pkg", test::fakeSha256()); };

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
        h.destroyController();
        h.listener = {};
        h.settings.setAutoInstall (c.autoInstall);
        h.serveManifest ("nubrelle", c.offered);
        processes.replaceWithText (c.runningDaw != nullptr ? juce::String (c.runningDaw) + "\n" : juce::String());
        const auto before = notifications().size();

        ASSERT_TRUE (runSequence (c.background)) << c.label;

        juce::StringArray sent = notifications();
        sent.removeRange (0, before);
        EXPECT_EQ (sent,
                   c.notification.isEmpty() ? juce::StringArray() : juce::StringArray (notification (c.notification)))
            << c.label;
        EXPECT_EQ (h.listener.statuses.back().message, c.finalStatus.isEmpty() ? h.controller().summary : c.finalStatus)
            << c.label;
        EXPECT_TRUE (tmp.getChildFile ("OSTREVALDA Trovik").findChildFiles (juce::File::findFiles, true).isEmpty())
            << c.label << ": nothing was downloaded";
    }
}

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

TEST_F (StartupSequenceTest, ThePluginStepWaitsForTheAnswerAboutTheApplicationsOwnUpdate)
{
    h.serveManifest ("trovik", { { trovik, "1.1.0", "http://127.0.0.1:9/t.pkg", test::fakeSha256() } });
    h.serveManifest ("nubrelle", { { cathedra, "2.0.0" } });
    std::function<void (bool)> pendingAnswer;
    juce::String question;
    h.controller().askYesNo = [&] (const juce::String& title, const juce::String&, std::function<void (bool)> answer)
    {
        question = title;
        pendingAnswer = std::move (answer);
    };

    bool finished = false;
    h.controller().startupSequence (false, [&] { finished = true; });
    ASSERT_TRUE (test::pumpUntil ([&] { return pendingAnswer != nullptr; }));
    test::drainMessages();

    EXPECT_EQ (question, "Nova versão do OSTREVALDA Trovik");
    EXPECT_FALSE (finished);
    const auto statusesWhileAsking = h.listener.statuses.size();

    pendingAnswer (false);
    ASSERT_TRUE (test::pumpUntil ([&] { return finished; }));
    EXPECT_EQ (h.listener.statuses.back().message, h.controller().summary);
    EXPECT_GT (h.listener.statuses.size(), statusesWhileAsking);
}

TEST_F (StartupSequenceTest, AControllerDestroyedMidwayEndsTheSequenceSilently)
{
    h.serveManifestReply ("trovik", test::Reply::text (200, "{}").arrivingSlowly (1, std::chrono::milliseconds (300)));
    bool finished = false;
    h.controller().startupSequence (true, [&] { finished = true; });

    ASSERT_TRUE (test::pumpUntil ([&] { return h.requestCount ("/versoes/trovik.json") == 1; }));
    h.destroyController();
    test::drainMessages();

    EXPECT_FALSE (finished);
    EXPECT_TRUE (notifications().isEmpty());
}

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

    ASSERT_TRUE (runSequence (true));

    ASSERT_EQ (notifications().size(), 2);
    EXPECT_EQ (notifications()[1],
               notification (utf8 ("Nubrelle Cathedra: O servidor respondeu HTTP 404 ao baixar o instalador.")));
}

} // namespace
} // namespace trovik
