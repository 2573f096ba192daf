// Renders the window's content, its cards and its question box with realistic rows, orders and preferences to PNG
// files beside the test program (ui-renders/), for people to look at, and reads back the pixels that show each
// picture is right: fills exactly where a colour is fixed, with a little slack only where the edge of a shape can
// touch the point, and the ink of texts, whose glyph edges blend into their background.

#include "UiSamples.h"
#include "UiTestSupport.h"
#include "support/ControllerHarness.h"
#include "support/MessagePump.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace trovik::test
{
namespace
{
// Colours the pictures must contain, compared against pixels read back from snapshots.
const juce::Colour viewBackground { 0xff0c0c0d };
// Translucent, so header pixels are checked against it composed over viewBackground with over().
const juce::Colour headerFill { 0xe617171a };
const juce::Colour footerFill { 0xff17171a };
const juce::Colour cardFill { 0xff17171a };
const juce::Colour separator { 0xff27272c };
const juce::Colour divider { 0xff35353b };
const juce::Colour raisedFill { 0xff2a2a2f };
const juce::Colour primaryFill { 0xff334fb4 };
const juce::Colour trackFill { 0xff1f1f23 };
const juce::Colour primaryText { 0xfff3f3f1 };
const juce::Colour secondaryText { 0xffb9b9b3 };
// Fully transparent, as snapshot pixels are outside a card's rounded shape.
const juce::Colour nothing { 0x00000000 };

// A text's ink is the colour of the pixels its glyph stems cover whole; at 11 to 16 points every text here has some.
// The slack is for a coverage that rounds to one short of full.
constexpr int inkTolerance = 3;

// Renders go into a ui-renders folder next to the test executable, so every build keeps its own
// pictures.
juce::File renderFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("ui-renders");
}

// createDirectory also succeeds when the folder exists. The old file is deleted because a
// FileOutputStream on an existing file writes from its end, which would leave stale bytes after a
// shorter PNG.
void savePng (const juce::Image& image, const juce::String& name)
{
    const auto folder = renderFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << name;
}

/** What the renderer makes of `above` filled over `below`, to the bit. */
juce::Colour over (juce::Colour below, juce::Colour above)
{
    // A cleared 1-pixel ARGB image, so the result is exactly the renderer's own blending, without
    // working out alpha mixing by formula.
    juce::Image pixel (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (pixel);
    g.fillAll (below);
    g.setColour (above);
    g.fillRect (0, 0, 1, 1);
    return pixel.getPixelAt (0, 0);
}

// The largest per-channel difference, alpha included: (255, 10, 20, 30) against (255, 12, 25, 30)
// gives 5.
int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

std::string show (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}

/** A pixel and the colour it must have: exactly, or within `tolerance` per channel where an edge can touch it. */
struct Probe
{
    std::string what;
    juce::Point<int> at;
    juce::Colour colour;
    int tolerance = 0;
};

// Each probe must be within its tolerance; the default of 0 demands the exact colour.
void expectPixels (const juce::Image& image, const std::vector<Probe>& probes, const juce::String& picture)
{
    for (const auto& p : probes)
    {
        const auto actual = image.getPixelAt (p.at.x, p.at.y);
        EXPECT_LE (distance (actual, p.colour), p.tolerance) << picture << ": " << p.what << " at " << p.at.toString()
                                                             << " is " << show (actual) << ", not " << show (p.colour);
    }
}

/** The pixel of the area that stands out most from the background: a text's ink, or the background itself. */
juce::Colour inkIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    // Starting from the background means an area with nothing drawn returns the background itself.
    // The strict comparison keeps the first pixel found in row order when several are equally far.
    auto ink = background;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt (x, y); distance (c, background) > distance (ink, background))
                ink = c;
    return ink;
}

/** The smallest rectangle that holds every pixel of the area differing from the background. */
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    // Any pixel not exactly the background counts, antialiased fringes included; an area with no
    // such pixel gives an empty rectangle.
    juce::Rectangle<int> bounds;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != background)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                          : bounds.getUnion (juce::Rectangle<int> (x, y, 1, 1));
    return bounds;
}

