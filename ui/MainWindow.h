#pragma once

#include "ui/MainComponent.h"
#include "ui/NativeFramePlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace trovik
{

/** The application's only window: the native title bar and frame around the main component. Closing it quits. */
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow (TrovikController& controller, CatalogRegistry& catalog);
    ~MainWindow() override;

    void closeButtonPressed() override;

    MainComponent& getMainComponent() { return *content; }

private:
    void paintNow();

    std::unique_ptr<MainComponent> content;
    NativeFramePlacement framePlacement { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

} // namespace trovik
