#include "ui/MainWindow.h"
#include "UiTestSupport.h"
#include "support/ControllerHarness.h"

#include <gtest/gtest.h>

namespace trovik::test
{
namespace
{

/** A window as the X server and the window manager have it: the content's place on the screen and the frame that
    the window manager reports around it (empty until it has framed the window). Asked of the X tools, not of JUCE,
    whose bounds also follow its own requests before the window manager has answered them.
*/
struct ScreenGeometry
{
    juce::Rectangle<int> content;
    juce::BorderSize<int> frame;
    bool framed = false;

    juce::Rectangle<int> outer() const { return frame.addedTo (content); }
};

std::ostream& operator<< (std::ostream& out, const ScreenGeometry& g)
{
    return out << "content " << g.content.toString() << ", frame (top, left, bottom, right) "
               << (g.framed ? juce::String (g.frame.getTop()) + " " + juce::String (g.frame.getLeft()) + " "
                           + juce::String (g.frame.getBottom()) + " " + juce::String (g.frame.getRight())
                            : juce::String ("none"));
}

juce::String runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess tool;
    if (! tool.start (arguments, juce::ChildProcess::wantStdOut))
        return {};
    return tool.readAllProcessOutput();
}

int numberAfter (const juce::String& text, const juce::String& label)
{
    return text.fromFirstOccurrenceOf (label, false, false).trimStart().getIntValue();
}

juce::String windowId (juce::Component& window)
{
    return "0x" + juce::String::toHexString ((juce::pointer_sized_int) window.getPeer()->getNativeHandle());
}

ScreenGeometry screenGeometry (const juce::String& id)
{
    ScreenGeometry g;
    const auto info = runTool ({ "xwininfo", "-id", id });
    g.content = { numberAfter (info, "Absolute upper-left X:"), numberAfter (info, "Absolute upper-left Y:"),
                  numberAfter (info, "Width:"), numberAfter (info, "Height:") };

    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const auto extents = runTool ({ "xprop", "-id", id, "_NET_FRAME_EXTENTS" });
    if (extents.contains ("="))
    {
        auto sides = juce::StringArray::fromTokens (extents.fromFirstOccurrenceOf ("=", false, false), ",", "");
        if (sides.size() == 4)
        {
            g.frame = { sides[2].getIntValue(), sides[0].getIntValue(), sides[3].getIntValue(),
                        sides[1].getIntValue() };
            g.framed = true;
        }
    }
    return g;
}

juce::Rectangle<int> screenArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

bool frameIsCentred (const ScreenGeometry& g)
{
    const auto outer = g.outer();
    const auto screen = screenArea();
    // Whole pixels: an odd leftover puts the frame half a pixel off either way.
    return g.framed && std::abs (outer.getX() - (screen.getRight() - outer.getRight())) <= 1
        && std::abs (outer.getY() - (screen.getBottom() - outer.getBottom())) <= 1;
}

TEST (MainWindow, UnderTheWindowManagerItOpensCentredAndItsContentKeepsItsMinimum)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display with a window manager: run under scripts/with-display";

    ControllerHarness h;
    MainWindow window (h.controller(), h.catalog);
    const auto id = windowId (window);

    // The window manager frames the window when it is mapped; only then can its frame be centred. The resize below
    // needs JUCE caught up with that too: its record of the window is what it sends back to the X server.
    ScreenGeometry seen;
    pumpUntil (
        [&]
        {
            seen = screenGeometry (id);
            return frameIsCentred (seen) && window.getPeer()->getBounds() == seen.content;
        },
        10000);
    EXPECT_TRUE (frameIsCentred (seen)) << "on a screen of " << screenArea().toString() << ": " << seen;
    EXPECT_EQ (seen.content.getWidth(), 1000) << seen;
    EXPECT_EQ (seen.content.getHeight(), 660) << seen;
    EXPECT_EQ (window.getPeer()->getBounds(), seen.content) << seen;

    // As a user dragging the frame, or another program, would ask it: through the window manager.
    runTool ({ "xdotool", "windowsize", id, "700", "400" });
    auto& content = window.getMainComponent();
    pumpUntil (
        [&]
        {
            seen = screenGeometry (id);
            return seen.content.getWidth() != 1000 && seen.content.getWidth() == content.getWidth()
                && seen.content.getHeight() == content.getHeight();
        },
        10000);
    EXPECT_EQ (seen.content.getWidth(), 860) << seen;
    EXPECT_EQ (seen.content.getHeight(), 540) << seen;
    EXPECT_EQ (content.getBounds().toString(), juce::String ("0 0 860 540"));
}

} // namespace
} // namespace trovik::test
