#include "ui/MainWindow.h"

namespace trovik
{

MainWindow::MainWindow (TrovikController& controller, CatalogRegistry& catalog)
    : juce::DocumentWindow ("OSTREVALDA Trovik", juce::Colour (0xff0c0c0d), juce::DocumentWindow::allButtons, false)
{
    // Off the desktop until it is fully set up: on the desktop, switching to the native title bar or making the
    // window resizable replaces its native window and shows each one (toFront), so a 128 x 128 window flashed up
    // first and the real one replaced it later under another id.
    setUsingNativeTitleBar (true);
    content = std::make_unique<MainComponent> (controller, catalog);
    setContentNonOwned (content.get(), true);
    setResizable (true, false);
    setResizeLimits (860, 540, 4000, 3000);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
}

MainWindow::~MainWindow()
{
    // The content goes first, while the window it sits in still exists.
    clearContentComponent();
    content.reset();
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

} // namespace trovik
