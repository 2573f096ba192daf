/*
 * Implements the application's dark look-and-feel and the ButtonStyle helpers. The constructor
 * loads JUCE colour ids from a table, and the draw overrides paint rounded scrollbars, pill-shaped
 * buttons, switch-style toggles, progress bars and rounded text fields. Button appearance also
 * depends on two component properties: ghostProperty suppresses the fill except on hover, and
 * outlineProperty holds a hex colour string that drawButtonBackground parses. ButtonStyle sets
 * these properties together with button colours, and they take effect only where this
 * look-and-feel does the drawing.
 */
#include "ui/TrovikLookAndFeel.h"

namespace trovik
{

// Public colours that the views also use, e.g. for the state dots and muted text in ProductsView.
const juce::Colour TrovikLookAndFeel::textMuted { 0xff7f7f7a };
const juce::Colour TrovikLookAndFeel::accent { 0xff4b63d6 };
const juce::Colour TrovikLookAndFeel::good { 0xff2fb34a };
const juce::Colour TrovikLookAndFeel::warning { 0xfffab219 };

// Keys into a button's properties, read by drawButtonBackground and set by ButtonStyle.
const juce::Identifier TrovikLookAndFeel::ghostProperty { "ghost" };
const juce::Identifier TrovikLookAndFeel::outlineProperty { "outline" };

namespace
{
// File-local colours used only by the drawing code and ButtonStyle below.
const juce::Colour primaryText { 0xfff3f3f1 };
const juce::Colour secondaryText { 0xffb9b9b3 };
const juce::Colour fieldFill { 0xff1f1f23 };
const juce::Colour raisedFill { 0xff2a2a2f };
const juce::Colour edge { 0xff35353b };
const juce::Colour separator { 0xff27272c };

// In a 38 px track an 18 px thumb spans 2–20 px when off and 18–36 px when on, which leaves a 2 px
// margin at either end; the text starts at 50 px, 12 px past the track.
constexpr float switchTrackWidth = 38.0f;
constexpr float switchTrackHeight = 22.0f;
constexpr float switchThumbSize = 18.0f;
constexpr int switchTextLeft = 50;
constexpr float fieldCornerRadius = 9.0f;
constexpr juce::uint32 sweepPeriodMs = 1600;
} // namespace

// Sets colours on this look-and-feel only; a component that sets its own colour for an id still
// overrides these.
TrovikLookAndFeel::TrovikLookAndFeel()
{
    // clang-format off
    const std::pair<int, juce::uint32> table[] = {
        { juce::ResizableWindow::backgroundColourId,           0xff0c0c0d },
        { juce::Label::textColourId,                           0xfff3f3f1 },
        { juce::TextButton::buttonColourId,                    0xff2a2a2f },
        { juce::TextButton::buttonOnColourId,                  0xff334fb4 },
        { juce::TextButton::textColourOffId,                   0xfff3f3f1 },
        { juce::TextButton::textColourOnId,                    0xfff3f3f1 },
        { juce::TextEditor::backgroundColourId,                0xff1f1f23 },
        { juce::TextEditor::textColourId,                      0xfff3f3f1 },
        { juce::TextEditor::highlightColourId,                 0x664b63d6 },
        { juce::TextEditor::outlineColourId,                   0xff27272c },
        { juce::TextEditor::focusedOutlineColourId,            0xff4b63d6 },
        { juce::CaretComponent::caretColourId,                 0xfff3f3f1 },
        { juce::ToggleButton::textColourId,                    0xfff3f3f1 },
        { juce::ToggleButton::tickColourId,                    0xfff3f3f1 },
        { juce::ToggleButton::tickDisabledColourId,            0xff7f7f7a },
        { juce::ProgressBar::backgroundColourId,               0xff1f1f23 },
        { juce::ProgressBar::foregroundColourId,               0xff4b63d6 },
        { juce::ScrollBar::thumbColourId,                      0xff2a2a2f },
        { juce::AlertWindow::backgroundColourId,               0xff17171a },
        { juce::AlertWindow::textColourId,                     0xfff3f3f1 },
        { juce::AlertWindow::outlineColourId,                  0xff35353b },
        { juce::PopupMenu::backgroundColourId,                 0xff1f1f23 },
        { juce::PopupMenu::textColourId,                       0xfff3f3f1 },
        { juce::PopupMenu::highlightedBackgroundColourId,      0xff334fb4 },
        { juce::TooltipWindow::backgroundColourId,             0xff2a2a2f },
        { juce::TooltipWindow::textColourId,                   0xfff3f3f1 },
        { juce::HyperlinkButton::textColourId,                 0xff4b63d6 },
    };
    // clang-format on

    for (const auto& [id, argb] : table)
        setColour (id, juce::Colour (argb));
}

TrovikLookAndFeel::~TrovikLookAndFeel() = default;

// Skips any character that is not a hex digit, and each digit shifts the value four bits left.
// E.g. "ff35353b" gives 0xff35353b and "#ff35353b" gives the same. With more than eight digits
// only the last eight remain, and text with no digits gives argb 0.
juce::Colour TrovikLookAndFeel::parseOutline (const juce::String& text)
{
    juce::uint32 argb = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);

