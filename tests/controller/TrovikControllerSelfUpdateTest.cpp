/*
 * Tests the application's self-update check, which reads the application's own manifest, compares
 * it with the running version 1.0.0, and then reports the outcome, posts a notification, asks a
 * question, or downloads and opens the installer and asks the application to quit. The fixture's
 * check helper installs window callbacks that answer at once, or leaves them null, then waits
 * until the outcome arrives or the installer opens, and then until no background jobs remain. A
 * tool-call record captures "open" and "osascript" calls, and TMPDIR points into the harness home
 * so downloads land in a folder the test can inspect. Cases reuse one harness, so each resets the
 * settings and statuses and counts tool calls from a baseline.
 */
#include <gtest/gtest.h>

#include "support/ControllerHarness.h"
#include "support/InstallerPackages.h"
#include "support/MessagePump.h"
#include "support/QuitRecorder.h"
#include "support/ScopedEnvironment.h"
#include "support/Text.h"
#include "support/ToolCallRecord.h"

#include <functional>
#include <optional>

namespace trovik
{
namespace
{
using test::ManifestEntry;
using test::utf8;

// The application's product id, looked up in its own manifest.
constexpr const char* trovik = "com.ostrevalda.trovik";

// First status of every check; it stays the last status when a check ends with no final status.
const juce::String checking = utf8 ("Verificando se há uma versão nova do Trovik…");
// In the question texts below, the running version is 1.0.0.
const juce::String upToDate = utf8 ("O Trovik está atualizado (versão 1.0.0).");

// none leaves the question and message callbacks null; the other two install callbacks that answer
// yes or no at once.
enum class Window
{
    none,
    answersYes,
    answersNo
};

class SelfUpdateTest : public ::testing::Test
{
protected:
    // What the callbacks saw; reset to defaults before each case.
    struct Seen
    {
        int calls = 0;
        bool newer = false;
        juce::String message;
        int questions = 0;
        juce::String questionTitle, questionMessage;
        std::vector<std::pair<juce::String, juce::String>> boxes;
    };

    TrovikController& c() { return h.controller(); }

    /** Runs a check with the window as given and waits for its outcome, or for the work to end without one. */
    void check (bool interactive, Window window)
    {
        // Cleared first, so callbacks from an earlier check cannot answer this one.
        c().askYesNo = nullptr;
        c().showMessage = nullptr;

        if (window != Window::none)
        {
            // The answer is captured when the callback is installed and given at once, inside the
            // controller's call.
            c().askYesNo = [this, yes = window == Window::answersYes] (const juce::String& title,
                                                                       const juce::String& message,
                                                                       std::function<void (bool)> answer)
            {
                ++seen.questions;
                seen.questionTitle = title;
                seen.questionMessage = message;
                answer (yes);
            };
            // Message boxes are only collected; the tests expect one for a failed installation
            // that had a window, and none otherwise.
            c().showMessage = [this] (const juce::String& title, const juce::String& message) {
                seen.boxes.push_back ({ title, message });
            };
        }

        const auto opensBefore = callsOf ("open").size();
        c().checkSelfUpdate (interactive,
                             [this] (bool newer, juce::String message)
                             {
                                 ++seen.calls;
                                 seen.newer = newer;
                                 seen.message = message;
                             });

        // The outcome, or else this check's own opening of the installer, which reports nothing: an earlier check's
        // opening, with no job counted between two of this check's jobs, would end the wait before the outcome.
        test::pumpUntil ([&] { return seen.calls > 0 || callsOf ("open").size() > opensBefore; });
        // Runs even if the first wait timed out; draining afterwards delivers messages posted by
        // the last job, so the assertions see the final state.
        test::pumpUntil ([this] { return c().activeJobs.load() == 0; });
        test::drainMessages();
    }

    bool opened() const { return ! callsOf ("open").empty(); }

    std::vector<juce::StringArray> callsOf (const juce::String& tool) const { return tools.callsOf (tool); }

    // Precondition: at least one status has been reported.
    const test::RecordingListener::Status& lastStatus() const { return h.listener.statuses.back(); }

    /** A package the installer stand-in accepts, served as the application's installer. */
    ManifestEntry servedRelease (const char* version, const juce::String& notes = {})
    {
        const auto package = h.home.folder().getChildFile ("pacotes/trovik.pkg");
        EXPECT_TRUE (test::writeBundlePackage (package, { { "Trovik.vst3", trovik, version } }));
        const auto served = test::serveInstaller (h.portal, "/pacotes/trovik.pkg", package);
        return { trovik, version, served.url, served.sha256, served.size, notes };
    }