/** An area on a background and the colour of what is written there; the background colour means that nothing is. */
struct Ink
{
    std::string what;
    juce::Rectangle<int> area;
    juce::Colour background;
    juce::Colour colour;
};

void expectInk (const juce::Image& image, const std::vector<Ink>& inks, const juce::String& picture)
{
    for (const auto& i : inks)
    {
        const auto actual = inkIn (image, i.area, i.background);
        // Expecting the background means nothing may be drawn at all, so no slack; real ink gets
        // inkTolerance.
        const auto tolerance = i.colour == i.background ? 0 : inkTolerance;
        EXPECT_LE (distance (actual, i.colour), tolerance) << picture << ": " << i.what << " in " << i.area.toString()
                                                           << " is " << show (actual) << ", not " << show (i.colour);
    }
}

/** Where a picture is not fully transparent. */
juce::Rectangle<int> opaqueBounds (const juce::Image& image)
{
    // Any alpha above zero counts, so faint edge pixels of the picture are included.
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                          : bounds.getUnion (juce::Rectangle<int> (x, y, 1, 1));
    return bounds;
}

void expectSamePixels (const juce::Image& image, const juce::Image& expected, juce::Rectangle<int> area,
                       const juce::String& picture)
{
    // Counts every mismatch but records only the first, since the post-increment is zero only on
    // the first differing pixel.
    int differing = 0;
    juce::Point<int> first;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != expected.getPixelAt (x, y) && differing++ == 0)
                first = { x, y };

    EXPECT_EQ (differing, 0) << picture << " in " << area.toString() << ": first at " << first.toString() << " is "
                             << show (image.getPixelAt (first.x, first.y)) << ", not "
                             << show (expected.getPixelAt (first.x, first.y));
}

juce::Rectangle<int> boundsIn (juce::Component& parent, juce::Component& child)
{
    // Converts the child's bounds into the parent's coordinates, so cards inside scrolled
    // viewports can be probed in the window's snapshot.
    return parent.getLocalArea (&child, child.getLocalBounds());
}

/** A pill's own fill, clear of its rounded ends and of its centred text. */
juce::Point<int> insidePill (juce::Rectangle<int> pill)
{
    // A third of the height in from the left edge, past the rounded end. For a pill (100, 10, 170,
    // 32): (100 + 10, 26).
    return { pill.getX() + pill.getHeight() / 3, pill.getCentreY() };
}

/** The window's content with sample rows and orders and a download in progress. */
struct SampleWindow
{
    SampleWindow()
    {
        // Rows, orders and summary are set before MainComponent is built, then notifyChanged lets
        // the views read them. The status adds a progress of 0.33 for the footer bar.
        auto& controller = h.controller();
        controller.rows = sampleRows();
        controller.orders = sampleOrders();
        controller.summary = sampleSummary();
        main = std::make_unique<MainComponent> (controller, h.catalog);
        controller.notifyChanged();
        controller.setStatus (utf8 ("Baixando Nubrelle Cathedra 2.1.0… 4,2 MB de 12,6 MB"), 0.33);
    }

    juce::Image render (int tab, int w, int h)
    {
        // Sizes before choosing the tab, so the tab is laid out at the requested size when shown.
        main->setSize (w, h);
        main->showTab (tab);

        // The progress bar takes up a new value on its own timer: wait until it draws more than its track.
        auto& bar = main->getProgressBar();
        // Polls for up to 10000 ms until the bar's pixel at (4, 4) is no longer the bare track
        // colour.
        pumpUntil ([&bar] { return bar.createComponentSnapshot (bar.getLocalBounds()).getPixelAt (4, 4) != trackFill; },
                   10000);
        return main->createComponentSnapshot (main->getLocalBounds());
    }

    ControllerHarness h;
    std::unique_ptr<MainComponent> main;
};

