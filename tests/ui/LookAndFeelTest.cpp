/*
 * Paints TrovikLookAndFeel's drawing methods into cleared off-screen ARGB images and checks chosen
 * pixels against expected colours, within the small per-channel tolerance of near(). The button
 * tests cover the fill by state, the ghost and outline properties, the ButtonStyle helpers and the
 * button font; later tests cover the switch drawn for toggle buttons, the progress bar's fill and
 * sweep, the scroll bar thumb and, with a display, the text editor's focus outline. Because the
 * images start transparent, an alpha of 0 means nothing was drawn at that pixel.
 */
#include "UiTestSupport.h"
#include "ui/TrovikLookAndFeel.h"

#include <gtest/gtest.h>

namespace trovik
{
namespace
{
// Literal colours the look and feel is expected to paint; the tests compare against these instead
// of reading them back from the look and feel.
const juce::Colour buttonFill { 0xff2a2a2f };
const juce::Colour ghostHover { 0xff1f1f23 };
const juce::Colour outlineColour { 0xff35353b };

// Anti-aliasing and blending shift channels by a step or two, so two colours match when each of
// the four channels differs by at most `tolerance`; e.g. 0xff2a2a2f and 0xff2c292f match at the
// default 2.
bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// ARGB text, alpha included, for failure messages.
juce::String describe (juce::Colour c)
{
    return c.toDisplayString (true);
}

struct ButtonCase
{
    const char* name;
    bool ghost;
    bool enabled;
    bool highlighted;
    bool down;
    juce::Colour centre; // transparent black: nothing drawn there
};

// Calls drawButtonBackground directly with the button's own buttonColourId, so hover and press
// come from the arguments rather than from a mouse.
juce::Image paintButton (TrovikLookAndFeel& lookAndFeel, juce::TextButton& button, bool highlighted, bool down)
{
    // The true clears the image, so any pixel the drawing skips stays transparent black and
    // compares equal to juce::Colour().
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    lookAndFeel.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), highlighted,
                                      down);
    return image;
}

TEST (LookAndFeel, ButtonFillFollowsStateAndGhostProperty)
{
    // The centre pixel (60, 15) of the 120 × 30 button is read. Hover brightens by 0.08, press
    // darkens by 0.1 on top of any hover, a disabled button keeps 0.45 of its alpha, and a ghost
    // shows ghostHover only when highlighted, pressed or not.
    const ButtonCase cases[] = {
        { "plain", false, true, false, false, buttonFill },
        { "hovered brightens", false, true, true, false, buttonFill.brighter (0.08f) },
        { "pressed darkens", false, true, false, true, buttonFill.darker (0.1f) },
        { "pressed under the mouse", false, true, true, true, buttonFill.brighter (0.08f).darker (0.1f) },
        { "disabled keeps 45 % alpha", false, false, false, false, buttonFill.withMultipliedAlpha (0.45f) },
        { "ghost is invisible", true, true, false, false, juce::Colour() },
        { "ghost is invisible even pressed", true, true, false, true, juce::Colour() },
        { "ghost under the mouse", true, true, true, false, ghostHover },
        { "ghost pressed under the mouse", true, true, true, true, ghostHover },
    };

    TrovikLookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        juce::TextButton button;
        // Attached so that findColour and drawing go through this look and feel; it is detached
        // again before each button is destroyed.
        button.setLookAndFeel (&lookAndFeel);
        button.setSize (120, 30);
        button.setEnabled (c.enabled);
        // The ghost property is set on every button, false included, so no default decides a case.
        button.getProperties().set (TrovikLookAndFeel::ghostProperty, c.ghost);

        const auto pixel = paintButton (lookAndFeel, button, c.highlighted, c.down).getPixelAt (60, 15);
        EXPECT_TRUE (near (pixel, c.centre))
            << c.name << ": " << describe (pixel) << " expected " << describe (c.centre);
        button.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeel, OutlineIsDrawnFromItsHexTextInEveryState)
{
    struct Case
    {
        const char* outline;
        bool enabled;
        bool ghost;
        juce::Colour edge; // the pixel on the top edge, mid-width
    };

    // The outline is ARGB as hex text: a leading sign and either letter case parse alike; an empty
    // text draws no outline, leaving the top-edge pixel transparent.
    const Case cases[] = {
        { "ff35353b", true, false, outlineColour },
        { "#ff35353b", true, false, outlineColour }, // the sign is skipped
        { "FF35353B", true, false, outlineColour },
        { "ff35353b", false, false, outlineColour }, // disabled: the fill fades, the outline does not
        { "ff35353b", true, true, outlineColour }, // ghost: no fill, but the outline
        { "", true, true, juce::Colour() },
    };

    TrovikLookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setSize (120, 30);
        button.setEnabled (c.enabled);
        button.getProperties().set (TrovikLookAndFeel::ghostProperty, c.ghost);
        button.getProperties().set (TrovikLookAndFeel::outlineProperty, c.outline);

        // Pixel (60, 0) is the top edge at mid-width; tolerance 3 covers the anti-aliased outline
        // row.
        const auto pixel = paintButton (lookAndFeel, button, false, false).getPixelAt (60, 0);
        EXPECT_TRUE (near (pixel, c.edge, 3)) << c.outline << ": " << describe (pixel);
    }

    // Separators are skipped as well: the pairs 80, ff, 00, 01 give 0x80ff0001.
    EXPECT_EQ (TrovikLookAndFeel::parseOutline ("80-ff-00-01").getARGB(), 0x80ff0001u);
}