    // Inside tmp because TMPDIR points there for the fixture's lifetime.
    juce::File downloadFolder() const { return tmp.getChildFile ("OSTREVALDA Trovik"); }

    test::ControllerHarness h;
    test::ToolCallRecord tools; // before the temporary folder moves: its record must be somewhere that exists
    juce::File tmp = h.home.folder().getChildFile ("tmp");
    // Members are destroyed in reverse order, so TMPDIR is restored before the tool record and the
    // harness go away.
    test::ScopedEnvironment tmpDir { "TMPDIR", tmp.getFullPathName() };
    Seen seen;
};

TEST_F (SelfUpdateTest, ChecksThatEndWithoutAnInstallation)
{
    // None of these cases reaches a download, so the address is never fetched; each case checks
    // that nothing was opened.
    const auto url = utf8 ("http://127.0.0.1:9/trovik.pkg");
    const auto sha = test::fakeSha256();

    struct Case
    {
        const char* what;
        std::function<void (test::ControllerHarness&)> serve;
        bool autoInstall;
        juce::String skipped;
        bool interactive;
        Window window;
        bool newer;
        juce::String message;
        std::optional<juce::String> status; ///< the final status, or nothing when the checking text stays
        juce::String notification = {}; ///< empty when none
        juce::String question = {}; ///< empty when none is asked
        std::optional<juce::String> skippedAfter = {}; ///< when the check stores another skipped version
    };

    // Turns a list of entries into a step that serves them as the application's signed manifest.
    const auto serve = [] (std::vector<ManifestEntry> entries)
    { return [entries] (test::ControllerHarness& harness) { harness.serveManifest ("trovik", entries); }; };
    const auto notPublished = utf8 ("O portal ainda não publicou versões do Trovik.");
    const auto stranger = utf8 ("A assinatura do manifesto de versões não confere com nenhuma chave da OSTREVALDA "
                                "(chave anunciada: estranha).");
    const auto unreadable = utf8 ("Produto sem id ou com versão inválida no manifesto: com.ostrevalda.trovik abc");
    const auto noInstaller = utf8 ("Versão 1.1.0 do Trovik anunciada, mas sem instalador para esta plataforma.");
    const auto askWithout = utf8 ("A versão 1.1.0 está disponível (você usa a 1.0.0).\n\nBaixar e instalar agora? O "
                                  "Trovik será encerrado para a instalação.");

    // A 404, a foreign signature and a version that does not parse all end as errors with a
    // "Trovik: " status. An equal, older or missing version means up to date. A bad digest or a
    // missing address reports a newer version with no installer and leaves the checking status. In
    // the background, a skipped version that matches exactly stays silent; anything else posts a
    // notification. When the application has no entry, another product's entry is used; "1.1" does
    // not match "1.1.0". Saying no stores the offered version as skipped, and the question
    // includes the entry's notes.
    const Case cases[] = {
        { "not published",
          [] (test::ControllerHarness& harness) { harness.serveManifestReply ("trovik", test::Reply::text (404, "")); },
          false,
          {},
          true,
          Window::answersYes,
          false,
          notPublished,
          "Trovik: " + notPublished },
        { "signed by a stranger",
          [&] (test::ControllerHarness& harness) {
              harness.serveManifestSignedByStranger ("trovik", { { trovik, "9.0.0", url, sha } });
          },
          true,
          {},
          true,
          Window::answersYes,
          false,
          stranger,
          "Trovik: " + stranger },
        { "the same version",
          serve ({ { trovik, "1.0.0", url, sha } }),
          true,
          {},
          true,
          Window::answersYes,
          false,
          upToDate,
          upToDate },
        { "an older version",
          serve ({ { trovik, "0.9", url, sha } }),
          true,
          {},
          true,
          Window::answersYes,
          false,
          upToDate,
          upToDate },
        // The verifier refuses a product whose version cannot be read, so the manifest never gets as far as the
        // comparison.
        { "an unreadable version",
          serve ({ { trovik, "abc", url, sha } }),
          true,
          {},
          true,
          Window::answersYes,
          false,
          unreadable,
          "Trovik: " + unreadable },
        { "no products", serve ({}), true, {}, true, Window::answersYes, false, upToDate, upToDate },
        { "a 63-character digest, even with automatic installation",
          serve ({ { trovik, "1.1.0", url, sha.dropLastCharacters (1) } }),
          true,
          {},
          true,
          Window::answersYes,
          true,
          noInstaller,
          std::nullopt },
        { "no installer address",
          serve ({ { trovik, "1.1.0", {}, sha } }),
          true,
          {},
          true,
          Window::answersYes,
          true,
          noInstaller,
          std::nullopt },
        { "skipped, in the background, written with a V", serve ({ { trovik, "V1.0.1", url, sha } }), false, "V1.0.1",
          false, Window::none, true, utf8 ("Versão V1.0.1 disponível (aviso já dispensado)."), std::nullopt },
        { "the application's entry after another product's",
          serve ({ { "com.ostrevalda.outro", "2.0.0", url, sha }, { trovik, "1.1.0", url, sha } }),
          false,
          {},
          false,
          Window::none,
          true,
          utf8 ("Versão 1.1.0 disponível."),
          std::nullopt,
          utf8 ("Versão 1.1.0 do Trovik disponível. Abra o Trovik para atualizar.") },
        { "another product stands in; skipped 1.1 is not 1.1.0; no window",
          serve ({ { "com.ostrevalda.outro", "1.1.0", url, sha } }), false, "1.1", false, Window::none, true,
          utf8 ("Versão 1.1.0 disponível."), std::nullopt,
          utf8 ("Versão 1.1.0 do Trovik disponível. Abra o Trovik para atualizar.") },
        { "declined: the version is stored",
          serve ({ { trovik, "1.1.0", url, sha, 0, utf8 ("Correções de estabilidade.") } }),
          false,
          "1.0.9",
          true,
          Window::answersNo,
          true,
          utf8 ("Atualização adiada."),
          utf8 ("Atualização do Trovik adiada (versão 1.1.0)."),
          {},
          utf8 ("A versão 1.1.0 está disponível (você usa a 1.0.0).\n\nCorreções de estabilidade.\n\nBaixar e "
                "instalar agora? O Trovik será encerrado para a instalação."),
          juce::String ("1.1.0") },
        { "a skipped version is asked again when interactive",
          serve ({ { trovik, "1.1.0", url, sha } }),
          false,
          "1.1.0",
          true,
          Window::answersNo,
          true,
          utf8 ("Atualização adiada."),
          utf8 ("Atualização do Trovik adiada (versão 1.1.0)."),
          {},
          askWithout },
    };

    // Each case re-serves the manifest and resets auto-install, the skipped version, statuses and
    // seen before checking.
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        testCase.serve (h);
        h.settings.setAutoInstall (testCase.autoInstall);
        h.settings.setSkippedTrovikVersion (testCase.skipped);
        h.listener.statuses.clear();
        seen = {};
        // The tool record keeps calls from earlier cases, so only calls after this count are
        // compared.
        const auto notificationsBefore = callsOf ("osascript").size();

        check (testCase.interactive, testCase.window);

        EXPECT_EQ (seen.calls, 1);
        EXPECT_EQ (seen.newer, testCase.newer);
        EXPECT_EQ (seen.message, testCase.message);

        ASSERT_FALSE (h.listener.statuses.empty());
        EXPECT_EQ (h.listener.statuses.front().message, checking);
        EXPECT_EQ (lastStatus().message, testCase.status.value_or (checking));
        // A final status is reported at -1; when only the checking status exists, its progress of
        // 0 is what remains.
        EXPECT_EQ (lastStatus().progress, testCase.status.has_value() ? -1.0 : 0.0);

        auto notifications = callsOf ("osascript");
        // Drops earlier cases' notifications, leaving this check's own.
        notifications.erase (notifications.begin(), notifications.begin() + (std::ptrdiff_t) notificationsBefore);

        if (testCase.notification.isEmpty())
            EXPECT_TRUE (notifications.empty());
        else
            EXPECT_EQ (
                notifications,
                std::vector<juce::StringArray> (1,
                                                juce::StringArray ("osascript", "-e",
                                                                   "display notification \"" + testCase.notification
                                                                       + "\" with title \"OSTREVALDA Trovik\"")));

        EXPECT_EQ (seen.questions, testCase.question.isEmpty() ? 0 : 1);

        if (seen.questions > 0)
        {
            EXPECT_EQ (seen.questionTitle, "Nova versão do OSTREVALDA Trovik");
            EXPECT_EQ (seen.questionMessage, testCase.question);
        }

        // When the case sets no new value, the skipped version stays as it was set before the
        // check.
        EXPECT_EQ (h.settings.getSkippedTrovikVersion(), testCase.skippedAfter.value_or (testCase.skipped));
        EXPECT_TRUE (seen.boxes.empty());
        EXPECT_FALSE (opened());
    }
}

TEST_F (SelfUpdateTest, InstallationsThatFailReportTheNewerVersionAndOpenNothing)
{
    // A file that is not a package, served with its real digest, so the download and its check
    // pass and only opening it fails.
    const auto notAPackage = h.home.folder().getChildFile ("pacotes/estranho.pkg");
    notAPackage.create();
    notAPackage.replaceWithText (utf8 ("isto não é um pacote"));
    const auto strange = test::serveInstaller (h.portal, "/pacotes/estranho.pkg", notAPackage);

    const auto notFound = utf8 ("O servidor respondeu HTTP 404 ao baixar o instalador.");
    const auto refused = utf8 ("O macOS recusou abrir o pacote (código 1).");
    const auto badAddress = utf8 ("Endereço do instalador inválido: ftp://127.0.0.1/trovik.pkg");
    const auto downloading = utf8 ("Baixando o Trovik 1.1.0…");

    struct Case
    {
        const char* what;
        ManifestEntry entry;
        bool autoInstall;
        Window window;
        juce::String message;
        juce::String status;
        bool reachesTheInstaller;
    };
    // A 404 download after a yes, a package the system refuses to open, and an ftp address
    // rejected both with and without a window. Only the refused package reaches "open", and its
    // last status stays the download text.
    const Case cases[] = {
        { "download failed, after a yes",
          { trovik, "1.1.0", h.portal.url ("/pacotes/ausente.pkg"), test::fakeSha256() },
          false,
          Window::answersYes,
          notFound,
          "Trovik: " + notFound,
          false },
        { "package refused, automatic",
          { trovik, "1.1.0", strange.url, strange.sha256, strange.size },
          true,
          Window::answersYes,
          refused,
          downloading,
          true },
        { "an address that is not http(s), automatic",
          { trovik, "1.1.0", "ftp://127.0.0.1/trovik.pkg", test::fakeSha256() },
          true,
          Window::answersYes,
          badAddress,
          "Trovik: " + badAddress,
          false },
        { "an address that is not http(s), no window",
          { trovik, "1.1.0", "ftp://127.0.0.1/trovik.pkg", test::fakeSha256() },
          true,
          Window::none,
          badAddress,
          "Trovik: " + badAddress,
          false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        h.serveManifest ("trovik", { testCase.entry });
        h.settings.setAutoInstall (testCase.autoInstall);
        h.listener.statuses.clear();
        seen = {};
        const auto opensBefore = callsOf ("open").size();

        check (true, testCase.window);

        EXPECT_EQ (seen.calls, 1);
        EXPECT_TRUE (seen.newer);
        EXPECT_EQ (seen.message, testCase.message);
        EXPECT_EQ (lastStatus().message, testCase.status);
        // With auto-install on, nothing is asked; otherwise the one question uses the text with no
        // notes.
        EXPECT_EQ (seen.questions, testCase.autoInstall ? 0 : 1);

        if (seen.questions > 0)
        {
            EXPECT_EQ (seen.questionMessage,
                       utf8 ("A versão 1.1.0 está disponível (você usa a 1.0.0).\n\nBaixar e "
                             "instalar agora? O Trovik será encerrado para a instalação."));
        }

        // With a window, each failure is also shown in one message box with a fixed title and the
        // failure text.
        if (testCase.window == Window::none)
            EXPECT_TRUE (seen.boxes.empty());
        else
            EXPECT_EQ (seen.boxes,
                       (std::vector<std::pair<juce::String, juce::String>> {
                           { utf8 ("Atualização do Trovik"), testCase.message } }));

        // Only the refused package adds exactly one open call.
        EXPECT_EQ (callsOf ("open").size() - opensBefore, testCase.reachesTheInstaller ? 1u : 0u);
    }
}

TEST_F (SelfUpdateTest, AnOpenedInstallerAsksTheApplicationToQuitAndReportsNothing)
{
    h.serveManifest ("trovik", { servedRelease ("1.1.0") });
    h.settings.setAutoInstall (true);
    // Auto-install proceeds even though 1.1.0 is marked as skipped.
    h.settings.setSkippedTrovikVersion ("1.1.0"); // automatic installation does not look at it
    test::QuitRecorder application;
    juce::int64 openedAt = 0;
    // Records when the "opened, quitting" status arrives, so the quit request's delay can be
    // measured from it.
    h.listener.onStatus = [&] (const juce::String& message, double)
    {
        if (message == utf8 ("Instalador do Trovik aberto. Encerrando…"))
            openedAt = juce::Time::currentTimeMillis();
    };

    // Not interactive and no window: auto-install downloads and opens without asking.
    check (false, Window::none);

    // The downloaded package is named with the version, inside the download folder under tmp.
    const auto package = downloadFolder().getChildFile ("OSTREVALDA Trovik 1.1.0.pkg");
    EXPECT_EQ (callsOf ("open"),
               std::vector<juce::StringArray> { juce::StringArray ("open", package.getFullPathName()) });
    EXPECT_EQ (lastStatus().message, utf8 ("Instalador do Trovik aberto. Encerrando…"));
    EXPECT_EQ (lastStatus().progress, -1.0);
    EXPECT_EQ (h.log.linesStartingWith ("instalador do Trovik aberto: "),
               juce::StringArray ("instalador do Trovik aberto: " + package.getFullPathName() + "; encerrando"));

    // The byte counts stay out of this status; the fraction alone moves.
    juce::StringArray downloadStatuses;
    for (const auto& s : h.listener.statuses)
        if (s.message.startsWith ("Baixando"))
            downloadStatuses.add (s.message + " " + juce::String (s.progress, 1));
    EXPECT_EQ (downloadStatuses,
               juce::StringArray (utf8 ("Baixando o Trovik 1.1.0… 0.0"), utf8 ("Baixando o Trovik 1.1.0… 1.0")));

    // The quit request comes later, not inside the check, so the test pumps messages for up to 5
    // seconds to see it.
    EXPECT_EQ (application.requestedAtMs, 0) << "not at once";
    ASSERT_TRUE (test::pumpUntil ([&] { return application.requestedAtMs != 0; }, 5000));
    ASSERT_GT (openedAt, 0);
    // JUCE's timers may fire up to 100 ms early: their thread counts its last sleep against a timer just added.
    EXPECT_GE (application.requestedAtMs - openedAt, 1350) << "the installer needs the time to start";
    // The upper bound keeps the delay from growing without notice.
    EXPECT_LE (application.requestedAtMs - openedAt, 2500);
    // An opened installer ends the check without calling the outcome or asking anything.
    EXPECT_EQ (seen.calls, 0);
    EXPECT_EQ (seen.questions, 0);
    EXPECT_TRUE (callsOf ("osascript").empty());
    // The downloaded package stays on disk after it is opened.
    EXPECT_TRUE (package.existsAsFile());
}

TEST_F (SelfUpdateTest, AnAnswerAfterTheControllerIsGoneDoesNothing)
{
    h.serveManifest ("trovik", { servedRelease ("1.1.0") });

    for (const bool yes : { true, false })
    {
        SCOPED_TRACE (yes ? "yes" : "no");
        std::function<void (bool)> lateAnswer;
        // Keeps the answer callback instead of answering, so it can be called after the controller
        // is gone.
        c().askYesNo = [&] (const juce::String&, const juce::String&, std::function<void (bool)> answer)
        { lateAnswer = std::move (answer); };
        c().checkSelfUpdate (true, [this] (bool, juce::String) { ++seen.calls; });
        ASSERT_TRUE (test::pumpUntil ([&] { return lateAnswer != nullptr; }));

        // Destroyed before answering: neither a yes nor a no may download, report an outcome or
        // store a skipped version.
        h.destroyController();
        lateAnswer (yes);
        test::drainMessages();

        EXPECT_EQ (seen.calls, 0);
        EXPECT_EQ (h.requestCount ("/pacotes/trovik.pkg"), 0);
        // A late "no" does not store the skipped version; it stays empty.
        EXPECT_EQ (h.settings.getSkippedTrovikVersion(), "");
    }
}

} // namespace
} // namespace trovik