        if (digit >= 0)
            argb = (argb << 4) | (juce::uint32) digit;
    }

    return juce::Colour (argb);
}

// The segment is a quarter of the width and crosses the bar once every 1600 ms. E.g. at width 200
// it sits at 0–50 for the first 320 ms, is at 75–125 at 800 ms and at 175–200 at 1440 ms, then
// shrinks to nothing at the right edge.
juce::Range<float> TrovikLookAndFeel::sweepSegment (int width, juce::uint32 millisecondCounter)
{
    const auto w = (float) width;
    const auto s = 0.25f * w;
    const auto t = (float) (millisecondCounter % sweepPeriodMs) / (float) sweepPeriodMs;
    const auto x = juce::jmax ((w + s) * t - s, 0.0f);
    return { x, x + juce::jmax (juce::jmin (w - x, s), 0.0f) };
}

void TrovikLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                       bool isMouseOver, bool)
{
    // The thumb is inset 2 px across the bar, and its radius is half its smaller side, so the ends
    // are fully round.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x + 2, thumbStartPosition, width - 4, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y + 2, thumbSize, height - 4);

    g.setColour (isMouseOver ? edge : raisedFill);
    g.fillRoundedRectangle (thumb.toFloat(), (float) juce::jmin (thumb.getWidth(), thumb.getHeight()) * 0.5f);
}

int TrovikLookAndFeel::getDefaultScrollbarWidth()
{
    return 10;
}

void TrovikLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                                              bool shouldDrawButtonAsDown)
{
    // The half-pixel inset puts the 1 px outline on pixel centres, and a radius of half the height
    // gives pill-shaped ends.
    const juce::Rectangle<float> area (0.5f, 0.5f, (float) juce::jmax (button.getWidth() - 1, 0),
                                       (float) juce::jmax (button.getHeight() - 1, 0));
    const auto radius = area.getHeight() * 0.5f;

    auto colour = backgroundColour;

    // The adjustments stack in order: disabled halves the opacity, hover brightens, and pressing
    // darkens on top of that.
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.45f);

    if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter (0.08f);

    if (shouldDrawButtonAsDown)
        colour = colour.darker (0.1f);

    // A ghost button draws no fill unless highlighted, and then uses fieldFill instead of its own
    // colour. A missing property reads as false.
    const bool ghost = button.getProperties()[ghostProperty];

    if (! ghost || shouldDrawButtonAsHighlighted)
    {
        g.setColour (ghost ? fieldFill : colour);
        g.fillRoundedRectangle (area, radius);
    }

    // The outline is drawn only while the property holds text. normal sets it, while primary and
    // ghost leave it as it was.
    const auto outline = button.getProperties()[outlineProperty].toString();

    if (outline.isNotEmpty())
    {
        g.setColour (parseOutline (outline));
        g.drawRoundedRectangle (area, radius, 1.0f);
    }
}