TEST (Render, EveryTabAtTheDefaultAndTheMinimumSize)
{
    SampleWindow window;
    auto& main = *window.main;
    const char* tabNames[] = { "products", "orders", "preferences" };
    // The header's colour as it ends up over the view's background.
    const auto header = over (viewBackground, headerFill);

    // The default and the minimum window sizes; all coordinates below are taken from w and h.
    for (const auto size : { juce::Point<int> (1000, 660), juce::Point<int> (860, 540) })
    {
        const auto w = size.x;
        const auto h = size.y;

        for (int tab = 0; tab < 3; ++tab)
        {
            const auto name = juce::String (tabNames[tab]) + "-" + juce::String (w) + "x" + juce::String (h);
            const auto image = window.render (tab, w, h);
            savePng (image, name);

            // Near the footer's right end the bar is filled at w - 236 and still empty at w - 25,
            // since progress is a third.
            std::vector<Probe> probes = {
                { "header", { 250, 8 }, header },
                { "footer", { w - 1, h - 1 }, footerFill },
                { "progress bar's filled part", { w - 236, h - 18 }, TrovikLookAndFeel::accent },
                { "progress track", { w - 25, h - 18 }, trackFill },
            };
            // The status line's ink is sought in its left 400 px of the 36-pixel footer.
            std::vector<Ink> inks = {
                { "version", main.getVersionLabel().getBounds(), header, TrovikLookAndFeel::textMuted },
                { "status line", { 20, h - 36, 400, 36 }, footerFill, secondaryText },
            };

            // The chosen tab is a filled pill with bright text, the others show their text on the header.
            for (int i = 0; i < 3; ++i)
            {
                const auto what = "tab " + std::to_string (i);
                const auto bounds = main.getTab (i).getBounds();
                const auto chosen = i == tab;
                // The chosen tab shows raisedFill inside its pill; the others show the bare header
                // there.
                probes.push_back ({ what, insidePill (bounds), chosen ? raisedFill : header });
                // Shrinking by 12 and 6 keeps the ink search inside the pill, clear of its edge.
                inks.push_back ({ what, bounds.reduced (12, 6), chosen ? raisedFill : header,
                                  chosen ? primaryText : secondaryText });
            }

            if (tab == 0)
            {
                auto& view = main.getProductsView();
                auto& card = *view.getCard (0);
                const auto cardArea = boundsIn (main, card);
                probes.push_back (
                    { "Atualizar tudo", insidePill (boundsIn (main, view.getUpdateAllButton())), primaryFill });
                // (18, 39) is the badge outline's left edge within a 78-pixel card; the colour is
                // the one expected for the first sample row's line.
                probes.push_back ({ "first card's badge outline", cardArea.getPosition() + juce::Point<int> (18, 39),
                                    juce::Colour (0xff3987e5) });
                probes.push_back ({ "first card's update button", insidePill (boundsIn (main, card.getUpdateButton())),
                                    primaryFill });
            }
            else if (tab == 1)
            {
                auto& view = main.getOrdersView();
                probes.push_back (
                    { "submit button", insidePill (boundsIn (main, view.getSubmitButton())), primaryFill });
                const auto answered = boundsIn (main, *view.getCard (0));
                // Order lines start 60 px below the card top: title at 12 for 22, e-mail at 34 for
                // 18, and an 8-pixel gap (12 + 22 + 18 + 8 = 60).
                inks.push_back ({ "answered order's lines",
                                  { answered.getX() + 16, answered.getY() + 60, 600, 36 },
                                  cardFill,
                                  secondaryText });

                // The unanswered order is the third card, below the fold at the minimum size.
                const auto failed = boundsIn (main, *view.getCard (2));
                // Only checked when the whole card is inside the viewport, true at the default
                // size.
                if (boundsIn (main, view.getViewport()).contains (failed))
                    inks.push_back ({ "failed order's line",
                                      { failed.getX() + 16, failed.getY() + 60, 600, 20 },
                                      cardFill,
                                      TrovikLookAndFeel::warning });
            }
            else
            {
                auto& view = main.getPreferencesView();
                const auto toggle = boundsIn (main, view.getAutoInstallToggle());
                // 30 px into the toggle, on the switch's track, which shows trackFill while it is
                // off.
                probes.push_back ({ "switch that is off", { toggle.getX() + 30, toggle.getCentreY() }, trackFill });
                probes.push_back ({ "Salvar", insidePill (boundsIn (main, view.getSaveButton())), raisedFill });
                probes.push_back (
                    { "check for updates", insidePill (boundsIn (main, view.getCheckUpdateButton())), primaryFill });
            }

            expectPixels (image, probes, name);
            expectInk (image, inks, name);
        }
    }
}

