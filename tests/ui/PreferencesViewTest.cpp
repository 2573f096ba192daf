/*
 * Tests a PreferencesView on a harness controller, with each information box it asks for stored as
 * a title and message instead of shown. The login agent is expected as a plist file under the
 * harness home folder. The background-check flag is read straight from the settings properties.
 * Toggles, saves and update checks run work that the tests wait for with pumpUntil, then compare
 * the result with what is on disk, in the settings and in the harness portal's request counts.
 */
#include "ui/PreferencesView.h"
#include "UiTestSupport.h"
#include "support/ControllerHarness.h"
#include "support/Text.h"
#include "ui/TrovikLookAndFeel.h"

#include <gtest/gtest.h>

#include <thread>

namespace trovik::test
{
namespace
{
/** A preferences view sized as in the default window, with the information boxes it asks for recorded. */
struct PreferencesFixture
{
    // The view is built in the initialiser list even though it is declared last. Members are
    // initialised in declaration order, so the harness, look-and-feel and message list exist
    // before the view does.
    PreferencesFixture()
        : view (std::make_unique<PreferencesView> (h.controller(),
                                                   [this] (const juce::String& title, const juce::String& message) {
                                                       messages.push_back ({ title, message });
                                                   }))
    {
        view->setLookAndFeel (&lookAndFeel);
        view->setSize (1000, 560);
    }

    ~PreferencesFixture()
    {
        // One test resets the view itself before the fixture ends, so the pointer may be null
        // here.
        if (view != nullptr)
            view->setLookAndFeel (nullptr);
    }

    juce::File loginAgent() const
    {
        return h.home.folder().getChildFile ("Library/LaunchAgents/com.ostrevalda.trovik.plist");
    }

    // Reads the raw property with false as its default, so a key that was never written counts as
    // off.
    bool backgroundCheck() const { return h.settings.props->getBoolValue ("backgroundCheck", false); }

