#pragma once

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <dlfcn.h>
#include <vector>

namespace trovik::test
{

/** Makes X errors harmless in this process, as they are in the application.

    JUCE installs an X error handler that ignores errors only in a standalone application (one started through
    START_JUCE_APPLICATION). In the test program Xlib's default handler stays, and it ends the process on the first
    error. Measured: with ctest running test processes in parallel on one display, a window of another process that
    vanishes while JUCE walks the window tree gives BadWindow on X_QueryTree and the test process exits.
*/
inline void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetErrorHandler = Handler (*) (Handler);

    // The same library JUCE loads by this name; the handle stays open for the life of the process.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

/** Real windows and dialog boxes need an X display with a window manager; scripts/test provides one. */
inline bool haveDisplay()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;

    static const bool prepared = []
    {
        ignoreXErrors();
        return true;
    }();
    return prepared;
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