TEST (Render, HeaderLogoTitleAndFooter)
{
    SampleWindow window;
    const auto header = over (viewBackground, headerFill);

    for (const auto size : { juce::Point<int> (1000, 660), juce::Point<int> (860, 540) })
    {
        const auto w = size.x;
        const auto h = size.y;
        const auto image = window.render (0, w, h);
        const auto name = "header-and-footer-" + juce::String (w) + "x" + juce::String (h);

        // The header covers rows 0 to 62 with its separator on row 63; the footer separator is h -
        // 36 rows down. The divider occupies column 114 from row 22 to 41, and the probes around
        // it bound it to that one column.
        expectPixels (image,
                      {
                          { "header's left end", { 0, 0 }, header },
                          { "header's right end", { w - 1, 62 }, header },
                          { "separator under the header", { 0, 63 }, separator },
                          { "separator under the header", { w - 1, 63 }, separator },
                          { "body under the header", { w / 2, 64 }, viewBackground },
                          { "left of the logo", { 23, 32 }, header },
                          { "above the logo", { 60, 16 }, header },
                          { "below the logo", { 60, 47 }, header },
                          { "right of the logo", { 105, 32 }, header },
                          { "divider's top", { 114, 22 }, divider },
                          { "divider's bottom", { 114, 41 }, divider },
                          { "above the divider", { 114, 21 }, header },
                          { "below the divider", { 114, 42 }, header },
                          { "left of the divider", { 113, 32 }, header },
                          { "right of the divider", { 115, 32 }, header },
                          { "body above the footer", { w / 2, h - 37 }, viewBackground },
                          { "separator over the footer", { 0, h - 36 }, separator },
                          { "separator over the footer", { w - 1, h - 36 }, separator },
                          { "footer", { 5, h - 18 }, footerFill },
                          { "footer's bottom", { w - 1, h - 1 }, footerFill },
                      },
                      name);

        // The logo 30 pixels high from (24, 17): where its picture has content, and what, scaled alike.
        const auto& logo = window.main->getLogo();
        // The logo is drawn 30 px high: a 120-pixel-tall picture would give a scale of 0.25.
        const auto scale = 30.0f / (float) logo.getHeight();
        // Maps a point in the logo picture to the window, from the (24, 17) origin.
        const auto toWindow = [scale] (juce::Point<float> p) { return juce::Point<float> (24, 17) + p * scale; };
        const auto content = opaqueBounds (logo).toFloat();
        const auto expected =
            juce::Rectangle<float> (toWindow (content.getTopLeft()), toWindow (content.getBottomRight()));
        // Scaling down can fade the outermost pixel column or row away.
        const auto drawn = inkBounds (image, { 0, 0, 113, 63 }, header).toFloat();
        // Each edge of the drawn logo must lie within 1.5 px of the scaled picture's content edge.
        for (const auto& [edge, at, want] :
             { std::tuple ("left", drawn.getX(), expected.getX()), std::tuple ("top", drawn.getY(), expected.getY()),
               std::tuple ("right", drawn.getRight(), expected.getRight()),
               std::tuple ("bottom", drawn.getBottom(), expected.getBottom()) })
            EXPECT_NEAR (at, want, 1.5f) << name << ": the logo's " << edge << " edge";

        // The icon's face left of its ring, where the picture's gradient is smooth.
        const juce::Point<int> face (28, 32);
        // Maps the window pixel's centre back into the picture: (28.5, 32.5) - (24, 17) = (4.5,
        // 15.5), divided by scale and truncated.
        const auto source =
            ((face.toFloat() + juce::Point<float> (0.5f, 0.5f) - juce::Point<float> (24, 17)) / scale).toInt();
        expectPixels (image, { { "logo's face", face, logo.getPixelAt (source.x, source.y), inkTolerance } }, name);

        // The title is sought between the divider and x 316, over the full header height.
        const auto title = inkBounds (image, { 116, 0, 200, 63 }, header);
        // Its ink must start at x 126 or 127 and sit centred within 2 px of row 32, the header's
        // middle.
        EXPECT_GE (title.getX(), 126) << name << " " << title.toString();
        EXPECT_LE (title.getX(), 127) << name << " " << title.toString();
        EXPECT_NEAR (title.getCentreY(), 32, 2) << name << " " << title.toString();
        expectInk (image, { { "title", title, header, TrovikLookAndFeel::textMuted } }, name);
    }
}