juce::Font TrovikLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font is 48% of the button height, capped at 14; e.g. 30 px gives 14 and 24 px gives
    // 11.52.
    return juce::Font (juce::jmin ((float) buttonHeight * 0.48f, 14.0f), juce::Font::bold);
}

void TrovikLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool)
{
    const auto h = button.getHeight();
    const bool on = button.getToggleState();
    const bool enabled = button.isEnabled();

    const juce::Rectangle<float> track (0.0f, (float) h / 2.0f - switchTrackHeight / 2.0f, switchTrackWidth,
                                        switchTrackHeight);
    const auto radius = switchTrackHeight / 2.0f;

    // When on, the track uses the accent colour; when off it uses raisedFill on hover and
    // fieldFill otherwise.
    g.setColour (on ? accent : shouldDrawButtonAsHighlighted ? raisedFill : fieldFill);
    g.fillRoundedRectangle (track, radius);
    g.setColour (edge);
    g.drawRoundedRectangle (track, radius, 1.0f);

    g.setColour (enabled ? primaryText : juce::Colour (0x80f3f3f1));
    g.fillEllipse (on ? 18.0f : 2.0f, track.getY() + 2.0f, switchThumbSize, switchThumbSize);

    g.setColour (enabled ? primaryText : textMuted);
    g.setFont (juce::Font (14.0f));
    // The label starts at switchTextLeft and may wrap to two lines, shrinking to fit the remaining
    // width.
    g.drawFittedText (button.getButtonText(),
                      { switchTextLeft, 0, juce::jmax (button.getWidth() - switchTextLeft, 0), h },
                      juce::Justification::centredLeft, 2);
}

juce::Font TrovikLookAndFeel::getAlertWindowMessageFont()
{
    return juce::Font (14.0f);
}

void TrovikLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                         double progress, const juce::String&)
{
    const auto w = (float) width;
    const auto h = (float) height;
    const auto radius = h * 0.5f;

    g.setColour (bar.findColour (juce::ProgressBar::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, radius);

    g.setColour (bar.findColour (juce::ProgressBar::foregroundColourId));

    // A value from 0 to 1 fills that fraction of the width; any other value, such as JUCE's
    // negative value for unknown progress, falls through to the moving segment.
    if (progress >= 0.0 && progress <= 1.0)
    {
        g.fillRoundedRectangle (0.0f, 0.0f, juce::jmax (w * (float) progress, 0.0f), h, radius);
        return;
    }

    // Unknown progress: the owner repaints the bar while it is shown, which moves the segment.
    const auto segment = sweepSegment (width, juce::Time::getMillisecondCounter());
    g.fillRoundedRectangle (segment.getStart(), 0.0f, segment.getLength(), h, radius);
}

void TrovikLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, fieldCornerRadius);
}

void TrovikLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // hasKeyboardFocus(true) also counts focus held by a child of the editor.
    g.setColour (editor.hasKeyboardFocus (true) ? accent : separator);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, fieldCornerRadius, 1.0f);
}

void ButtonStyle::primary (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff334fb4));
    button.setColour (juce::TextButton::textColourOffId, primaryText);
    // Clears ghost but leaves any outline set by an earlier normal call.
    button.getProperties().set (TrovikLookAndFeel::ghostProperty, false);
}

void ButtonStyle::normal (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, raisedFill);
    button.setColour (juce::TextButton::textColourOffId, primaryText);
    button.getProperties().set (TrovikLookAndFeel::outlineProperty, "ff35353b");
    button.getProperties().set (TrovikLookAndFeel::ghostProperty, false);
}

void ButtonStyle::ghost (juce::TextButton& button)
{
    // Only the text colour and the ghost flag change. A ghost fill is always fieldFill on hover,
    // so buttonColourId is not used for it.
    button.setColour (juce::TextButton::textColourOffId, secondaryText);
    button.getProperties().set (TrovikLookAndFeel::ghostProperty, true);
}

} // namespace trovik
