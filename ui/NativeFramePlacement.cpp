#include "ui/NativeFramePlacement.h"

namespace trovik
{
namespace
{
// The fault is JUCE's X11 code; the other platforms keep JUCE's own placement.
#if JUCE_LINUX || JUCE_BSD
constexpr bool onX11 = true;
#else
constexpr bool onX11 = false;
#endif

constexpr int pollMs = 10;
// Without a window manager no frame ever comes, and the window stays where JUCE put it.
constexpr juce::uint32 waitForFrameMs = 10000;

// Where content of this size goes so that its frame is centred in the area.
juce::Point<int> centredContentPosition (juce::Rectangle<int> area, juce::Rectangle<int> content,
                                         juce::BorderSize<int> frame)
{
    const auto outer = frame.addedTo (content);
    return { area.getCentreX() - outer.getWidth() / 2 + frame.getLeft(),
             area.getCentreY() - outer.getHeight() / 2 + frame.getTop() };
}
} // namespace

NativeFramePlacement::NativeFramePlacement (juce::ResizableWindow& windowToPlace)
    : window (windowToPlace)
{
    if (onX11)
    {
        giveUpAt = juce::Time::getMillisecondCounter() + waitForFrameMs;
        startTimer (pollMs);
    }
}

NativeFramePlacement::~NativeFramePlacement()
{
    stopTimer();
}

void NativeFramePlacement::timerCallback()
{
    if (auto* peer = window.getPeer(); peer != nullptr && window.isVisible())
    {
        if (const auto frame = peer->getFrameSizeIfPresent())
        {
            stopTimer();
            placeInside (*frame);
            return;
        }
    }

    if (juce::Time::getMillisecondCounter() >= giveUpAt)
        stopTimer();
}

void NativeFramePlacement::placeInside (juce::BorderSize<int> frame)
{
    if (auto* limits = window.getConstrainer())
        window.setResizeLimits (
            limits->getMinimumWidth() + frame.getLeftAndRight(), limits->getMinimumHeight() + frame.getTopAndBottom(),
            limits->getMaximumWidth() + frame.getLeftAndRight(), limits->getMaximumHeight() + frame.getTopAndBottom());

    // The screen that JUCE's centreWithSize centres on.
    if (const auto* screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        window.setTopLeftPosition (centredContentPosition (screen->userArea, window.getBounds(), frame));
}

} // namespace trovik
