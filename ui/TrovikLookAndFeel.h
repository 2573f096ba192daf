#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trovik
{

/** The application's dark look: its colour table over the framework's defaults, pill buttons steered by two button
    properties ("ghost" and "outline"), switches, rounded text fields, a progress bar with a sweeping segment while
    the progress is unknown, slim scrollbar thumbs and a 14-point alert font.
*/
class TrovikLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static const juce::Colour textMuted;
    static const juce::Colour accent;
    static const juce::Colour good;
    static const juce::Colour warning;

    /** Button property: true makes a button transparent until the mouse is over it. */
    static const juce::Identifier ghostProperty;
    /** Button property: eight hexadecimal digits AARRGGBB; non-empty draws a 1-pixel outline in that colour. */
    static const juce::Identifier outlineProperty;

    TrovikLookAndFeel();
    ~TrovikLookAndFeel() override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    juce::Font getAlertWindowMessageFont() override;
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    /** The colour an "outline" property names: each hexadecimal digit shifts in four bits, anything else is
        skipped (so a leading '#' changes nothing).
    */
    static juce::Colour parseOutline (const juce::String& text);

    /** Where the sweeping segment of an indeterminate progress bar lies at the given clock value; x and width. */
    static juce::Range<float> sweepSegment (int width, juce::uint32 millisecondCounter);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrovikLookAndFeel)
};

/** The three ready-made text-button styles. Each sets only its own colours and properties. */
struct ButtonStyle
{
    static void primary (juce::TextButton&);
    static void normal (juce::TextButton&);
    static void ghost (juce::TextButton&);
};

} // namespace trovik
