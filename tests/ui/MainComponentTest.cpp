/*
 * Builds a MainComponent, and in one test a MainWindow, on a ControllerHarness's controller and
 * catalog, and checks what a user would see: the layout at the default and minimum sizes, tab
 * styling and which view shows, the progress bar's tie to the status text and job count, and the
 * controller hooks the component fills and empties. Changes are made through the controller, the
 * settings or the tab buttons and read back through the component's getters, with pumpUntil and
 * pumpFor running the message loop where an update comes later. Tests that open alert boxes or a
 * window skip themselves when there is no display.
 */
#include "ui/MainComponent.h"
#include "UiSamples.h"
#include "UiTestSupport.h"
#include "support/ControllerHarness.h"
#include "support/ControllerTestAccess.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

namespace trovik::test
{
namespace
{
// Text colours of the selected tab and of the others.
const juce::Colour activeText { 0xfff3f3f1 };
const juce::Colour inactiveText { 0xffb9b9b3 };

TEST (MainComponent, LayoutAtTheDefaultAndTheMinimumSize)
{
    struct Case
    {
        int w, h;
        int tabsX;
        int statusWidth;
    };
    // From the table: the first tab's x is w / 2 - 110 (1000 gives 390, 860 gives 320) and the
    // status width is w - 272 (1000 gives 728, 860 gives 588).
    const Case cases[] = { { 1000, 660, 390, 728 }, { 860, 540, 320, 588 } };

    ControllerHarness h;
    MainComponent main (h.controller(), h.catalog);
    // A new component is 1000 × 660 before any setSize.
    EXPECT_EQ (main.getBounds(), juce::Rectangle<int> (0, 0, 1000, 660));

    for (const auto& c : cases)
    {
        main.setSize (c.w, c.h);
        EXPECT_EQ (main.getTab (0).getBounds(), juce::Rectangle<int> (c.tabsX, 16, 100, 32)) << c.w;
        EXPECT_EQ (main.getTab (1).getBounds(), juce::Rectangle<int> (c.tabsX + 106, 16, 100, 32)) << c.w;
        EXPECT_EQ (main.getTab (2).getBounds(), juce::Rectangle<int> (c.tabsX + 212, 16, 118, 32)) << c.w;
        EXPECT_EQ (main.getVersionLabel().getBounds(), juce::Rectangle<int> (c.w - 108, 0, 96, 64)) << c.w;
        EXPECT_EQ (main.getStatusLabel().getBounds(), juce::Rectangle<int> (20, c.h - 36, c.statusWidth, 36)) << c.w;
        EXPECT_EQ (main.getProgressBar().getBounds(), juce::Rectangle<int> (c.w - 240, c.h - 22, 220, 8)) << c.w;
        // Every view fills the band between the 64-pixel header and the 36-pixel footer, so its
        // height is h - 100.
        for (juce::Component* view : std::initializer_list<juce::Component*> {
                 &main.getProductsView(), &main.getOrdersView(), &main.getPreferencesView() })
            EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, 64, c.w, c.h - 100)) << c.w;
    }

    // The lists take the look and feel's 10-pixel scroll bar although the views were built before it was installed.
    EXPECT_EQ (main.getProductsView().getViewport().getScrollBarThickness(), 10);
    EXPECT_EQ (main.getOrdersView().getViewport().getScrollBarThickness(), 10);

    // Smaller than the header and footer: nothing goes negative.
    main.setSize (50, 80);
    // 80 - 100 would be -20 and 50 - 272 below zero too; both are clamped to 0.
    EXPECT_EQ (main.getProductsView().getBounds(), juce::Rectangle<int> (0, 64, 50, 0));
    EXPECT_EQ (main.getStatusLabel().getWidth(), 0);
}