    ControllerHarness h;
    TrovikLookAndFeel lookAndFeel;
    std::vector<std::pair<juce::String, juce::String>> messages;
    std::unique_ptr<PreferencesView> view;
};

TEST (PreferencesView, RowsFromTheTop)
{
    PreferencesFixture f;
    auto& v = *f.view;

    // Help texts are indented to x 70 and end at 980, the same right edge as the full rows.
    const std::pair<juce::Component*, juce::Rectangle<int>> rows[] = {
        { &v.getTitleLabel(), { 20, 14, 960, 30 } },
        { &v.getAutoInstallToggle(), { 20, 54, 960, 28 } },
        { &v.getAutoInstallHelp(), { 70, 82, 910, 40 } },
        { &v.getOpenAtLoginToggle(), { 20, 130, 960, 28 } },
        { &v.getOpenAtLoginHelp(), { 70, 158, 910, 40 } },
        { &v.getPortalLabel(), { 20, 216, 960, 18 } },
        { &v.getPortalEditor(), { 20, 234, 460, 34 } },
        { &v.getSaveButton(), { 880, 234, 100, 34 } },
        { &v.getCheckUpdateButton(), { 20, 286, 260, 34 } },
        { &v.getUpdateResult(), { 292, 286, 688, 34 } },
        { &v.getInfoLabel(), { 20, 338, 960, 22 } },
        { &v.getDataLabel(), { 20, 360, 960, 40 } },
        { &v.getOpenDataFolderButton(), { 20, 400, 170, 30 } },
    };
    for (size_t i = 0; i < std::size (rows); ++i)
        EXPECT_EQ (rows[i].first->getBounds(), rows[i].second) << "row " << i;

    struct Narrow
    {
        int width;
        juce::Rectangle<int> editor, save;
    };
    // At 400 wide the save button keeps 100 and ends 20 from the edge (280 to 380), and the editor
    // takes 20 to 272. At 120 wide only 80 remain, so the editor gets nothing and the button
    // shrinks to 80. The data-folder button keeps 170 at both widths.
    const Narrow narrow[] = {
        { 400, { 20, 234, 252, 34 }, { 280, 234, 100, 34 } },
        { 120, { 20, 234, 0, 34 }, { 20, 234, 80, 34 } },
    };
    for (const auto& n : narrow)
    {
        v.setSize (n.width, 560);
        EXPECT_EQ (v.getPortalEditor().getBounds(), n.editor) << n.width;
        EXPECT_EQ (v.getSaveButton().getBounds(), n.save) << n.width;
        EXPECT_EQ (v.getOpenDataFolderButton().getWidth(), 170) << n.width;
    }

    // Short: the last strips get what is left, then nothing.
    v.setSize (1000, 440);
    // At 440 high the button still starts at 400 but gets 26 of its 30 pixels; at 100 high it gets
    // none.
    EXPECT_EQ (v.getOpenDataFolderButton().getBounds(), juce::Rectangle<int> (20, 400, 170, 26));
    v.setSize (1000, 100);
    EXPECT_EQ (v.getOpenDataFolderButton().getHeight(), 0);
}

TEST (PreferencesView, InformationAndDataLines)
{
    PreferencesFixture f;
    const auto info = f.view->getInfoLabel().getText();
    EXPECT_TRUE (info.startsWith (utf8 ("OSTREVALDA Trovik 1.0.0 · ") + juce::SystemStats::getOperatingSystemName()))
        << info;
    EXPECT_TRUE (info.endsWith (utf8 (" · ") + juce::String (juce::SystemStats::getNumCpus()) + " CPUs")) << info;
    // The data line shows the harness settings directory, prefixed with "Dados: ".
    EXPECT_EQ (f.view->getDataLabel().getText(), "Dados: " + f.h.settings.directory.getFullPathName());
}

TEST (PreferencesView, RefreshReadsTheAgentOnDiskAndWritesNothing)
{
    PreferencesFixture f;
    f.h.settings.setBackgroundCheck (true);
    f.h.settings.setAutoInstall (true);
    const auto settingsFile = f.h.settings.props->getFile();
    // The settings file's text is kept so the test can show afterwards that refreshing wrote
    // nothing.
    const auto before = settingsFile.loadFileAsString();

    f.view->refreshFromSettings();
    // The setting says on, but the toggle follows the agent file, which is missing.
    EXPECT_FALSE (f.view->getOpenAtLoginToggle().getToggleState()) << "no agent file, whatever the setting says";
    EXPECT_TRUE (f.view->getAutoInstallToggle().getToggleState());
    EXPECT_EQ (f.view->getPortalEditor().getText(), f.h.settings.getPortalUrl());

    // The agent is created empty, so a size of zero later proves refreshing did not rewrite it.
    ASSERT_TRUE (f.loginAgent().create());
    f.view->refreshFromSettings();
    EXPECT_TRUE (f.view->getOpenAtLoginToggle().getToggleState());

    EXPECT_EQ (settingsFile.loadFileAsString(), before);
    EXPECT_TRUE (f.loginAgent().existsAsFile());
    EXPECT_EQ (f.loginAgent().getSize(), 0) << "the agent was not rewritten";
}

TEST (PreferencesView, SwitchesWriteAtOnce)
{
    PreferencesFixture f;
    auto& autoInstall = f.view->getAutoInstallToggle();
    auto& openAtLogin = f.view->getOpenAtLoginToggle();

    autoInstall.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return f.h.settings.getAutoInstall(); }));

    // Turning open-at-login on writes the agent and sets the background check; turning it off
    // deletes the agent and clears the flag. Neither step shows a message.
    openAtLogin.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return f.loginAgent().existsAsFile(); }));
    EXPECT_TRUE (f.backgroundCheck());

    openAtLogin.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! f.loginAgent().exists(); }));
    EXPECT_FALSE (f.backgroundCheck());
    EXPECT_TRUE (f.messages.empty());
}

