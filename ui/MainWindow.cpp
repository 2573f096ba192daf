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
    paintNow();
}

MainWindow::~MainWindow()
{
    // The content goes first, while the window it sits in still exists.
    clearContentComponent();
    content.reset();
}

void MainWindow::paintNow()
{
    // JUCE's X11 peer sends its own record of the window's bounds back to the X server when it makes the image it
    // paints into, which it does at the first paint. Made now, the re-send repeats the bounds just asked for; made
    // at a later pass of the message loop, it would undo a move or resize that the window manager had already made
    // but whose notice JUCE had not read yet.
    repaint();
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

} // namespace trovik
