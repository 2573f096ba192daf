/*
 * Tests the products view and its product cards against a controller harness whose rows, summary
 * and job count each test sets directly. The view is then refreshed, or it is left to notice
 * changes on its own. A fixture gives the view the application's look and feel and a callback that
 * records every information box it asks for. Tests check layout rectangles, the visibility,
 * enabling and text of buttons, and the static helpers that pick texts and colours. Some compare
 * snapshot pixels, and asynchronous outcomes are awaited with pumpUntil.
 */
#include "ui/ProductsView.h"
#include "UiSamples.h"
#include "UiTestSupport.h"
#include "support/ControllerHarness.h"
#include "support/ScopedEnvironment.h"
#include "ui/TrovikLookAndFeel.h"

#include <gtest/gtest.h>

namespace trovik::test
{
namespace
{
using State = TrovikController::UpdateState;

/** A products view sized as in the default window, with the information boxes it asks for recorded. */
struct ProductsFixture
{
    // The message callback captures this and appends each title and message pair, so tests can
    // assert on boxes the view would have shown.
    ProductsFixture()
        : view (h.controller(),
                [this] (const juce::String& title, const juce::String& message) {
                    messages.push_back ({ title, message });
                })
    {
        // The look and feel is set before the size, so the first layout already runs with it.
        view.setLookAndFeel (&lookAndFeel);
        // Every rectangle expected in HeaderAndListLayout is derived from this 1000 x 560 size.
        view.setSize (1000, 560);
    }

    // Detaches the look and feel in the destructor body, before any member is torn down, so the
    // view no longer refers to it.
    ~ProductsFixture() { view.setLookAndFeel (nullptr); }

    // Stands in for a controller update: the rows are replaced first, then the view is asked to
    // read them.
    void show (std::vector<TrovikController::ProductRow> rows)
    {
        h.controller().rows = std::move (rows);
        view.refreshFromController();
    }

