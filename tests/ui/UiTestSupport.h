#pragma once

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <vector>

namespace trovik::test
{

/** Real windows and dialog boxes need an X display with a window manager; scripts/test provides one. */
inline bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr;
}

/** The information or question boxes open on the desktop right now. */
inline std::vector<juce::AlertWindow*> openAlertWindows()
{
    std::vector<juce::AlertWindow*> boxes;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            boxes.push_back (box);
    return boxes;
}

/** The box's button with this text, or nullptr. */
inline juce::Button* buttonOf (juce::Component& box, const juce::String& text)
{
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

/** Lets the message loop run for a while, for timers that should (or should not) have fired. */
inline void pumpFor (int ms)
{
    const auto start = juce::Time::getMillisecondCounter();
    pumpUntil ([&] { return juce::Time::getMillisecondCounter() - start >= (juce::uint32) ms; });
}

/** Sets the counter of queued jobs for the lifetime of the object, as if jobs were queued. */
class ScopedJobCount
{
public:
    ScopedJobCount (std::atomic<int>& counter, int value)
        : count (counter)
        , previous (counter.exchange (value))
    {
    }
    ~ScopedJobCount() { count.store (previous); }
    void set (int value) { count.store (value); }

private:
    std::atomic<int>& count;
    int previous;
};

} // namespace trovik::test
