/*
 * Tests the update flow of the controller: the installer file name helper, the progress throttle,
 * and whole update runs driven through a controller harness that serves a manifest and installers
 * from a local portal. Each UpdateRunTest points TMPDIR and the process list variable at files in
 * the harness home, so the download folder and the running-host check are under the test's
 * control. A run starts with doUpdate or updateAll, and the message loop is pumped until its
 * completion callback fires. Tests that await an installer call watcherTick through the test
 * access class so the install watcher sees the installed bundle. Assertions cover the completion
 * message, status reports, portal request counts, recorded tool calls (ps, open, killall) and row
 * state.
 */
#include <gtest/gtest.h>

#include "controller/InstallerFileName.h"
#include "controller/ProgressThrottle.h"
#include "support/ControllerHarness.h"
#include "support/ControllerTestAccess.h"
#include "support/InstallerPackages.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/Text.h"
#include "support/ToolCallRecord.h"

#include <chrono>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace trovik
{
namespace
{
using Access = TrovikControllerTestAccess;
using State = TrovikController::UpdateState;
using test::utf8;

// Bundle identifiers of the two products, used both as manifest entry ids and as row ids.
constexpr const char* cathedra = "com.ostrevalda.nubrellecathedra";
constexpr const char* platina = "com.ostrevalda.nubrelleplatina";

// The extension comes from the last dot of the URL path's final segment. Query and fragment are
// ignored, so a later ".exe" there does not count. A path with no file name, or an empty URL,
// falls back to ".pkg". A final segment with no dot is appended whole with no separator, so
// "download" gives "2.0.0download". A dot in an earlier segment ("v1.2") is not used.
// "pacote.tar.gz" keeps only ".gz", and ".." yields ".".
TEST (InstallerFileName, TakesTheExtensionFromTheLastDotOfTheAddresssFileName)
{
    const juce::String stem = "Nubrelle Cathedra 2.0.0";

    struct Case
    {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        { "https://cdn.example/dl/Produto.pkg?token=a/b.exe#parte/c.exe", "Nubrelle Cathedra 2.0.0.pkg" },
        { "https://cdn.example/dl/Produto.pkg#/outro.exe", "Nubrelle Cathedra 2.0.0.pkg" },
        { "https://cdn.example/dl/", "Nubrelle Cathedra 2.0.0.pkg" },
        { "", "Nubrelle Cathedra 2.0.0.pkg" },
        { "https://cdn.example/dl/download", "Nubrelle Cathedra 2.0.0download" },
        { "https://cdn.example/v1.2/download", "Nubrelle Cathedra 2.0.0download" },
        { "https://cdn.example/pacote.tar.gz", "Nubrelle Cathedra 2.0.0.gz" },
        { "https://cdn.example/..", "Nubrelle Cathedra 2.0.0." },
        { "pacote.dmg", "Nubrelle Cathedra 2.0.0.dmg" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (installerFileName (c.url, stem), c.expected) << c.url;
}

// Each '/' and '\' in the stem becomes '-', so the stem stays a single file name: "Filtro A/B
// 2.0.0/../../x" turns into "Filtro A-B 2.0.0-..-..-x" followed by the extension.
TEST (InstallerFileName, KeepsSlashesInNamesAndVersionsOutOfThePath)
{
    EXPECT_EQ (installerFileName ("https://cdn.example/p.pkg", "Filtro A/B 2.0.0/../../x"),
               "Filtro A-B 2.0.0-..-..-x.pkg");
    EXPECT_EQ (installerFileName ("https://cdn.example/p.pkg", "Eco\\Duplo 1.0.0"), "Eco-Duplo 1.0.0.pkg");
}

// A report is forwarded only when at least 150 ms have passed since the last forwarded one. For
// example, 5000 passes, 5149 is only 149 ms later and is dropped, 5150 passes, 5299 is again 149
// ms after it, and 5300 passes. In the burst, 5000 and 5001 fall inside the window, and 5151 is
// 151 ms after the first report.
TEST (ProgressThrottle, ForwardsTheFirstReportAndThenAtMostOnePer150Ms)
{
    struct Case
    {
        const char* what;
        std::vector<juce::int64> times;
        std::vector<bool> forwarded;
    };
    const Case cases[] = {
        { "every 100 ms: the 1st, 3rd, 5th",
          { 5000, 5100, 5200, 5300, 5400, 5500 },
          { true, false, true, false, true, false } },
        { "149 ms is too soon, 150 ms is not", { 5000, 5149, 5150, 5299, 5300 }, { true, false, true, false, true } },
        { "a burst of blocks", { 5000, 5000, 5001, 5151 }, { true, false, false, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The clock lambda reads c.times at the loop index by reference, so each admit() call sees
        // the time of its own report.
        size_t next = 0;
        ProgressThrottle throttle ([&] { return c.times[next]; });

        for (next = 0; next < c.times.size(); ++next)
            EXPECT_EQ (throttle.admit(), c.forwarded[next]) << "report at " << c.times[next];
    }
}

/** What an operation reported through its completion callback. */
struct Outcome
{
    // How often the completion fired; every run is expected to report exactly once.
    int calls = 0;
    bool ok = false;
    juce::String message;

    // The lambda captures this, so the Outcome must outlive the run it is handed to; each call
    // overwrites ok and message with the latest report.
    TrovikController::Completion callback()
    {
        return [this] (bool flag, juce::String text)
        {
            ++calls;
            ok = flag;
            message = text;
        };
    }
};

/** A question put through the yes/no slot, answered at once. */
struct Question
{
    // Incremented by the askYesNo slot each time the controller asks, so a test can assert that no
    // question was put.
    int asked = 0;
    juce::String title, message;
};

/** The products offered in these tests and the bundles that stand for them. */
struct Product
{
    const char* id;
    const char* name;
    const char* bundle;
};
// Every product a test offers must appear here, since productOf maps manifest ids to the bundle
// installed at 1.0.0.
const Product products[] = {
    { cathedra, "Nubrelle Cathedra", "Cathedra.vst3" },
    { platina, "Nubrelle Platina", "Platina.vst3" },
};

// Unknown ids fall back to the first product rather than failing.
const Product& productOf (const juce::String& id)
{
    for (const auto& p : products)
        if (id == p.id)
            return p;

    return products[0];
}

class UpdateRunTest : public ::testing::Test
{
protected:
    // An empty process list means the running-host check finds no host until a test writes names
    // into the file.
    UpdateRunTest() { processes.replaceWithText ({}); }

    TrovikController& c() { return h.controller(); }

    /** Serves the manifest with these entries, installs each product at 1.0.0 and refreshes, so that the rows offer
        the updates. */
    void offer (const std::vector<test::ManifestEntry>& entries)
    {
        // Installing every product at 1.0.0 before refreshing is what makes each row show an
        // available update for the served version.
        h.serveManifest ("nubrelle", entries);

        for (const auto& entry : entries)
            h.installBundle (productOf (entry.id).bundle, entry.id, "1.0.0");

        h.refreshAndWait();
    }

    /** An installer in the stand-in installer's format that raises the product to the version, served at the path. */
    test::ManifestEntry packaged (const char* id, const char* version, const std::string& path)
    {
        // The path starts with '/', so substring (1) turns it into a path relative to the harness
        // home. The package is written there, then served at the same URL path.
        const auto package = h.home.folder().getChildFile (juce::String (path).substring (1));
        EXPECT_TRUE (test::writeBundlePackage (package, { { productOf (id).bundle, id, version } }));
        const auto served = test::serveInstaller (h.portal, path, package);
        // The served URL, hash and size become the manifest entry, so the controller's checks of
        // size and hash match the package actually served.
        return { id, version, served.url, served.sha256, served.size };
    }

    // Searches the current rows on each call. Look the row up again after a refresh rather than
    // keeping the pointer, because the rows are rebuilt.
    const TrovikController::ProductRow* rowOf (const juce::String& id)
    {
        for (const auto& r : c().rows)
            if (r.id == id)
                return &r;

        return nullptr;
    }

    std::vector<juce::StringArray> callsOf (const juce::String& tool) const { return tools.callsOf (tool); }

    // The folder under TMPDIR that the tests expect installers to be downloaded into and opened
    // from.
    juce::File downloadFolder() const { return tmp.getChildFile ("OSTREVALDA Trovik"); }

    // Progress is compared exactly: -1.0 is used for statuses without progress, and download
    // statuses carry 0.0 to 1.0.
    bool hasStatus (const juce::String& text, double progress) const
    {
        for (const auto& s : h.listener.statuses)
            if (s.message == text && s.progress == progress)
                return true;

        return false;
    }

    /** Pumps until the condition holds, with a look of the install watcher whenever an installer is awaited: the
        stand-in installer has installed the package by the time it was opened. */
    bool pumpWatchingUntil (const std::function<bool()>& condition)
    {
        // watcherTick is called only while an install is pending, so a run awaiting its installer
        // completes without waiting for the watcher's own timer.
        return test::pumpUntil (
            [&]
            {
                if (! Access::pendingInstalls (c()).empty())
                    Access::watcherTick (c());

                return condition();
            });
    }

    test::ControllerHarness h;
    test::ToolCallRecord tools; // before the temporary folder moves: its record must be somewhere that exists
    // Members are built in declaration order, so these paths are derived from h's home after h
    // exists, and the environment entries below can read them.
    juce::File tmp = h.home.folder().getChildFile ("tmp");
    juce::File processes = h.home.folder().getChildFile ("processos.txt");
    test::ScopedEnvironment tmpDir { "TMPDIR", tmp.getFullPathName() };
    // The host check reads running processes from this file.
    // ARealRunningHostIsFoundThroughTheProcessList removes the variable to reach the real process
    // list.
    test::ScopedEnvironment runningProcesses { "TROVIK_TOOLS_PROCESSES", processes.getFullPathName() };
    // Shared completion record for tests that start a single run.
    Outcome outcome;
};

TEST_F (UpdateRunTest, OnlyAvailableUpdatesWithAUsableInstallerAreAccepted)
{
    // Rows are built by hand, so only the fields the acceptance check reads are set.
    const auto rowWith = [] (const char* id, int state, const juce::String& url, const juce::String& sha256)
    {
        TrovikController::ProductRow row;
        row.id = id;
        row.name = id;
        row.updateState = state;
        row.installerUrl = url;
        row.installerSha256 = sha256;
        return row;
    };
    // No request is expected to this address, since every row below must be refused before any
    // download.
    const juce::String url = "http://127.0.0.1:9/x.pkg";
    // Each row fails one condition: an up-to-date state, a hash one character short or one
    // character long, no installer URL, or no version info.
    c().rows = {
        rowWith ("atual", State::upToDate, url, test::fakeSha256()),
        rowWith ("curto", State::updateAvailable, url, test::fakeSha256().dropLastCharacters (1)),
        rowWith ("longo", State::updateAvailable, url, test::fakeSha256() + "a"),
        rowWith ("sem-endereco", State::updateAvailable, {}, test::fakeSha256()),
        rowWith ("sem-versao", State::noVersionInfo, url, test::fakeSha256()),
    };

    // An empty list, an unknown id, each unusable row alone, and a list made only of unusable rows
    // must all be refused with the same message.
    const std::vector<std::vector<juce::String>> refused = {
        {}, { "desconhecido" }, { "atual" }, { "curto" }, { "longo" }, { "sem-endereco" }, { "sem-versao", "curto" },
    };

    for (const auto& ids : refused)
    {
        SCOPED_TRACE (juce::StringArray (ids.data(), (int) ids.size()).joinIntoString (","));
        Outcome refusal;
        c().doUpdate (ids, false, refusal.callback());

        // The refusal is reported synchronously, before doUpdate returns.
        EXPECT_EQ (refusal.calls, 1) << "called before doUpdate returns";
        EXPECT_FALSE (refusal.ok);
        EXPECT_EQ (refusal.message, utf8 ("Nenhuma atualização disponível para instalar."));
    }

    Outcome all;
    c().updateAll (true, all.callback());
    EXPECT_EQ (all.calls, 1);
    EXPECT_EQ (all.message, utf8 ("Nenhuma atualização disponível para instalar."));

    // A run with nothing to do and no callback must simply return.
    c().doUpdate ({}, false, {}); // an empty callback is skipped

    // Nothing started: no job is counted, the process list is never queried, and no status is
    // shown.
    EXPECT_EQ (c().activeJobs.load(), 0);
    EXPECT_TRUE (callsOf ("ps").empty()) << "no host check for a run that has nothing to do";
    EXPECT_TRUE (h.listener.statuses.empty());
}

TEST_F (UpdateRunTest, ARunningHostPostponesAnAutomaticRunAndIsAskedAboutInAnInteractiveOne)
{
    // Two hosts are listed, one of them under two paths. The expected messages name each host
    // once, in the order first seen, and ignore the other entries.
    processes.replaceWithText ("/sbin/init\n/Applications/REAPER.app/Contents/MacOS/REAPER\nBitwig Studio\n"
                               "/usr/bin/REAPER\n");
    // The installer address answers 404, so any run that gets past the host check shows up as one
    // download request and ends with the download failure.
    offer ({ { cathedra, "2.0.0", h.portal.url ("/pacotes/ausente.pkg"), test::fakeSha256() } });

    const auto failedDownload = utf8 ("Nubrelle Cathedra: O servidor respondeu HTTP 404 ao baixar o instalador.");

    enum class Window
    {
        none,
        answersYes,
        answersNo
    };
    struct Case
    {
        const char* what;
        bool automatic;
        Window window;
        bool asks;
        bool downloads;
        juce::String message;
    };
    const Case cases[] = {
        { "automatic: postponed, even with a window", true, Window::answersYes, false, false,
          utf8 ("Há uma DAW aberta (REAPER, Bitwig Studio). A atualização automática fica para a próxima abertura "
                "sem DAW.") },
        { "interactive, no window: goes on unasked", false, Window::none, false, true, failedDownload },
        { "interactive, answered yes", false, Window::answersYes, true, true, failedDownload },
        { "interactive, answered no", false, Window::answersNo, true, false, utf8 ("Atualização cancelada.") },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        Question question;
        // Cleared on each case so that a previous case's window does not answer this one.
        c().askYesNo = nullptr;

        if (testCase.window != Window::none)
            c().askYesNo = [&question, yes = testCase.window == Window::answersYes] (const juce::String& title,
                                                                                     const juce::String& message,
                                                                                     std::function<void (bool)> answer)
            {
                ++question.asked;
                question.title = title;
                question.message = message;
                answer (yes);
            };

        // The fixture persists across cases, so request counts are compared as deltas.
        const auto downloadsBefore = h.requestCount ("/pacotes/ausente.pkg");
        const auto refreshesBefore = h.requestCount ("/versoes/nubrelle.json");
        h.listener.statuses.clear();
        Outcome run;

        c().updateAll (testCase.automatic, run.callback());
        // Waits for the job count to reach zero as well as for the callback, then drains queued
        // messages so every status of this case has arrived.
        ASSERT_TRUE (test::pumpUntil ([&] { return run.calls > 0 && c().activeJobs.load() == 0; }));
        test::drainMessages();

        EXPECT_EQ (run.calls, 1);
        EXPECT_FALSE (run.ok);
        EXPECT_EQ (run.message, testCase.message);
        EXPECT_EQ (question.asked, testCase.asks ? 1 : 0);

        if (testCase.asks)
        {
            EXPECT_EQ (question.title, utf8 ("DAW em execução"));
            EXPECT_EQ (question.message,
                       utf8 ("Feche REAPER, Bitwig Studio antes de atualizar: o instalador "
                             "substitui arquivos que a DAW está usando.\n\nContinuar mesmo assim?"));
        }

        EXPECT_EQ (h.requestCount ("/pacotes/ausente.pkg") - downloadsBefore, testCase.downloads ? 1 : 0);
        // The run ends with a refresh only when it gets past the host check; a postponed or
        // cancelled run does not refetch the manifest.
        EXPECT_EQ (h.requestCount ("/versoes/nubrelle.json") - refreshesBefore, testCase.downloads ? 1 : 0)
            << "only a run that reached its products ends with a refresh";

        // A postponed automatic run shows a single status without progress and leaves the row not
        // busy.
        if (testCase.automatic)
        {
            ASSERT_EQ (h.listener.statuses.size(), 1u);
            EXPECT_EQ (h.listener.statuses[0].message, utf8 ("Atualização adiada: REAPER, Bitwig Studio em execução."));
            EXPECT_EQ (h.listener.statuses[0].progress, -1.0);
            EXPECT_FALSE (rowOf (cathedra)->busy);
        }
    }
}

TEST_F (UpdateRunTest, AFailedDownloadAndARefusedPackageEachMoveOnToTheNextProduct)
{
    // A text file served as the installer passes download but is refused when opened, so the open
    // tool fails with code 1.
    const auto notAPackage = h.home.folder().getChildFile ("pacotes/platina.pkg");
    notAPackage.create();
    notAPackage.replaceWithText (utf8 ("isto não é um pacote"));
    const auto served = test::serveInstaller (h.portal, "/pacotes/platina.pkg", notAPackage);
    offer ({ { cathedra, "2.0.0", h.portal.url ("/pacotes/ausente.pkg"), test::fakeSha256() },
             { platina, "3.0.0", served.url, served.sha256, served.size } });

    // The rows are looked at while the last product downloads, before the run's final refresh rebuilds them.
    std::optional<bool> failedStillBusy;
    // Runs on each status, so the Cathedra row is checked at the moment Platina's download begins.
    h.listener.onStatus = [&] (const juce::String& message, double)
    {
        if (message == utf8 ("Baixando Nubrelle Platina 3.0.0…"))
            failedStillBusy = rowOf (cathedra)->busy;
    };

    // The same product twice is handled twice.
    c().doUpdate ({ cathedra, cathedra, platina }, false, outcome.callback());
    ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls > 0; }));
    EXPECT_EQ (failedStillBusy, std::optional<bool> (false)) << "a failed download leaves its row busy";

    const auto notFound = utf8 ("O servidor respondeu HTTP 404 ao baixar o instalador.");
    const auto refused = utf8 ("O macOS recusou abrir o pacote (código 1).");
    EXPECT_FALSE (outcome.ok);
    // Each product's failure is prefixed by its name and joined with newlines, in the order the
    // products were given, including the repeated id.
    EXPECT_EQ (outcome.message,
               "Nubrelle Cathedra: " + notFound + "\nNubrelle Cathedra: " + notFound
                   + "\nNubrelle Platina: " + refused);
    EXPECT_EQ (h.requestCount ("/pacotes/ausente.pkg"), 2);

    EXPECT_TRUE (hasStatus ("Nubrelle Cathedra: " + notFound, -1.0));
    EXPECT_TRUE (hasStatus (utf8 ("Baixando Nubrelle Platina 3.0.0…"), 0.0));

    // The expected name follows installerFileName with the stem "name version" and the extension
    // of the served path.
    const auto package = downloadFolder().getChildFile ("Nubrelle Platina 3.0.0.pkg");
    EXPECT_EQ (h.log.linesStartingWith ("download "),
               juce::StringArray ("download Nubrelle Cathedra 2.0.0: " + notFound,
                                  "download Nubrelle Cathedra 2.0.0: " + notFound,
                                  "download Nubrelle Platina 3.0.0: ok " + package.getFullPathName()));
    ASSERT_EQ (callsOf ("open").size(), 1u);
    EXPECT_EQ (callsOf ("open")[0], juce::StringArray ("open", package.getFullPathName()));

    // A refused package leaves nothing to wait for.
    EXPECT_TRUE (h.log.linesStartingWith ("instalador aberto").isEmpty());
    // With the package refused, nothing is pending, the watcher is not running (interval 0), and
    // Platina's row still offers its update and is not busy.
    EXPECT_TRUE (Access::pendingInstalls (c()).empty());
    EXPECT_EQ (Access::watcherInterval (c()), 0);
    EXPECT_EQ (rowOf (platina)->updateState, State::updateAvailable);
    EXPECT_FALSE (rowOf (platina)->busy);
    EXPECT_EQ (h.listener.statuses.back().message, c().summary) << "the run ends with a refresh";
}

TEST_F (UpdateRunTest, ASlowDownloadShowsItsProgressAtMostOncePer150Ms)
{
    // Every 64 KB block arrives on its own, 20 ms after the one before: each is one report of the downloader.
    constexpr int blocks = 24;
    // 24 blocks of 65536 bytes make 1,572,864 bytes arriving about 20 ms apart, roughly 480 ms in
    // all.
    constexpr juce::int64 size = blocks * 65536;
    h.portal.on ("GET", "/pacotes/lento.pkg",
                 test::Reply::generated (size).arrivingSlowly (65536, std::chrono::milliseconds (20)));
    offer ({ { cathedra, "2.0.0", h.portal.url ("/pacotes/lento.pkg"), test::fakeSha256(), size } });

    const auto downloading = utf8 ("Baixando Nubrelle Cathedra 2.0.0");
    juce::int64 startedAt = 0, endedAt = 0;
    int shown = 0;
    h.listener.onStatus = [&] (const juce::String& message, double)
    {
        // Three kinds of status are told apart: the start (name followed by "…"), progress (name
        // followed by " · "), and the closing status, which begins with the product name and a
        // colon.
        if (message == downloading + utf8 ("…"))
            startedAt = juce::Time::currentTimeMillis();
        else if (message.startsWith (downloading + utf8 (" · ")))
            ++shown;
        else if (message.startsWith ("Nubrelle Cathedra: "))
            endedAt = juce::Time::currentTimeMillis();
    };

    c().updateAll (false, outcome.callback());
    ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls > 0; }));

    // The status set before the download was queued and the one after it had ended enclose the whole transfer.
    ASSERT_GT (startedAt, 0);
    ASSERT_GE (endedAt, startedAt);
    EXPECT_GE (shown, 2);
    // At most one progress status per 150 ms, plus the first one: a 480 ms transfer allows 480 /
    // 150 + 1 = 4. At least two show that progress is still passed on.
    EXPECT_LE (shown, (endedAt - startedAt) / 150 + 1) << "in " << (endedAt - startedAt) << " ms";
}

