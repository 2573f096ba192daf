#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trovik
{

/** Finishes placing a window with the native title bar once the window manager has framed it, on X11 (elsewhere it
    does nothing).

    JUCE 7 takes such a window's bounds and resize limits as those of its content, but on X11 it can place only the
    content until the window manager reports its frame, and once the frame is known it subtracts it from the limits
    that the window manager applies to the content. So the window opened off centre by its frame, and its content
    could be made smaller than its minimum by the frame's size. When the frame shows up, this widens the limits by
    the frame and centres the frame itself on the screen, once.
*/
class NativeFramePlacement : private juce::Timer
{
public:
    explicit NativeFramePlacement (juce::ResizableWindow& windowToPlace);
    ~NativeFramePlacement() override;

private:
    void timerCallback() override;
    void placeInside (juce::BorderSize<int> frame);

    juce::ResizableWindow& window;
    juce::uint32 giveUpAt = 0;

    JUCE_DECLARE_NON_COPYABLE (NativeFramePlacement)
};

} // namespace trovik