TEST (Render, QuestionBox)
{
    // Alert windows need a display, so without one the test is skipped.
    if (! haveDisplay())
        GTEST_SKIP() << "an alert window needs a display: run under scripts/with-display";

    ControllerHarness h;
    auto& controller = h.controller();
    MainComponent main (controller, h.catalog);

    int answers = 0;
    // The callback counts its calls and expects the answer "no", the button clicked below.
    controller.askYesNo (
        "Remover pedido",
        utf8 ("Remover o pedido #1001 deste computador? Os plugins já instalados não serão removidos."),
        [&] (bool yes)
        {
            ++answers;
            EXPECT_FALSE (yes);
        });
    // Exactly one alert window is open.
    ASSERT_EQ (openAlertWindows().size(), 1u);
    auto& box = *openAlertWindows().front();
    EXPECT_EQ (box.getWidth(), 446);
    EXPECT_EQ (box.getHeight(), 210);

    const auto image = box.createComponentSnapshot (box.getLocalBounds());
    savePng (image, "dialog-question");

    // buttonOf finds a button of the box by its text.
    auto* yes = buttonOf (box, "Sim");
    auto* no = buttonOf (box, utf8 ("Não"));
    ASSERT_NE (yes, nullptr);
    ASSERT_NE (no, nullptr);

    const juce::Colour background { 0xff17171a };
    const juce::Colour outline { 0xff35353b };
    expectPixels (image,
                  {
                      { "outline", { box.getWidth() / 2, 0 }, outline },
                      { "outline", { box.getWidth() - 1, box.getHeight() / 2 }, outline, 2 },
                      { "background", { box.getWidth() / 2, 1 }, background },
                      { "background", { box.getWidth() - 10, box.getHeight() - 10 }, background },
                      { "Sim", insidePill (yes->getBounds()), raisedFill },
                      { "Não", insidePill (no->getBounds()), raisedFill },
                  },
                  "question box");
    expectInk (image,
               { { "Sim", yes->getBounds().reduced (8), raisedFill, primaryText },
                 { "Não", no->getBounds().reduced (8), raisedFill, primaryText },
                 { "message", { 100, 60, 300, 60 }, background, primaryText } },
               "question box");

    no->triggerClick();
    // Clicking "Não" must close the box within 5000 ms and call the callback exactly once.
    EXPECT_TRUE (pumpUntil ([&] { return openAlertWindows().empty(); }, 5000));
    EXPECT_EQ (answers, 1);
}

/** Renders cards with the application's look and feel, as the views show them. */
struct CardRenderer
{
    // The look and feel is attached only for the snapshot and detached before returning, so the
    // card no longer refers to the renderer's look and feel afterwards.
    juce::Image render (juce::Component& card, int w, int h)
    {
        card.setLookAndFeel (&lookAndFeel);
        card.setSize (w, h);
        auto image = card.createComponentSnapshot (card.getLocalBounds());
        card.setLookAndFeel (nullptr);
        return image;
    }