TEST_F (UpdateRunTest, ASecondInstallerOpenedWhileOneIsAwaitedRestartsTheWatcherAndEachRunHearsOfItsOwn)
{
    offer (
        { packaged (cathedra, "2.0.0", "/pacotes/cathedra.pkg"), packaged (platina, "3.0.0", "/pacotes/platina.pkg") });
    auto& pending = Access::pendingInstalls (c());
    Outcome first, second;

    c().doUpdate ({ cathedra }, false, first.callback());
    // The first run has opened its installer and is now waiting in the pending list.
    ASSERT_TRUE (test::pumpUntil ([&] { return pending.size() == 1; }));

    // The watcher runs with its next look far off when another run opens its installer.
    Access::startWatcher (c(), 60000);
    c().doUpdate ({ platina }, false, second.callback());
    ASSERT_TRUE (test::pumpUntil ([&] { return pending.size() == 2; }));
    EXPECT_EQ (Access::watcherInterval (c()), 3000) << "the next look comes a full interval after the latest opening";

    // One look finds both bundles installed: it empties the pending list and stops the watcher,
    // and each run then receives only its own product's result.
    Access::watcherTick (c());
    EXPECT_TRUE (pending.empty());
    EXPECT_EQ (Access::watcherInterval (c()), 0);

    ASSERT_TRUE (test::pumpUntil ([&] { return first.calls > 0 && second.calls > 0; }));
    EXPECT_EQ (first.message, utf8 ("Nubrelle Cathedra: versão 2.0.0 instalada"));
    EXPECT_EQ (second.message, utf8 ("Nubrelle Platina: versão 3.0.0 instalada"));
    // Both installs are seen in one look, so the Audio Unit registrar is killed once.
    EXPECT_EQ (callsOf ("killall").size(), 1u) << "one Audio Unit rescan for both";
}