TEST (LookAndFeel, ButtonStylesSetOnlyTheirOwnParts)
{
    juce::TextButton button;
    // Applying normal then primary shows each style writing only its own parts: primary's fill
    // replaces normal's, while the outline text from normal survives and ghost stays off.
    ButtonStyle::normal (button);
    ButtonStyle::primary (button);

    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId).getARGB(), 0xff334fb4u);
    EXPECT_EQ (button.getProperties()[TrovikLookAndFeel::outlineProperty].toString(), "ff35353b");
    EXPECT_FALSE ((bool) button.getProperties()[TrovikLookAndFeel::ghostProperty]);

    // ghost switches the ghost property on and sets the text colour, leaving primary's fill
    // untouched.
    ButtonStyle::ghost (button);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId).getARGB(), 0xff334fb4u);
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId).getARGB(), 0xffb9b9b3u);
    EXPECT_TRUE ((bool) button.getProperties()[TrovikLookAndFeel::ghostProperty]);
}

TEST (LookAndFeel, ButtonTextFontIsBoldAndCappedAt14)
{
    TrovikLookAndFeel lookAndFeel;
    juce::TextButton button;
    // A 20-pixel button gets a 9.6 font; at 40 pixels the size reaches the cap, so exactly 14
    // comes back.
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 20).getHeight(), 9.6f);
    EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 40).getHeight(), 14.0f);
    EXPECT_TRUE (lookAndFeel.getTextButtonFont (button, 40).isBold());
}

// Drawn as neither hovered nor pressed, so only the toggle's own state and enablement change the
// picture.
juce::Image paintSwitch (TrovikLookAndFeel& lookAndFeel, juce::ToggleButton& toggle)
{
    juce::Image image (juce::Image::ARGB, toggle.getWidth(), toggle.getHeight(), true);
    juce::Graphics g (image);
    lookAndFeel.drawToggleButton (g, toggle, false, false);
    return image;
}