TEST (PreferencesView, ALoginAgentFailureReportsAndRereadsTheDisk)
{
    PreferencesFixture f;
    // A file where the agents' folder should be: the agent cannot be written.
    const auto agents = f.loginAgent().getParentDirectory();
    // A plain file takes the place of the LaunchAgents folder, so writing the agent fails.
    ASSERT_TRUE (agents.getParentDirectory().createDirectory());
    ASSERT_TRUE (agents.replaceWithText ("no folder"));
    f.h.settings.setBackgroundCheck (true);

    f.view->getOpenAtLoginToggle().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! f.messages.empty(); }));
    EXPECT_EQ (f.messages.front().first, "Abrir ao iniciar");
    EXPECT_TRUE (f.messages.front().second.isNotEmpty());
    // After the failure the toggle and the flag both follow the disk, where no agent exists, even
    // though the flag was true before.
    EXPECT_FALSE (f.view->getOpenAtLoginToggle().getToggleState());
    EXPECT_FALSE (f.backgroundCheck()) << "the state found on disk is what is recorded";
}

TEST (PreferencesView, SaveStoresTheTrimmedAddressAndRefreshes)
{
    PreferencesFixture f;
    auto& editor = f.view->getPortalEditor();
    const auto address = f.h.portal.url ("/");

    // Spaces and a tab surround the address; only the trimmed text may be stored.
    editor.setText ("  " + address + " \t");
    f.view->getSaveButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return f.h.settings.getPortalUrl() == address; }));
    EXPECT_EQ (editor.getText(), address) << "no scheme added, no slash removed";
    ASSERT_TRUE (pumpUntil ([&] { return f.h.controller().activeJobs.load() == 0; }));
    // The save is followed by one refresh, and its single version request must reach the new
    // address.
    EXPECT_EQ (f.h.requestCount ("/versoes/nubrelle.json"), 1) << "one refresh, against the new address";

    // Typing without saving stores nothing; the next refresh puts the stored address back.
    editor.setText ("https://outro.example.com");
    // Return in the editor does not save, so the next refresh restores the stored address.
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    f.view->refreshFromSettings();
    EXPECT_EQ (f.h.settings.getPortalUrl(), address);
    EXPECT_EQ (editor.getText(), address);
}

TEST (PreferencesView, SavingABlankFieldStoresTheDefault)
{
    PreferencesFixture f;

    // Hold the worker so that the refresh which follows the save never reaches the default (remote) address.
    std::atomic<bool> release { false };
    // This job blocks the worker until release is set. The two active jobs counted below are this
    // job and the refresh queued by the save.
    f.h.controller().runInBackground (
        [&release]
        {
            while (! release.load())
                juce::Thread::sleep (2);
        });

    f.view->getPortalEditor().setText ("   ");
    f.view->getSaveButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return f.h.controller().activeJobs.load() == 2; }));
    EXPECT_EQ (f.h.settings.props->getValue ("portalUrl"), AppSettings::defaultPortalUrl);
    EXPECT_EQ (f.view->getPortalEditor().getText(), AppSettings::defaultPortalUrl);

    // The view goes before the controller it was built on.
    f.view->setLookAndFeel (nullptr);
    f.view.reset();
    // Nothing else sets release, so without this thread the held job would never end. It runs on
    // its own thread because destroyController is called on this one.
    std::thread releaser (
        [&release]
        {
            juce::Thread::sleep (100);
            release.store (true);
        });
    f.h.destroyController(); // drops the queued refresh unrun
    releaser.join();
}

TEST (PreferencesView, EachUpdateCheckShowsWaitingThenItsResult)
{
    PreferencesFixture f;
    auto& result = f.view->getUpdateResult();

    f.view->getCheckUpdateButton().triggerClick();
    // Two clicks in a row: the button stays enabled and each click sends its own request, two in
    // all.
    f.view->getCheckUpdateButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return f.h.controller().activeJobs.load() > 0; }));
    EXPECT_EQ (result.getText(), utf8 ("Consultando…"));
    EXPECT_TRUE (f.view->getCheckUpdateButton().isEnabled());

    ASSERT_TRUE (pumpUntil (
        [&] { return f.h.controller().activeJobs.load() == 0 && result.getText() != utf8 ("Consultando…"); }));
    // Pending message-thread callbacks are flushed so the last result has been written before the
    // label is read.
    drainMessages();
    EXPECT_TRUE (result.getText().isNotEmpty());
    EXPECT_EQ (f.h.requestCount ("/versoes/trovik.json"), 2);
}

} // namespace
} // namespace trovik::test