TEST_F (UpdateRunTest, AShareableDownloadFolderGetsNothingDownloadedOrOpened)
{
    offer ({ packaged (cathedra, "2.0.0", "/pacotes/cathedra.pkg") });
    // A download folder with mode 0777 can be written by other users, so the run must refuse
    // before fetching anything.
    ASSERT_TRUE (downloadFolder().createDirectory());
    ::chmod (downloadFolder().getFullPathName().toRawUTF8(), 0777);

    c().updateAll (false, outcome.callback());
    ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls > 0; }));

    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message,
               utf8 ("Nubrelle Cathedra: A pasta ") + downloadFolder().getFullPathName()
                   + utf8 (" pode ser alterada por outros usuários; por segurança, o instalador não "
                           "foi baixado."));
    EXPECT_EQ (h.requestCount ("/pacotes/cathedra.pkg"), 0);
    EXPECT_TRUE (callsOf ("open").empty());
}

TEST_F (UpdateRunTest, TwoProductsAreDownloadedInstalledAndSeenOneAfterTheOther)
{
    // The second installer comes without a length and the manifest announces no size: its progress has no total.
    auto second = packaged (platina, "3.1.0", "/pacotes/platina.pkg");
    h.portal.on ("GET", "/pacotes/platina.pkg",
                 test::Reply::file (h.home.folder().getChildFile ("pacotes/platina.pkg"))
                     .withFraming (test::Reply::Framing::closeDelimited));
    second.size = 0;
    offer ({ packaged (cathedra, "2.0.0", "/pacotes/cathedra.pkg"), second });

    bool rowsRefreshedBeforeDone = false;
    juce::String statusAtDone;
    // The completion callback records the rows and the last status at the moment it runs, to show
    // that the final refresh happens before the run reports.
    c().updateAll (false,
                   [&] (bool ok, juce::String message)
                   {
                       outcome.callback() (ok, message);
                       rowsRefreshedBeforeDone = rowOf (cathedra)->updateState == State::upToDate
                           && rowOf (platina)->updateState == State::upToDate;
                       statusAtDone = h.listener.statuses.back().message;
                   });

    auto& pending = Access::pendingInstalls (c());
    const auto firstPackage = downloadFolder().getChildFile ("Nubrelle Cathedra 2.0.0.pkg");
    const auto secondPackage = downloadFolder().getChildFile ("Nubrelle Platina 3.1.0.pkg");

    // First product: downloaded, handed to the installer (which here installs at once), awaited.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! pending.empty(); }));
    ASSERT_EQ (pending.size(), 1u);
    EXPECT_EQ (pending[0].productId, cathedra);
    // The pending record holds the target version parsed from the manifest, and it must be valid
    // for the watcher to compare against.
    EXPECT_EQ (pending[0].target.compare (Version::parse ("2.0.0")), 0);
    EXPECT_TRUE (pending[0].target.valid);
    // Opening an installer starts the watcher at a 3000 ms interval.
    EXPECT_EQ (Access::watcherInterval (c()), 3000);
    EXPECT_EQ (rowOf (cathedra)->updateState, State::installing);
    EXPECT_EQ (rowOf (cathedra)->updateText, utf8 ("Instalando a versão 2.0.0… conclua no Instalador do macOS"));
    EXPECT_TRUE (rowOf (cathedra)->busy);
    EXPECT_FALSE (rowOf (platina)->busy);
    EXPECT_EQ (h.listener.statuses.back().message,
               utf8 ("Instalador de Nubrelle Cathedra aberto. Conclua a instalação no Instalador do macOS."));
    // Known size: progress shows received and total bytes and reaches 1.0.
    EXPECT_TRUE (hasStatus (utf8 ("Baixando Nubrelle Cathedra 2.0.0 · 10.0 KB de 10.0 KB"), 1.0));
    EXPECT_EQ (callsOf ("open"), std::vector<juce::StringArray> ({ { "open", firstPackage.getFullPathName() } }));

    // This look finds Cathedra installed, frees its row, rescans Audio Units once, and lets the
    // run move on to Platina.
    Access::watcherTick (c());
    EXPECT_FALSE (rowOf (cathedra)->busy) << "its outcome has arrived";
    EXPECT_EQ (callsOf ("killall").size(), 1u);

    // Second product, started by the first one's outcome.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! pending.empty(); }));
    EXPECT_EQ (pending[0].productId, platina);
    // With no size known, the progress status shows only the bytes received and keeps progress at
    // 0.0.
    EXPECT_TRUE (hasStatus (utf8 ("Baixando Nubrelle Platina 3.1.0 · 10.0 KB"), 0.0));
    // The run reports only after its last product's outcome, not after each one.
    EXPECT_EQ (outcome.calls, 0);

    Access::watcherTick (c());
    EXPECT_TRUE (pending.empty());
    EXPECT_EQ (Access::watcherInterval (c()), 0) << "the last record stops the watcher";

    ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls > 0; }));
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.message,
               utf8 ("Nubrelle Cathedra: versão 2.0.0 instalada\nNubrelle Platina: versão 3.1.0 instalada"));
    EXPECT_TRUE (rowsRefreshedBeforeDone);
    EXPECT_EQ (statusAtDone, c().summary);
    // One registrar kill per watcher look that saw an install, with these exact arguments.
    EXPECT_EQ (callsOf ("killall"), std::vector<juce::StringArray> (2, { "killall", "-9", "AudioComponentRegistrar" }));
    EXPECT_EQ (h.log.linesStartingWith ("instalador aberto: "),
               juce::StringArray ("instalador aberto: " + firstPackage.getFullPathName(),
                                  "instalador aberto: " + secondPackage.getFullPathName()));
    EXPECT_TRUE (firstPackage.existsAsFile()) << "an opened installer stays in the download folder";
}