    /** The cards one under the other, on the view's background. */
    void save (const std::vector<juce::Image>& cards, const juce::String& name)
    {
        int height = 0;
        for (const auto& card : cards)
            height += card.getHeight();

        // Needs at least one card, and takes the first card's width for the whole sheet.
        juce::Image sheet (juce::Image::ARGB, cards.front().getWidth(), height, true);
        juce::Graphics g (sheet);
        // Transparent pixels outside the cards' rounded shapes show the view's background on the
        // sheet.
        g.fillAll (viewBackground);
        int y = 0;
        for (const auto& card : cards)
        {
            g.drawImageAt (card, 0, y);
            y += card.getHeight();
        }
        savePng (sheet, name);
    }

    ControllerHarness h;
    TrovikLookAndFeel lookAndFeel;
};

TEST (Render, ProductCardBadgeDotAndButton)
{
    using State = TrovikController::UpdateState;
    struct Case
    {
        const char* what;
        const char* lineName;
        int state;
        bool busy;
        bool withInstaller;
        const char* updateText;
        juce::uint32 line;
        juce::Colour dot;
        juce::Colour button;
    };
    // Where no button is drawn, the button's probe points show the card fill.
    const auto noButton = cardFill;
    // A disabled button is primaryFill at 45 % of its alpha, blended over the card as the renderer
    // does it.
    const auto disabledButton = over (cardFill, primaryFill.withMultipliedAlpha (0.45f));
    const Case cases[] = {
        { "up to date", "Torvasse", State::upToDate, false, true, "Atualizado", 0xffd95926, TrovikLookAndFeel::good,
          noButton },
        { "update", "Nubrelle", State::updateAvailable, false, true, "Versão 2.1.0 disponível", 0xff3987e5,
          TrovikLookAndFeel::warning, primaryFill },
        { "update being installed", "Quilvane", State::updateAvailable, true, true, "Versão 2.1.0 disponível",
          0xff199e70, TrovikLookAndFeel::warning, disabledButton },
        { "update without installer", "Sardelo", State::updateAvailable, false, false,
          "Versão 2.1.0 disponível (sem instalador para esta plataforma, peça ao suporte)", 0xffc98500,
          TrovikLookAndFeel::warning, noButton },
        { "installing, other line", "Outra linha", State::installing, true, true, "Instalando a versão 2.1.0…",
          0xff4b63d6, TrovikLookAndFeel::accent, noButton },
        { "not installed", "Nubrelle", State::notInstalled, false, true, "Não instalado · versão atual 2.1.0",
          0xff3987e5, TrovikLookAndFeel::textMuted, noButton },
    };

    CardRenderer renderer;
    std::vector<juce::Image> images;

    for (const auto& c : cases)
    {
        auto row = sampleRow ("com.ostrevalda.produto", "Produto Ferro Bus", "Ferro Bus", c.lineName, c.state,
                              utf8 (c.updateText));
        // Only installed states get an installed version and formats.
        if (c.state != State::notInstalled)
            setInstalled (row, "2.0.1", { "VST3", "AU" });
        setLatest (row, "2.1.0", c.withInstaller);
        row.busy = c.busy;

        // At 900 x 78: badge (18, 18, 42, 42); text columns from 76 (202 wide) and 278 (203 wide); bands 12 to 39
        // and 39 to 66; state dot (278, 48, 8, 8); update button (694, 24, 190, 30).
        ProductRowComponent card (renderer.h.controller(), row, {});
        const auto image = renderer.render (card, 900, 78);
        images.push_back (image);

        const juce::Colour line (c.line);
        // The badge is filled with the line colour at alpha 0x2e over the card.
        const auto badgeFill = over (cardFill, line.withAlpha ((juce::uint8) 0x2e));
        // clang-format off
        expectPixels (image, {
            { "above the card",         { 450, 2 },  nothing },
            { "card's top",             { 450, 3 },  cardFill },
            { "card's bottom",          { 450, 74 }, cardFill },
            { "below the card",         { 450, 75 }, nothing },
            { "card's rounded corner",  { 0, 3 },    nothing },
            { "badge's left edge",      { 18, 39 },  line },
            { "badge's right edge",     { 59, 39 },  line },
            { "badge's top edge",       { 39, 18 },  line },
            { "badge's bottom edge",    { 39, 59 },  line },
            { "badge's fill",           { 22, 39 },  badgeFill },
            { "badge's fill",           { 39, 22 },  badgeFill },
            { "left of the badge",      { 17, 39 },  cardFill },
            { "right of the badge",     { 60, 39 },  cardFill },
            { "above the badge",        { 39, 17 },  cardFill },
            { "below the badge",        { 39, 60 },  cardFill },
            { "state dot",              { 282, 52 }, c.dot },
            { "left of the dot",        { 277, 52 }, cardFill },
            { "right of the dot",       { 287, 52 }, cardFill },
            { "above the dot",          { 282, 47 }, cardFill },
            { "below the dot",          { 282, 57 }, cardFill },
            { "update button",          { 704, 39 }, c.button },
            { "update button's top",    { 789, 25 }, c.button },
            { "update button's bottom", { 789, 52 }, c.button },
            { "left of the button",     { 693, 39 }, cardFill },
            { "right of the button",    { 884, 39 }, cardFill },
            { "above the button",       { 789, 23 }, cardFill },
            { "below the button",       { 789, 55 }, cardFill },
        }, c.what);
        // clang-format on
        expectInk (image,
                   {
                       { "initials", { 24, 24, 30, 30 }, badgeFill, line },
                       { "between badge and texts", { 60, 4, 15, 70 }, cardFill, cardFill },
                       { "name", { 76, 12, 202, 27 }, cardFill, primaryText },
                       { "line and formats", { 76, 39, 202, 27 }, cardFill, TrovikLookAndFeel::textMuted },
                       { "installed version", { 278, 12, 203, 27 }, cardFill, secondaryText },
                       { "update text", { 292, 39, 189, 27 }, cardFill, c.dot },
                       { "right of the text columns", { 481, 4, 212, 70 }, cardFill, cardFill },
                   },
                   c.what);
    }

    renderer.save (images, "product-cards-900x78");
}