TEST (MainComponent, ShowTabStylesTheTabsAndShowsOneView)
{
    ControllerHarness h;
    MainComponent main (h.controller(), h.catalog);

    // The logo image is loaded at 567 × 222.
    EXPECT_TRUE (main.getLogo().isValid());
    EXPECT_EQ (main.getLogo().getWidth(), 567);
    EXPECT_EQ (main.getLogo().getHeight(), 222);
    EXPECT_FALSE (main.getProgressBar().isVisible());
    EXPECT_EQ (main.getVersionLabel().getText(), "TROVIK 1.0.0");

    // Ends on 0 again so switching back from preferences is checked as well.
    for (int shown : { 0, 1, 2, 0 })
    {
        main.getTab (shown).triggerClick();
        // The restyle is waited for on the message loop until the clicked tab shows the active
        // text colour.
        pumpUntil ([&] { return main.getTab (shown).findColour (juce::TextButton::textColourOffId) == activeText; });

        EXPECT_EQ (main.getProductsView().isVisible(), shown == 0);
        EXPECT_EQ (main.getOrdersView().isVisible(), shown == 1);
        EXPECT_EQ (main.getPreferencesView().isVisible(), shown == 2);

        for (int i = 0; i < 3; ++i)
        {
            auto& tab = main.getTab (i);
            EXPECT_EQ (tab.findColour (juce::TextButton::textColourOffId), i == shown ? activeText : inactiveText)
                << shown << " " << i;
            // Every tab keeps the same fill and no toggle state: the selection shows only through
            // the text colour and the ghost property being off.
            EXPECT_EQ ((bool) tab.getProperties()["ghost"], i != shown) << shown << " " << i;
            EXPECT_EQ (tab.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff2a2a2f));
            EXPECT_FALSE (tab.getToggleState());
        }
    }
}

TEST (MainComponent, ChoosingPreferencesReloadsThemEvenWhenShown)
{
    ControllerHarness h;
    MainComponent main (h.controller(), h.catalog);
    auto& autoInstall = main.getPreferencesView().getAutoInstallToggle();

    // showTab(2) rereads the settings each time, even with preferences already shown; showing
    // another tab does not.
    h.settings.setAutoInstall (true);
    main.showTab (2);
    EXPECT_TRUE (autoInstall.getToggleState());

    h.settings.setAutoInstall (false);
    main.showTab (2);
    EXPECT_FALSE (autoInstall.getToggleState());

    // Other tabs leave the preferences as they are.
    h.settings.setAutoInstall (true);
    main.showTab (0);
    EXPECT_FALSE (autoInstall.getToggleState());
}

TEST (MainComponent, ProgressBarFollowsTheStatusAndTheJobCount)
{
    struct Case
    {
        const char* message;
        double progress;
        int jobs;
        bool shown;
    };
    // A progress of 0 or more shows the bar whatever the job count; with -1 it shows only when the
    // text ends with the ellipsis character and a job is counted, and the timer runs exactly when
    // the bar shows.
    const Case cases[] = {
        { "Verificando plugins instalados, versões e pedidos…", 0.0, 1, true },
        { "Baixando Nubrelle Cathedra… 40%", 0.4, 1, true },
        { "Baixando sem trabalhos na fila", 0.4, 0, true },
        { "7 plugins instalados", -1.0, 0, false },
        { "7 plugins instalados", -1.0, 1, false },
        { "Aguardando o instalador…", -1.0, 1, true },
        { "Aguardando o instalador…", -1.0, 0, false },
        { "Aguardando o instalador...", -1.0, 1, false }, // three dots are not the ellipsis
    };

    ControllerHarness h;
    auto& controller = h.controller();
    MainComponent main (controller, h.catalog);
    ScopedJobCount jobs (controller.activeJobs, 0);

    for (const auto& c : cases)
    {
        jobs.set (c.jobs);
        controller.setStatus (utf8 (c.message), c.progress);
        EXPECT_EQ (main.getStatusLabel().getText(), utf8 (c.message));
        EXPECT_EQ (main.getProgressBar().isVisible(), c.shown) << c.message << " " << c.jobs;
        EXPECT_EQ (main.isProgressTimerRunning(), c.shown) << c.message << " " << c.jobs;
    }
}