TEST_F (UpdateRunTest, ARealRunningHostIsFoundThroughTheProcessList)
{
    offer ({ { cathedra, "2.0.0", h.portal.url ("/pacotes/ausente.pkg"), test::fakeSha256() } });

    // /bin/sleep is copied to a file named after a host the check recognizes, so the real process
    // list contains that name for 60 seconds.
    const auto host = h.home.folder().getChildFile ("Aplicativos/REAPER");
    ASSERT_TRUE (host.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File ("/bin/sleep").copyFileTo (host));
    ASSERT_TRUE (host.setExecutePermission (true));

    juce::ChildProcess running;
    ASSERT_TRUE (running.start (juce::StringArray { host.getFullPathName(), "60" }, 0));

    {
        // Removing the variable for this block only makes the host check read the real process
        // list.
        test::ScopedEnvironment realProcesses ("TROVIK_TOOLS_PROCESSES", std::nullopt);
        c().updateAll (true, outcome.callback());
        test::pumpUntil ([&] { return outcome.calls > 0; });
    }

    // The copied process is stopped before the assertions, so a failed assertion does not leave it
    // running.
    running.kill();
    running.waitForProcessToFinish (5000);

    ASSERT_EQ (outcome.calls, 1);
    EXPECT_FALSE (outcome.ok);
    EXPECT_TRUE (outcome.message.startsWith (utf8 ("Há uma DAW aberta ("))) << outcome.message;
    EXPECT_TRUE (outcome.message.contains ("REAPER")) << outcome.message;
    // The automatic run is postponed before any download.
    EXPECT_EQ (h.requestCount ("/pacotes/ausente.pkg"), 0);
}