    // Declared before view so that the harness, look and feel and message list are built before
    // the view and destroyed after it.
    ControllerHarness h;
    TrovikLookAndFeel lookAndFeel;
    std::vector<std::pair<juce::String, juce::String>> messages;
    ProductsView view;
};

// An updateAvailable row installed at 1.0.0 as VST3 with 2.0.0 as latest; withInstaller false
// leaves the row without a usable installer, which hides the card's update button.
TrovikController::ProductRow updatable (const juce::String& id, const juce::String& name, bool withInstaller = true)
{
    auto row = sampleRow (id, name, "", "Nubrelle", State::updateAvailable, utf8 ("Versão 2.0.0 disponível"));
    setInstalled (row, "1.0.0", { "VST3" });
    setLatest (row, "2.0.0", withInstaller);
    return row;
}

TEST (ProductsView, HeaderAndListLayout)
{
    ProductsFixture f;
    f.h.controller().summary = sampleSummary();
    f.show (sampleRows());

    // Right edge 810 + 170 = 980 leaves a 20 px margin in the 1000 px view; refresh ends 8 px to
    // its left (662 + 140 = 802).
    EXPECT_EQ (f.view.getUpdateAllButton().getBounds(), juce::Rectangle<int> (810, 14, 170, 32));
    EXPECT_EQ (f.view.getRefreshButton().getBounds(), juce::Rectangle<int> (662, 14, 140, 32));
    // The summary runs from the margin to 8 px before the refresh button: 20 + 634 = 654 = 662 -
    // 8.
    EXPECT_EQ (f.view.getSummaryLabel().getBounds(), juce::Rectangle<int> (20, 14, 634, 34));
    EXPECT_EQ (f.view.getSummaryLabel().getText(), sampleSummary());
    // Below the header band, 960 = 1000 - 40 wide, and 58 + 488 = 546 leaves 14 px at the bottom.
    EXPECT_EQ (f.view.getViewport().getBounds(), juce::Rectangle<int> (20, 58, 960, 488));
    EXPECT_EQ (f.view.getEmptyLabel().getBounds(), f.view.getViewport().getBounds());
    // Cards stack at a 78 px pitch, so card 2 starts at 2 × 78 = 156; they are 10 px narrower than
    // the viewport.
    EXPECT_EQ (f.view.getCard (2)->getBounds(), juce::Rectangle<int> (0, 156, 950, 78));
    EXPECT_FALSE (f.view.getEmptyLabel().isVisible());

    // Without updates "Atualizar tudo" hides; its slot stays, the gap beside it goes.
    f.show ({});
    EXPECT_FALSE (f.view.getUpdateAllButton().isVisible());
    // Refresh now takes the right margin: 670 + 140 = 810, the left edge the update-all slot had.
    EXPECT_EQ (f.view.getRefreshButton().getBounds(), juce::Rectangle<int> (670, 14, 140, 32));
    EXPECT_TRUE (f.view.getEmptyLabel().isVisible());
    EXPECT_EQ (f.view.getNumCards(), 0);
    EXPECT_TRUE (f.view.getEmptyLabel().getText().startsWith (utf8 ("Nenhum plugin OSTREVALDA encontrado")));

    // Too small for anything: no negative sizes.
    f.view.setSize (30, 20);
    // Both sizes clamp at zero rather than going negative.
    EXPECT_EQ (f.view.getViewport().getHeight(), 0);
    EXPECT_EQ (f.view.getSummaryLabel().getWidth(), 0);
}

TEST (ProductsView, UpdateAllCountsEveryAvailableUpdate)
{
    ProductsFixture f;
    f.show ({ updatable ("a", "Alfa"), updatable ("b", "Beta", false), updatable ("c", "Gama") });

    EXPECT_TRUE (f.view.getUpdateAllButton().isVisible());
    // Beta has no installer yet is counted, so the count follows the update state and not whether
    // a card can install.
    EXPECT_EQ (f.view.getUpdateAllButton().getButtonText(), "Atualizar tudo (3)");
    EXPECT_TRUE (f.view.getCard (0)->getUpdateButton().isVisible());
    EXPECT_FALSE (f.view.getCard (1)->getUpdateButton().isVisible()) << "no usable installer";
    EXPECT_TRUE (f.view.getCard (2)->getUpdateButton().isVisible());

    auto shortDigest = updatable ("d", "Delta");
    // A 63-character digest, one short of a 64-character SHA-256 hex string, leaves the update
    // counted in the button text but hides the card's button.
    shortDigest.installerSha256 = juce::String::repeatedString ("a", 63);
    f.show ({ shortDigest });
    EXPECT_EQ (f.view.getUpdateAllButton().getButtonText(), "Atualizar tudo (1)");
    EXPECT_FALSE (f.view.getCard (0)->getUpdateButton().isVisible());
}

TEST (ProductsView, CheckButtonFollowsTheJobCount)
{
    ProductsFixture f;
    // ScopedJobCount sets activeJobs for the test's duration; one running job must disable the
    // check button on refresh.
    ScopedJobCount jobs (f.h.controller().activeJobs, 1);
    f.view.refreshFromController();
    EXPECT_FALSE (f.view.getRefreshButton().isEnabled());

    // A job's count drops only after it has posted its last status, which may therefore be the last refresh the
    // view gets: the button must come back by itself once the work is over.
    jobs.set (0);
    // No refreshFromController call precedes this wait, so the view has to notice the count
    // reaching zero by itself.
    EXPECT_TRUE (pumpUntil ([&] { return f.view.getRefreshButton().isEnabled(); }));

    // With explicit refreshes, any count above zero disables the button and zero enables it.
    jobs.set (2);
    f.view.refreshFromController();
    EXPECT_FALSE (f.view.getRefreshButton().isEnabled());
    jobs.set (0);
    f.view.refreshFromController();
    EXPECT_TRUE (f.view.getRefreshButton().isEnabled());
}

TEST (ProductsView, CardUpdateButtonFollowsStateAndBusyFlag)
{
    struct Case
    {
        const char* what;
        int state;
        bool busy;
        bool withInstaller;
        bool visible;
        bool enabled;
        const char* text;
    };
    // Each row lists the state and busy flag, whether an installer exists, the expected visibility
    // and enabling, and an optional button text. A hidden button may still report enabled, as the
    // "no installer" and "up to date" rows show.
    const Case cases[] = {
        { "update", State::updateAvailable, false, true, true, true, "Atualizar para 2.0.0" },
        { "busy", State::updateAvailable, true, true, true, false, "Aguarde…" },
        { "installing", State::installing, true, true, false, false, nullptr },
        { "no installer", State::updateAvailable, false, false, false, true, nullptr },
        { "up to date", State::upToDate, false, true, false, true, nullptr },
        { "not installed", State::notInstalled, false, true, false, true, nullptr },
    };

    ControllerHarness h;
    for (const auto& c : cases)
    {
        auto row = updatable ("a", "Alfa", c.withInstaller);
        row.updateState = c.state;
        row.busy = c.busy;
        // Built directly with an empty callback, since only its own button is inspected.
        ProductRowComponent card (h.controller(), row, {});
        card.setSize (900, 78);

        EXPECT_EQ (card.getUpdateButton().isVisible(), c.visible) << c.what;
        EXPECT_EQ (card.getUpdateButton().isEnabled(), c.enabled) << c.what;
        if (c.text != nullptr)
        {
            EXPECT_EQ (card.getUpdateButton().getButtonText(), utf8 (c.text)) << c.what;
        }
        if (c.visible)
        {
            // At 900 x 78 the 190 x 30 button sits 16 px from the right (694 + 190 = 884) and is
            // vertically centred ((78 - 30) / 2 = 24).
            EXPECT_EQ (card.getUpdateButton().getBounds(), juce::Rectangle<int> (694, 24, 190, 30)) << c.what;
        }
    }
}

TEST (ProductsView, CardsAreReusedByPosition)
{
    ProductsFixture f;
    std::vector<TrovikController::ProductRow> five;
    for (int i = 0; i < 5; ++i)
        five.push_back (updatable ("p" + juce::String (i), "Produto " + juce::String (i)));

    f.show (five);
    auto* first = f.view.getCard (0);
    auto* second = f.view.getCard (1);

    // The two remaining rows are p3 and p4, yet the first two card objects stay the same and just
    // take the new rows: cards are matched by index, not by id.
    f.show ({ five[3], five[4] });
    ASSERT_EQ (f.view.getNumCards(), 2);
    EXPECT_EQ (f.view.getCard (0), first);
    EXPECT_EQ (f.view.getCard (1), second);
    EXPECT_EQ (f.view.getCard (0)->getRow().id, "p3");

    f.show (five);
    EXPECT_EQ (f.view.getNumCards(), 5);
    EXPECT_EQ (f.view.getCard (0), first);
    EXPECT_EQ (f.view.getCard (4)->getRow().id, "p4");
    // Card 4 lands at 4 × 78 = 312 after the list grows back to five.
    EXPECT_EQ (f.view.getCard (4)->getBounds(), juce::Rectangle<int> (0, 312, 950, 78));
}

TEST (ProductsView, InitialsLineAndStateColours)
{
    struct InitialsCase
    {
        const char* shortName;
        const char* name;
        const char* initials;
    };
    // Initials come from the short name when it has text, else from the name. They are the first
    // letters of at most two words, in upper case, with repeated or outer spaces ignored, and
    // empty when both are empty.
    const InitialsCase initials[] = {
        { "Pad Garden Duo", "Quilvane Pad Garden", "PG" },
        { "", "Cathedra", "C" },
        { "", "", "" },
        { "  eco   duplo ", "x", "ED" },
        { "", "nubrelle eco", "NE" },
    };
    for (const auto& c : initials)
    {
        auto row = sampleRow ("id", c.name, c.shortName, "Nubrelle", State::upToDate, {});
        EXPECT_EQ (ProductRowComponent::initialsFor (row), c.initials) << c.shortName << "/" << c.name;
    }

    // Line names match regardless of case and of an accent the table knows ("Torvásse" as
    // TORVASSE) or when contained in a longer name ("Linha Sardelo"). Unknown and empty names
    // share one default colour.
    const std::pair<juce::String, juce::uint32> lines[] = {
        { "Nubrelle", 0xff3987e5 }, { "TORVASSE", 0xffd95926 },      { utf8 ("Torvásse"), 0xffd95926 },
        { "Quilvane", 0xff199e70 }, { "Linha Sardelo", 0xffc98500 }, { "Outra linha", 0xff4b63d6 },
        { "", 0xff4b63d6 },
    };
    for (const auto& [name, argb] : lines)
        EXPECT_EQ (ProductRowComponent::lineColourFor (name).getARGB(), argb) << name;

    // An unknown state value such as 0 falls back to the muted text colour, like notInstalled and
    // noVersionInfo.
    const std::pair<int, juce::Colour> states[] = {
        { State::notInstalled, TrovikLookAndFeel::textMuted },  { State::upToDate, TrovikLookAndFeel::good },
        { State::updateAvailable, TrovikLookAndFeel::warning }, { State::noVersionInfo, TrovikLookAndFeel::textMuted },
        { State::installing, TrovikLookAndFeel::accent },       { 0, TrovikLookAndFeel::textMuted },
    };
    for (const auto& [state, colour] : states)
        EXPECT_EQ (ProductRowComponent::stateColourFor (state), colour) << state;
}

TEST (ProductsView, CardTexts)
{
    auto row = sampleRow ("id", "Sardelo Mesa 8", "Mesa 8", "Sardelo", State::noVersionInfo, {});
    // A noVersionInfo row with no installed data reads as not installed, and its line text is the
    // bare line name.
    EXPECT_EQ (ProductRowComponent::installedTextFor (row), utf8 ("Não instalado"));
    EXPECT_EQ (ProductRowComponent::lineTextFor (row), "Sardelo");

    // Installed with an empty version gives a question mark; with no formats the line text gets no
    // separator.
    setInstalled (row, "", {});
    EXPECT_EQ (ProductRowComponent::installedTextFor (row), "Instalado: ?");
    EXPECT_EQ (ProductRowComponent::lineTextFor (row), "Sardelo");

    setInstalled (row, "1.2.0", { "VST3", "AU" });
    EXPECT_EQ (ProductRowComponent::installedTextFor (row), "Instalado: 1.2.0");
    // Formats are appended to the line name, each after " · ".
    EXPECT_EQ (ProductRowComponent::lineTextFor (row), utf8 ("Sardelo · VST3 · AU"));
}

TEST (ProductsView, AccentedNamesInAnyCaseGiveCapitalInitialsAndTheLinesColour)
{
    // Two cards that differ only in the letter case of their short names: their badges must look the same.
    ProductsFixture f;
    const auto name = utf8 ("Ébano Órbita"), line = utf8 ("TORVÁSSE");
    f.show ({ sampleRow ("a", name, utf8 ("ébano órbita"), line, State::upToDate, "Atualizado"),
              sampleRow ("b", name, utf8 ("ÉBANO ÓRBITA"), line, State::upToDate, "Atualizado") });

    // A lower-case short name with accented letters still yields capital accented initials.
    EXPECT_EQ (ProductRowComponent::initialsFor (f.view.getCard (0)->getRow()), utf8 ("ÉÓ"));

    const auto badgeOf = [&] (int index)
    {
        auto* card = f.view.getCard (index);
        // A 46-pixel-wide region from (16, 16), as tall as the card minus 32, holding the badge
        // with a 2-pixel border around it.
        return card->createComponentSnapshot ({ 16, 16, 46, card->getHeight() - 32 });
    };
    const auto lower = badgeOf (0), upper = badgeOf (1);

    // Exact per-pixel comparison: the two badges must render identically, not just similarly.
    int differing = 0;
    for (int y = 0; y < lower.getHeight(); ++y)
        for (int x = 0; x < lower.getWidth(); ++x)
            differing += lower.getPixelAt (x, y) != upper.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // The badge's outline, on its left edge, in the colour of the line that the lower-cased name contains.
    const auto outline = lower.getPixelAt (2, lower.getHeight() / 2);
    // The line name TORVÁSSE, written in capitals with an accent, still selects the same colour
    // the table above gives TORVASSE.
    EXPECT_EQ (outline.getRed(), 0xd9) << outline.toDisplayString (true);
    EXPECT_EQ (outline.getGreen(), 0x59);
    EXPECT_EQ (outline.getBlue(), 0x26);

    const std::pair<const char*, juce::uint32> lines[] = {
        { "TORVÁSSE", 0xffd95926 },
        { "Linha TORVÁSSE · FX", 0xffd95926 },
        { "NUBRELLE", 0xff3987e5 },
        { "TORVÂSSE", 0xff4b63d6 }, // another accent is another word
    };
    for (const auto& [lineName, argb] : lines)
        EXPECT_EQ (ProductRowComponent::lineColourFor (utf8 (lineName)).getARGB(), argb) << lineName;
}

TEST (ProductsView, CardColumnsAt900Pixels)
{
    ControllerHarness h;
    auto row = sampleRow ("id", "Torvasse Opala", "Opala", "Torvasse", State::upToDate, "Atualizado");
    setInstalled (row, "1.0.0", { "VST3" });
    ProductRowComponent card (h.controller(), row, {});
    card.setSize (900, 78);

    const auto image = card.createComponentSnapshot (card.getLocalBounds());
    // Antialiasing can shift a channel a little, so colours within 7 per channel count as equal.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) < 8 && std::abs (a.getGreen() - b.getGreen()) < 8
            && std::abs (a.getBlue() - b.getBlue()) < 8;
    };