TEST (Render, OrderCardBands)
{
    struct Case
    {
        const char* what;
        TrovikController::OrderState order;
        juce::Colour lines;
    };
    // An order whose single entitlement has a title far too long for the 668-pixel column, to show
    // the line being cut.
    auto longTitle = sampleOrder ("1090", "rui@exemplo.com.br", "Rui Prado", true);
    longTitle.info.entitlements = { sampleEntitlement (
        "product", "com.ostrevalda.padgarden", {},
        utf8 ("Pacote de estúdio com todos os plugins de síntese, efeitos, mixagem e masterização da OSTREVALDA, "
              "versão completa com todas as expansões de timbres")) };
    const Case cases[] = {
        { "answered, two lines", sampleOrders()[0], secondaryText },
        { "look-up failed", sampleOrders()[2], TrovikLookAndFeel::warning },
        { "answered, a line too long", longTitle, secondaryText },
    };

    CardRenderer renderer;
    // The catalog's embedded data is loaded before cards are built from it.
    renderer.h.catalog.loadEmbedded();
    std::vector<juce::Image> images;

    for (const auto& c : cases)
    {
        // At 800 wide: text column (16, 12, 668); bands title 22, e-mail 18, gap 8, then 20 per line, the last
        // one cut to 16 by the card's height of 68 + 20 per line; remove button (694, 14, 90, 28).
        OrderCard card (c.order, renderer.h.catalog, {});
        // The card is rendered at its own preferred height, which sets every band below.
        const auto h = card.getPreferredHeight();
        const auto image = renderer.render (card, 800, h);
        images.push_back (image);

        // The card is drawn from row 4 to h - 5, inset from the image's top and bottom.
        expectPixels (image,
                      {
                          { "above the card", { 400, 3 }, nothing },
                          { "card's top", { 400, 4 }, cardFill },
                          { "card's bottom", { 400, h - 5 }, cardFill },
                          { "below the card", { 400, h - 4 }, nothing },
                          { "card's rounded corner", { 0, 4 }, nothing },
                          { "card's left edge", { 0, h / 2 }, cardFill },
                          { "card's right edge", { 799, h / 2 }, cardFill, 2 },
                          { "remove button has no fill", insidePill (card.getRemoveButton().getBounds()), cardFill },
                      },
                      c.what);

        std::vector<Ink> inks = {
            { "title", { 16, 12, 668, 22 }, cardFill, primaryText },
            { "e-mail and date", { 16, 34, 668, 18 }, cardFill, TrovikLookAndFeel::textMuted },
            { "Remover", card.getRemoveButton().getBounds(), cardFill, secondaryText },
        };
        const auto& lines = card.getLines();
        for (int i = 0; i < lines.size(); ++i)
            inks.push_back ({ "line " + std::to_string (i + 1),
                              { 16, 60 + 20 * i, 668, i == lines.size() - 1 ? 16 : 20 },
                              cardFill,
                              c.lines });
        expectInk (image, inks, c.what);

        // Each text where its band puts it, to the pixel: the same texts drawn alone into the bands' rectangles.
        juce::Image bands (juce::Image::ARGB, 800, h, true);
        {
            juce::Graphics g (bands);
            g.fillAll (cardFill);
            const auto draw =
                [&g] (const juce::String& text, juce::Font font, juce::Colour colour, juce::Rectangle<int> band)
            {
                g.setFont (font);
                g.setColour (colour);
                g.drawText (text, band, juce::Justification::centredLeft, true);
            };
            draw (OrderCard::titleFor (c.order), { 15.0f, juce::Font::bold }, primaryText, { 16, 12, 668, 22 });
            draw (OrderCard::detailFor (c.order), { 12.0f }, TrovikLookAndFeel::textMuted, { 16, 34, 668, 18 });
            for (int i = 0; i < lines.size(); ++i)
                draw (lines[i], { 13.0f }, c.lines, { 16, 60 + 20 * i, 668, juce::jmin (20, h - 12 - (60 + 20 * i)) });
        }
        // The compared area runs from x 4 to 693, covering the text column but stopping before the
        // remove button at 694.
        expectSamePixels (image, bands, { 4, 12, 690, h - 24 }, juce::String (c.what) + ", texts");
    }

    renderer.save (images, "order-cards-800");
}