TEST_F (UpdateRunTest, ProductsWhoseRowsAreGoneAtTheirTurnAreSkipped)
{
    offer ({ { cathedra, "2.0.0", h.portal.url ("/pacotes/ausente.pkg"), test::fakeSha256() } });

    c().doUpdate ({ cathedra, cathedra }, false, outcome.callback());
    // doUpdate returns before the run reaches its first product, so clearing the rows here means
    // that, at each turn, the row is already gone.
    c().rows.clear(); // as a refresh that no longer lists the product would leave them

    ASSERT_TRUE (test::pumpUntil ([&] { return outcome.calls > 0; }));
    // Skipped products count neither as failures nor as results, so the run succeeds with an empty
    // message.
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.message, "");
    EXPECT_EQ (h.requestCount ("/pacotes/ausente.pkg"), 0);
    EXPECT_FALSE (c().rows.empty()) << "the run still ends with its refresh";
}

TEST_F (UpdateRunTest, OnceTheControllerIsGoneARunNeitherGoesOnNorReports)
{
    offer ({ packaged (cathedra, "2.0.0", "/pacotes/cathedra.pkg") });

    // A question still open when the controller goes, answered afterwards.
    processes.replaceWithText ("REAPER\n");
    std::function<void (bool)> lateAnswer;
    // The answer callback is kept instead of being called, so the question stays open until the
    // controller has been destroyed.
    c().askYesNo = [&] (const juce::String&, const juce::String&, std::function<void (bool)> answer)
    { lateAnswer = std::move (answer); };
    c().updateAll (false, outcome.callback());
    ASSERT_TRUE (test::pumpUntil ([&] { return lateAnswer != nullptr; }));

    h.destroyController();
    // Answering yes after destruction must not lead to a download.
    lateAnswer (true);
    test::drainMessages();
    EXPECT_EQ (h.requestCount ("/pacotes/cathedra.pkg"), 0);

    // An installer still awaited when the controller goes.
    processes.replaceWithText ({});
    h.refreshAndWait();
    c().updateAll (false, outcome.callback());
    ASSERT_TRUE (test::pumpUntil ([&] { return ! Access::pendingInstalls (c()).empty(); }));

    // Destroying the controller while an install is awaited must not report to the run's callback.
    h.destroyController();
    test::drainMessages();
    EXPECT_EQ (outcome.calls, 0);
}