TEST (LookAndFeel, SwitchTrackThumbAndText)
{
    TrovikLookAndFeel lookAndFeel;
    juce::ToggleButton toggle ("Ligar");
    toggle.setSize (200, 22);

    // On the 22-high switch, (30, 11) lies in the off track and (11, 11) on the thumb at the left;
    // the top row is checked loosely at 40 because the rounded track covers it only in part.
    auto off = paintSwitch (lookAndFeel, toggle);
    EXPECT_TRUE (near (off.getPixelAt (30, 11), juce::Colour (0xff1f1f23))) << describe (off.getPixelAt (30, 11));
    EXPECT_TRUE (near (off.getPixelAt (11, 11), juce::Colour (0xfff3f3f1)));
    EXPECT_TRUE (near (off.getPixelAt (19, 0), juce::Colour (0xff35353b), 40)) << "track starts at y 0";

    toggle.setToggleState (true, juce::dontSendNotification);
    // Once on, the track's left part at (8, 11) turns accent and the thumb has moved right to (27,
    // 11).
    auto on = paintSwitch (lookAndFeel, toggle);
    EXPECT_TRUE (near (on.getPixelAt (8, 11), TrovikLookAndFeel::accent));
    EXPECT_TRUE (near (on.getPixelAt (27, 11), juce::Colour (0xfff3f3f1)));

    toggle.setEnabled (false);
    // A disabled thumb is the thumb colour at half alpha laid over the accent track.
    const auto fadedThumb = TrovikLookAndFeel::accent.overlaidWith (juce::Colour (0x80f3f3f1));
    EXPECT_TRUE (near (paintSwitch (lookAndFeel, toggle).getPixelAt (27, 11), fadedThumb, 3));

    // Taller than the track: the track is centred, its top at h/2 - 11.
    toggle.setSize (200, 40);
    // With height 40 the track's top is 40 / 2 - 11 = 9, so row 7 stays empty and row 9 is
    // painted.
    EXPECT_EQ (paintSwitch (lookAndFeel, toggle).getPixelAt (19, 7).getAlpha(), 0);
    EXPECT_GT (paintSwitch (lookAndFeel, toggle).getPixelAt (19, 9).getAlpha(), 0);

    // Narrower than the text's start: only the switch, no text.
    toggle.setSize (48, 22);
    // ASSERT stops at the first painted pixel instead of reporting up to 8 × 22 = 176 failures.
    const auto narrow = paintSwitch (lookAndFeel, toggle);
    for (int x = 40; x < 48; ++x)
        for (int y = 0; y < 22; ++y)
            ASSERT_EQ (narrow.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

TEST (LookAndFeel, ProgressBarFillsFractionOrSweepsASegment)
{
    TrovikLookAndFeel lookAndFeel;
    double value = 0.0;
    juce::ProgressBar bar (value);
    // The bar only supplies the component argument to drawProgressBar, which paints a 200 × 8
    // image; its look and feel is cleared at the end.
    bar.setLookAndFeel (&lookAndFeel);

    const auto paint = [&] (double progress)
    {
        juce::Image image (juce::Image::ARGB, 200, 8, true);
        juce::Graphics g (image);
        lookAndFeel.drawProgressBar (g, bar, 200, 8, progress, "40%");
        return image;
    };
    // Counts the columns of the middle row showing the accent, i.e. the filled length in pixels:
    // progress 0.4 of 200 gives about 80.
    const auto filledColumns = [] (const juce::Image& image)
    {
        int n = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            n += near (image.getPixelAt (x, 4), TrovikLookAndFeel::accent, 4) ? 1 : 0;
        return n;
    };

    EXPECT_EQ (filledColumns (paint (0.0)), 0);
    EXPECT_NEAR (filledColumns (paint (0.4)), 80, 2);
    EXPECT_GE (filledColumns (paint (1.0)), 198); // all but the anti-aliased ends
    // Progress below 0 or above 1 is not drawn as a full bar.
    EXPECT_LT (filledColumns (paint (-1.0)), 200);
    EXPECT_LT (filledColumns (paint (1.5)), 200);
    EXPECT_TRUE (near (paint (0.0).getPixelAt (100, 4), juce::Colour (0xff1f1f23)));

    struct Case
    {
        juce::uint32 ms;
        float start, end;
    };
    // 200 wide: the segment is 50 long and takes 1600 ms to cross.
    const Case sweep[] = { { 0, 0.0f, 50.0f },     { 1600, 0.0f, 50.0f },     { 160, 0.0f, 50.0f },
                           { 800, 75.0f, 125.0f }, { 1400, 168.75f, 200.0f }, { 3200 + 320, 0.0f, 50.0f } };

    // From the table: each cycle is 1600 ms; the segment sits at 0 to 50 through at least 320 ms,
    // lies at 75 to 125 at 800 ms, and at 1400 ms starts at 168.75 with its end cut at the 200
    // edge; 3520 ms is 320 ms into the third cycle.
    for (const auto& c : sweep)
    {
        const auto segment = TrovikLookAndFeel::sweepSegment (200, c.ms);
        EXPECT_FLOAT_EQ (segment.getStart(), c.start) << c.ms;
        EXPECT_FLOAT_EQ (segment.getEnd(), c.end) << c.ms;
    }

    bar.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ScrollbarDrawsOnlyAnInsetThumb)
{
    TrovikLookAndFeel lookAndFeel;
    juce::ScrollBar scrollBar (true);
    juce::Image image (juce::Image::ARGB, 10, 100, true);
    {
        juce::Graphics g (image);
        // A vertical 10 × 100 bar with the thumb starting at 20 and 50 long, not hovered but
        // pressed: x 1 and x 8 stay clear because the thumb is inset, (5, 10) lies above it, and
        // (2, 20) is only partly covered by its rounded end.
        lookAndFeel.drawScrollbar (g, scrollBar, 0, 0, 10, 100, true, 20, 50, false, true);
    }

    EXPECT_EQ (lookAndFeel.getDefaultScrollbarWidth(), 10);
    EXPECT_EQ (image.getPixelAt (1, 45).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (8, 45).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (5, 10).getAlpha(), 0);
    EXPECT_TRUE (near (image.getPixelAt (5, 45), juce::Colour (0xff2a2a2f)));
    EXPECT_LT (image.getPixelAt (2, 20).getAlpha(), 128) << "semicircular end";
}

} // namespace
} // namespace trovik