    // The badge's outline on its left edge (x 18), and the state dot's centre at (282, 52).
    EXPECT_TRUE (near (image.getPixelAt (18, 39), juce::Colour (0xffd95926)))
        << image.getPixelAt (18, 39).toDisplayString (true);
    // Two pixels further left is outside the outline, which pins the outline to x 18.
    EXPECT_FALSE (near (image.getPixelAt (16, 39), juce::Colour (0xffd95926)));
    EXPECT_TRUE (near (image.getPixelAt (282, 52), TrovikLookAndFeel::good))
        << image.getPixelAt (282, 52).toDisplayString (true);
    // x 276 is left of the dot, so the dot starts at or after 277.
    EXPECT_FALSE (near (image.getPixelAt (276, 52), TrovikLookAndFeel::good));

    // A card narrower than 232 px keeps its background, and its badge moves left of the badge column (x -5).
    card.setSize (200, 78);
    const auto narrow = card.createComponentSnapshot (card.getLocalBounds());
    // At x 150 the narrow card still shows its card fill.
    EXPECT_TRUE (near (narrow.getPixelAt (150, 39), juce::Colour (0xff17171a)));
    EXPECT_TRUE (near (narrow.getPixelAt (36, 39), juce::Colour (0xffd95926)));
}

TEST (ProductsView, AFailedUpdateShowsItsMessageUnderTheProductsName)
{
    ProductsFixture f;
    // Temporary files are redirected into the harness home folder for this test.
    ScopedEnvironment tmp ("TMPDIR", f.h.home.folder().getFullPathName());
    const auto processes = f.h.home.folder().getChildFile ("processos.txt");
    // An empty file is created and passed through TROVIK_TOOLS_PROCESSES.
    processes.create();
    ScopedEnvironment noHosts ("TROVIK_TOOLS_PROCESSES", processes.getFullPathName());

    auto row = updatable ("com.ostrevalda.nubrellecathedra", "Nubrelle Cathedra");
    // The installer points at a path on the harness portal that the test expects to fail, so the
    // update ends in an error message.
    row.installerUrl = f.h.portal.url ("/pacotes/ausente.pkg");
    f.show ({ row });

    f.view.getCard (0)->getUpdateButton().triggerClick();
    // Waits for both the box and the job count reaching zero, so the job has finished before the
    // fixture is torn down.
    ASSERT_TRUE (pumpUntil ([&] { return ! f.messages.empty() && f.h.controller().activeJobs.load() <= 0; }));
    // The title names the product being updated.
    EXPECT_EQ (f.messages.front().first, utf8 ("Atualização de Nubrelle Cathedra"));
    EXPECT_TRUE (f.messages.front().second.isNotEmpty());
}

TEST (ProductsView, UpdateAllReportsWhenNothingCanBeInstalled)
{
    ProductsFixture f;
    f.show ({ updatable ("a", "Alfa", false) });

    // The only available update has no installer, so update-all has nothing to install and reports
    // it in a box.
    f.view.getUpdateAllButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! f.messages.empty(); }));
    EXPECT_EQ (f.messages.front().first, utf8 ("Atualização"));
    EXPECT_EQ (f.messages.front().second, utf8 ("Nenhuma atualização disponível para instalar."));
}

TEST (ProductsView, APressForAProductNoLongerListedDoesNothing)
{
    ProductsFixture f;
    f.show ({ updatable ("a", "Alfa") });
    // The card keeps showing row "a" and its button stays reachable while the controller moves on.
    auto& button = f.view.getCard (0)->getUpdateButton();

    // The controller's rows change without the view being told.
    f.h.controller().rows = { updatable ("b", "Beta") };
    button.triggerClick();
    // Processes pending messages so that any job or box the click might start would already show.
    drainMessages();
    // The card's product id no longer matches any controller row, so the click starts no job and
    // shows no box.
    EXPECT_EQ (f.h.controller().activeJobs.load(), 0);
    EXPECT_TRUE (f.messages.empty());
}

} // namespace
} // namespace trovik::test