// Appended after the product name when another run already holds that product.
const juce::String takenByAnother = utf8 (": já está sendo instalado por outra atualização");

TEST_F (UpdateRunTest, TwoRunsStartedTogetherFetchAndOpenEachInstallerOnce)
{
    offer (
        { packaged (cathedra, "2.0.0", "/pacotes/cathedra.pkg"), packaged (platina, "3.0.0", "/pacotes/platina.pkg") });
    Outcome first, second;

    // "Atualizar tudo" clicked twice: the first run takes Cathedra before the second reaches it, and the second takes
    // Platina before the first reaches it.
    c().updateAll (false, first.callback());
    // Both runs start before either reaches a product, so each claims the first product it
    // reaches, and the other run later finds it taken.
    c().updateAll (false, second.callback());
    // Each run's completion depends on the watcher seeing its installs, so the looks are driven
    // during the pump.
    ASSERT_TRUE (pumpWatchingUntil ([&] { return first.calls > 0 && second.calls > 0; }));
    test::drainMessages();

    EXPECT_EQ (h.requestCount ("/pacotes/cathedra.pkg"), 1);
    EXPECT_EQ (h.requestCount ("/pacotes/platina.pkg"), 1);
    EXPECT_EQ (callsOf ("open"),
               std::vector<juce::StringArray> (
                   { { "open", downloadFolder().getChildFile ("Nubrelle Cathedra 2.0.0.pkg").getFullPathName() },
                     { "open", downloadFolder().getChildFile ("Nubrelle Platina 3.0.0.pkg").getFullPathName() } }));

    EXPECT_EQ (first.calls, 1);
    // A product left to another run is listed in the message but does not make the run fail.
    EXPECT_TRUE (first.ok) << "leaving a product to another run is no failure";
    EXPECT_EQ (first.message, utf8 ("Nubrelle Cathedra: versão 2.0.0 instalada\nNubrelle Platina") + takenByAnother);
    EXPECT_EQ (second.calls, 1);
    EXPECT_TRUE (second.ok);
    EXPECT_EQ (second.message,
               "Nubrelle Cathedra" + takenByAnother + utf8 ("\nNubrelle Platina: versão 3.0.0 instalada"));
}