namespace trovik
{
namespace
{
TEST (LookAndFeel, TextFieldOutlineShowsTheFocus)
{
    if (! test::haveDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-display";

    TrovikLookAndFeel lookAndFeel;
    juce::Component content;
    juce::TextEditor first, second;
    content.setLookAndFeel (&lookAndFeel);
    content.setSize (300, 100);
    content.addAndMakeVisible (first);
    content.addAndMakeVisible (second);
    first.setBounds (10, 10, 200, 34);
    second.setBounds (10, 54, 200, 34);
    // Put on the desktop because keyboard focus only goes to a component that is showing on a real
    // window.
    content.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    content.setVisible (true);

    const auto outlineOf = [&] (juce::TextEditor& editor)
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        lookAndFeel.drawTextEditorOutline (g, editor.getWidth(), editor.getHeight(), editor);
        // Reads the top edge at mid-width of the 200 × 34 outline.
        return image.getPixelAt (100, 0);
    };

    first.grabKeyboardFocus();
    // Without focus the colour checks below would prove nothing, so the test stops here.
    ASSERT_TRUE (first.hasKeyboardFocus (true));
    EXPECT_TRUE (near (outlineOf (first), TrovikLookAndFeel::accent, 3)) << describe (outlineOf (first));
    // An unfocused editor's outline is 0xff27272c; moving focus moves the accent to the other
    // editor.
    EXPECT_TRUE (near (outlineOf (second), juce::Colour (0xff27272c), 3));

    second.grabKeyboardFocus();
    EXPECT_TRUE (near (outlineOf (first), juce::Colour (0xff27272c), 3));
    EXPECT_TRUE (near (outlineOf (second), TrovikLookAndFeel::accent, 3));

    // Taken off the desktop and detached before the look and feel and the editors go out of scope.
    content.removeFromDesktop();
    content.setLookAndFeel (nullptr);
}

} // namespace
} // namespace trovik