TEST (Render, ProductsWithNothingInstalled)
{
    ControllerHarness h;
    auto& controller = h.controller();
    // No rows are set, only a summary of zero plugins.
    controller.summary = utf8 ("0 plugins instalados · 0 atualizações");

    MainComponent main (controller, h.catalog);
    controller.notifyChanged();
    // A progress of -1 comes with the status, and the footer probe below expects no bar to be
    // drawn.
    controller.setStatus (controller.summary, -1.0);

    // Snapshot at the component's own size, which the probe coordinates take as 1000 x 660.
    const auto image = main.createComponentSnapshot (main.getLocalBounds());
    savePng (image, "products-empty-1000x660");

    auto& view = main.getProductsView();
    expectPixels (
        image,
        {
            { "Atualizar tudo's empty slot", insidePill (boundsIn (main, view.getUpdateAllButton())), viewBackground },
            { "no progress bar", { 1000 - 236, 660 - 18 }, footerFill },
        },
        "products-empty");
    expectInk (
        image,
        { { "empty-state text", boundsIn (main, view.getEmptyLabel()), viewBackground, TrovikLookAndFeel::textMuted },
          { "status line", { 20, 624, 400, 36 }, footerFill, secondaryText } },
        "products-empty");
}

} // namespace
} // namespace trovik::test