TEST_F (UpdateRunTest, UpdatingAllWhileOneRowsUpdateDownloadsLeavesThatProductToIt)
{
    const auto slow = packaged (cathedra, "2.0.0", "/pacotes/cathedra.pkg");
    // The route is replaced so the 10 KB package arrives in 1024-byte blocks every 100 ms.
    h.portal.on ("GET", "/pacotes/cathedra.pkg",
                 test::Reply::file (h.home.folder().getChildFile ("pacotes/cathedra.pkg"))
                     .arrivingSlowly (1024, std::chrono::milliseconds (100)));
    offer ({ slow, packaged (platina, "3.0.0", "/pacotes/platina.pkg") });
    Outcome row, all;

    // "Atualizar tudo" is clicked once the row's update shows its download, which takes about a second.
    c().doUpdate ({ cathedra }, false, row.callback());
    ASSERT_TRUE (test::pumpUntil ([&] { return hasStatus (utf8 ("Baixando Nubrelle Cathedra 2.0.0…"), 0.0); }));

    // Statuses are cleared so that hasStatus below sees only what happened after updateAll
    // started.
    h.listener.statuses.clear();
    c().updateAll (false, all.callback());
    ASSERT_TRUE (pumpWatchingUntil ([&] { return row.calls > 0 && all.calls > 0; }));

    EXPECT_EQ (h.requestCount ("/pacotes/cathedra.pkg"), 1);
    EXPECT_EQ (h.requestCount ("/pacotes/platina.pkg"), 1);
    EXPECT_EQ (callsOf ("open").size(), 2u);
    EXPECT_EQ (row.message, utf8 ("Nubrelle Cathedra: versão 2.0.0 instalada"));
    EXPECT_TRUE (all.ok);
    EXPECT_EQ (all.message, "Nubrelle Cathedra" + takenByAnother + utf8 ("\nNubrelle Platina: versão 3.0.0 instalada"));
    // The product that was left to the other run appears in the completion message but never as a
    // status.
    EXPECT_FALSE (hasStatus ("Nubrelle Cathedra" + takenByAnother, -1.0)) << "a product left alone shows no status";
}