TEST (MainComponent, TheTimerHidesTheBarOnceTheJobsAreDone)
{
    ControllerHarness h;
    auto& controller = h.controller();
    MainComponent main (controller, h.catalog);
    ScopedJobCount jobs (controller.activeJobs, 1);

    controller.setStatus (utf8 ("Aguardando o instalador…"), -1.0);
    // Time for the progress timer to fire; a counted job keeps the bar up.
    pumpFor (150);
    EXPECT_TRUE (main.getProgressBar().isVisible()) << "jobs still queued";

    jobs.set (0);
    // Once the count is 0 the timer hides the bar within 2 s and then stops itself.
    EXPECT_TRUE (pumpUntil ([&] { return ! main.getProgressBar().isVisible(); }, 2000));
    EXPECT_FALSE (main.isProgressTimerRunning());

    // A start with no final text keeps the bar, even with no job left.
    controller.setStatus (utf8 ("Consultando…"), 0.0);
    pumpFor (150);
    EXPECT_TRUE (main.getProgressBar().isVisible());
    EXPECT_TRUE (main.isProgressTimerRunning());
}

TEST (MainComponent, StatusAndStateChangesRefreshTheViews)
{
    ControllerHarness h;
    auto& controller = h.controller();
    MainComponent main (controller, h.catalog);

    {
        // The job count is raised only inside this block, so the refresh button is checked while a
        // job runs.
        ScopedJobCount jobs (controller.activeJobs, 1);
        controller.setStatus (utf8 ("Verificando…"), 0.0);
        EXPECT_FALSE (main.getProductsView().getRefreshButton().isEnabled());
    }

    controller.rows = sampleRows();
    controller.orders = sampleOrders();
    // notifyChanged makes both lists rebuild, one card per row and per order.
    controller.notifyChanged();
    EXPECT_EQ (main.getProductsView().getNumCards(), (int) controller.rows.size());
    EXPECT_EQ (main.getOrdersView().getNumCards(), (int) controller.orders.size());
}

TEST (MainComponent, FillsTheControllerSlotsAndEmptiesThemWhenGone)
{
    ControllerHarness h;
    auto& controller = h.controller();
    // Counted first so the check is relative to any listeners the harness already added.
    const auto listenersBefore = TrovikControllerTestAccess::listenerCount (controller);

    {
        MainComponent main (controller, h.catalog);
        EXPECT_TRUE (controller.askYesNo != nullptr);
        EXPECT_TRUE (controller.showMessage != nullptr);
        EXPECT_EQ (TrovikControllerTestAccess::listenerCount (controller), listenersBefore + 1);
        // The component installs its look and feel as the desktop default and removes it on
        // destruction, leaving a default that is no TrovikLookAndFeel.
        EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), &main.getLookAndFeel());
    }

    EXPECT_TRUE (controller.askYesNo == nullptr);
    EXPECT_TRUE (controller.showMessage == nullptr);
    EXPECT_EQ (TrovikControllerTestAccess::listenerCount (controller), listenersBefore);
    EXPECT_EQ (dynamic_cast<TrovikLookAndFeel*> (&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr);

    // A status change after destruction must not call into the destroyed component.
    controller.setStatus ("depois", -1.0); // reaches nobody
}