TEST_F (UpdateRunTest, AnInstallAnotherRunSawStaysWithItUntilTheRowsAreRebuilt)
{
    offer (
        { packaged (cathedra, "2.0.0", "/pacotes/cathedra.pkg"), packaged (platina, "3.0.0", "/pacotes/platina.pkg") });
    Outcome first, second;

    // The first run takes Cathedra. The second takes Platina first and reaches Cathedra only after
    // both installers are pending.
    c().doUpdate ({ cathedra }, false, first.callback());
    c().doUpdate ({ platina, cathedra }, false, second.callback());
    ASSERT_TRUE (test::pumpUntil ([&] { return Access::pendingInstalls (c()).size() == 2; }));

    // One look sees both: the first run's outcome comes first and queues its final refresh, then the second run
    // reaches Cathedra, whose row still shows the first run's installing state.
    Access::watcherTick (c());
    ASSERT_TRUE (test::pumpUntil ([&] { return first.calls > 0 && second.calls > 0; }));

    // Cathedra is fetched and opened only by the first run. The second run finds its row
    // installing for another run and leaves it.
    EXPECT_EQ (h.requestCount ("/pacotes/cathedra.pkg"), 1);
    EXPECT_EQ (callsOf ("open").size(), 2u);
    EXPECT_EQ (first.message, utf8 ("Nubrelle Cathedra: versão 2.0.0 instalada"));
    EXPECT_EQ (second.message, utf8 ("Nubrelle Platina: versão 3.0.0 instalada\nNubrelle Cathedra") + takenByAnother);
}

TEST_F (UpdateRunTest, OneRunGivenTheSameProductTwiceInstallsItTwice)
{
    offer ({ packaged (cathedra, "2.0.0", "/pacotes/cathedra.pkg") });

    // At the second turn the row still shows the installing state of the first: this run's own.
    c().doUpdate ({ cathedra, cathedra }, false, outcome.callback());
    ASSERT_TRUE (pumpWatchingUntil ([&] { return outcome.calls > 0; }));

    EXPECT_EQ (h.requestCount ("/pacotes/cathedra.pkg"), 2);
    EXPECT_EQ (callsOf ("open").size(), 2u);
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.message,
               utf8 ("Nubrelle Cathedra: versão 2.0.0 instalada\nNubrelle Cathedra: versão 2.0.0 instalada"));
}

} // namespace
} // namespace trovik