TEST (MainComponent, QuestionBoxAnswersSimAndNao)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-display";

    ControllerHarness h;
    auto& controller = h.controller();
    MainComponent main (controller, h.catalog);

    struct Case
    {
        const char* button;
        bool answer;
    };
    for (const auto& c : { Case { "Sim", true }, Case { "Não", false } })
    {
        int calls = 0;
        // Starts opposite to the expected answer, so a callback that never runs fails the check.
        bool answer = ! c.answer;
        controller.askYesNo ("Pergunta", "Continuar?",
                             [&] (bool yes)
                             {
                                 ++calls;
                                 answer = yes;
                             });

        ASSERT_EQ (openAlertWindows().size(), 1u);
        auto* box = openAlertWindows().front();
        ASSERT_NE (buttonOf (*box, "Sim"), nullptr);
        ASSERT_NE (buttonOf (*box, utf8 ("Não")), nullptr);
        // The button label goes through utf8 so the accented one matches.
        buttonOf (*box, utf8 (c.button))->triggerClick();

        // The callback and the closing come after the click on the message loop, so both are
        // waited for; exactly one call is allowed.
        EXPECT_TRUE (pumpUntil ([&] { return calls > 0 && openAlertWindows().empty(); }, 5000)) << c.button;
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (answer, c.answer) << c.button;
    }

    // No answer callback: the box still works and closes.
    main.askYesNo ("Pergunta", "Sem resposta", nullptr);
    // Even with no callback, one box opens and clicking it closes it.
    ASSERT_EQ (openAlertWindows().size(), 1u);
    buttonOf (*openAlertWindows().front(), "Sim")->triggerClick();
    EXPECT_TRUE (pumpUntil ([] { return openAlertWindows().empty(); }, 5000));
}

TEST (MainComponent, InformationBoxesReturnAtOnceAndStack)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-display";

    ControllerHarness h;
    MainComponent main (h.controller(), h.catalog);

    // One box through the controller's hook and one straight from the component; neither waits for
    // an answer, so both are open at once.
    h.controller().showMessage (utf8 ("Atualização"), "Primeira");
    main.showMessage (utf8 ("Atualização"), "Segunda");
    ASSERT_EQ (openAlertWindows().size(), 2u);

    for (auto* box : openAlertWindows())
    {
        EXPECT_EQ (box->getName(), utf8 ("Atualização"));
        ASSERT_NE (buttonOf (*box, "OK"), nullptr);
        // Each box closes only through its OK button; the wait below checks that all of them went.
        buttonOf (*box, "OK")->triggerClick();
    }
    EXPECT_TRUE (pumpUntil ([] { return openAlertWindows().empty(); }, 5000));
}

/** Stands in for the application object: records the quit that closing the window asks for. */
struct QuitRecorder : public juce::JUCEApplication
{
    const juce::String getApplicationName() override { return "Trovik test"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void systemRequestedQuit() override { ++quits; }
    int quits = 0;
};

TEST (MainWindow, OpensCentredWithItsLimitsAndQuitsWhenClosed)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-display";

    ControllerHarness h;
    // Constructing a JUCEApplication makes it the current application instance, which is where the
    // window's close request goes.
    QuitRecorder app;

    {
        MainWindow window (h.controller(), h.catalog);
        EXPECT_TRUE (window.isVisible());
        EXPECT_TRUE (window.isUsingNativeTitleBar());
        EXPECT_EQ (window.getName(), "OSTREVALDA Trovik");
        EXPECT_EQ (window.getContentComponent(), &window.getMainComponent());
        EXPECT_EQ (window.getContentComponent()->getWidth(), 1000);
        EXPECT_EQ (window.getContentComponent()->getHeight(), 660);

        // The centre is checked within 2 px of the primary display's user area to allow for
        // rounding.
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        EXPECT_NEAR (window.getBounds().getCentreX(), screen.getCentreX(), 2);
        EXPECT_NEAR (window.getBounds().getCentreY(), screen.getCentreY(), 2);

        auto* limits = window.getConstrainer();
        ASSERT_NE (limits, nullptr);
        // Minimum 860 × 540 matches the smaller layout case; the maximum is 4000 × 3000.
        EXPECT_EQ (limits->getMinimumWidth(), 860);
        EXPECT_EQ (limits->getMinimumHeight(), 540);
        EXPECT_EQ (limits->getMaximumWidth(), 4000);
        EXPECT_EQ (limits->getMaximumHeight(), 3000);
        EXPECT_TRUE (window.isResizable());

        // Pressing close asks the application to quit once.
        window.closeButtonPressed();
        EXPECT_EQ (app.quits, 1);
        EXPECT_TRUE (window.isVisible()) << "closing asks to quit; it does not hide the window";
    }

    // The window's content went with it.
    EXPECT_TRUE (h.controller().askYesNo == nullptr);
}

} // namespace
} // namespace trovik::test
