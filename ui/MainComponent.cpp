/*
 * Lays out the main window: a header with logo, three tab buttons and version, a footer with
 * status text and progress bar, and three views between them, one visible at a time. It installs
 * its look and feel on itself and as the desktop default, and gives the controller message and
 * question handlers that open asynchronous alert boxes tied to this component; the destructor
 * clears these and removes the listener before anything else. State changes refresh the products
 * and orders views. Status updates set the footer text and start a timer that keeps the bar shown
 * until no jobs remain and progress is negative.
 */
#include "ui/MainComponent.h"

#include "BinaryData.h"
#include "ui/UiText.h"

namespace trovik
{
using ui::utf8;

namespace
{
// Sizes in pixels; resized and paint clamp the header and footer against the component's actual
// size.
constexpr int headerHeight = 64;
constexpr int footerHeight = 36;
constexpr int versionZoneWidth = 120;
constexpr int tabsLeft = 230;
constexpr int tabGroupWidth = 330;
constexpr int tabHeight = 32;
constexpr int progressZoneWidth = 220;
constexpr int progressBarHeight = 8;
// Repaint interval for the progress bar while it is shown.
constexpr int progressTimerMs = 60;

constexpr float logoX = 24.0f;
constexpr float logoY = 17.0f;
constexpr float logoHeight = 30.0f;

// The header colour is partly transparent over the background fill.
const juce::Colour headerFill { 0xe617171a };
const juce::Colour footerFill { 0xff17171a };
const juce::Colour separator { 0xff27272c };
const juce::Colour divider { 0xff35353b };
const juce::Colour activeTabFill { 0xff2a2a2f };

juce::Image scaledInSteps (juce::Image image, int width, int height)
{
    const auto quality = juce::Graphics::highResamplingQuality;

    // Halves the image while it is at least twice the target in both directions, then rescales
    // once. 800×320 to 75×30 goes 400×160, 200×80, 100×40, then 75×30.
    while (image.getWidth() >= 2 * width && image.getHeight() >= 2 * height)
        image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, quality);

    return image.rescaled (width, height, quality);
}
} // namespace

MainComponent::MainComponent (TrovikController& c, CatalogRegistry& catalog)
    : controller (c)
    , productsTab ("Produtos")
    , ordersTab ("Pedidos")
    , preferencesTab (utf8 ("Preferências"))
    , productsView (c,
                    [this] (const juce::String& title, const juce::String& message) { showMessage (title, message); })
    , ordersView (
          c, catalog, [this] (const juce::String& title, const juce::String& message) { showMessage (title, message); },
          [this] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
          { askYesNo (title, message, std::move (answer)); })
    , preferencesView (
          c, [this] (const juce::String& title, const juce::String& message) { showMessage (title, message); })
{
    setLookAndFeel (&lookAndFeel);
    // As the desktop default it also reaches top-level windows such as the alert boxes opened
    // below.
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    // ImageCache gives an invalid image if the data cannot be decoded; paint then skips the logo,
    // the divider and the label.
    logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    for (int i = 0; i < 3; ++i)
    {
        // tabs() is indexed 0 to 2, the same indices showTab uses for the views.
        auto& tab = *tabs()[(size_t) i];
        addAndMakeVisible (tab);
        ButtonStyle::ghost (tab);
        // Clicks do not toggle the button; showTab marks the active tab through text colour and
        // the ghost property instead.
        tab.setClickingTogglesState (false);
        tab.onClick = [this, i] { showTab (i); };
    }

    addAndMakeVisible (versionLabel);
    versionLabel.setText ("TROVIK " + juce::String (ui::applicationVersion), juce::dontSendNotification);
    versionLabel.setFont (juce::Font (11.0f, juce::Font::bold));
    versionLabel.setColour (juce::Label::textColourId, TrovikLookAndFeel::textMuted);
    versionLabel.setJustificationType (juce::Justification::centredRight);

    addAndMakeVisible (statusLabel);
    statusLabel.setFont (juce::Font (12.0f));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (ui::colours::secondaryText));

    // Added hidden; trovikStatus and the timer decide when it shows.
    addChildComponent (progressBar);
    progressBar.setPercentageDisplay (false);

    addAndMakeVisible (productsView);
    addChildComponent (ordersView);
    addChildComponent (preferencesView);

    // The views were built before the look and feel was installed above them, and JUCE tells a component about its
    // look and feel only when that changes: their viewports would keep the default look and feel's scroll-bar width
    // (8, not 10). The progress bar is left alone on purpose: told, it would turn opaque and leave its rounded
    // corners unpainted.
    for (auto* view : std::initializer_list<juce::Component*> { &productsView, &ordersView, &preferencesView })
        view->sendLookAndFeelChange();

    // The listener and both handlers capture this, so the destructor removes them before the
    // component goes away.
    controller.addListener (this);
    controller.askYesNo = [this] (const juce::String& title, const juce::String& message,
                                  std::function<void (bool)> answer) { askYesNo (title, message, std::move (answer)); };
    controller.showMessage = [this] (const juce::String& title, const juce::String& message)
    { showMessage (title, message); };

    setSize (1000, 660);
    showTab (0);
}

MainComponent::~MainComponent()
{
    // Cleared first so the controller holds no handler that points at this object once it is
    // destroyed.
    controller.askYesNo = nullptr;
    controller.showMessage = nullptr;
    controller.removeListener (this);

    // Resets the desktop default before the member lookAndFeel is destroyed with this object.
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void MainComponent::showTab (int index)
{
    productsView.setVisible (index == 0);
    ordersView.setVisible (index == 1);
    preferencesView.setVisible (index == 2);

    for (int i = 0; i < 3; ++i)
    {
        auto& tab = *tabs()[(size_t) i];
        const bool active = i == index;
        tab.setColour (juce::TextButton::textColourOffId,
                       juce::Colour (active ? ui::colours::primaryText : ui::colours::secondaryText));
        // The ghost property is true for the two inactive tabs and false for the active one;
        // buttonColourId is set on all three.
        tab.getProperties().set (TrovikLookAndFeel::ghostProperty, ! active);
        tab.setColour (juce::TextButton::buttonColourId, activeTabFill);
        tab.repaint();
    }

    // Preferences are reloaded from settings each time their tab is shown, not on controller
    // changes.
    if (index == 2)
        preferencesView.refreshFromSettings();
}

void MainComponent::showMessage (const juce::String& title, const juce::String& message)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::InfoIcon)
                             .withTitle (title)
                             .withMessage (message)
                             .withButton ("OK")
                             .withAssociatedComponent (this);
    // No callback: the box closes itself and nothing is reported back.
    juce::AlertWindow::showAsync (options, nullptr);
}

void MainComponent::askYesNo (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle (title)
                             .withMessage (message)
                             .withButton ("Sim")
                             .withButton (utf8 ("Não"))
                             .withAssociatedComponent (this);

    // The first button answers 1; the second, Escape and a box closed any other way answer 0.
    juce::AlertWindow::showAsync (options,
                                  [answer = std::move (answer)] (int result)
                                  {
                                      // An empty answer function is allowed; the box still opens
                                      // and its result is dropped.
                                      if (answer)
                                          answer (result == 1);
                                  });
}

void MainComponent::trovikStateChanged()
{
    // The preferences view is not refreshed here; it reloads only when its tab is shown.
    productsView.refreshFromController();
    ordersView.refreshFromController();
}

void MainComponent::trovikStatus (const juce::String& message, double newProgress)
{
    statusLabel.setText (message, juce::dontSendNotification);
    // Negative progress alone does not show the bar. With progress -1, two active jobs and a
    // message ending in 0x2026, the bar shows; the same call with no active jobs hides it.
    progress = newProgress;

    // A final text still shows the bar while jobs run and the text says that work goes on.
    const bool show =
        progress >= 0.0 || (controller.activeJobs.load() > 0 && message.endsWithChar ((juce::juce_wchar) 0x2026));
    progressBar.setVisible (show);

    if (show)
        startTimer (progressTimerMs);
    else
        stopTimer();

    // The products view is refreshed on every status update, the orders view only on state
    // changes.
    productsView.refreshFromController();
}

void MainComponent::timerCallback()
{
    // Hides the bar once no job is active and progress is negative, even if no later status call
    // arrives.
    if (controller.activeJobs.load() <= 0 && progress < 0.0)
    {
        progressBar.setVisible (false);
        stopTimer();
    }

    progressBar.repaint();
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (juce::Colour (ui::colours::background));

    // Both bands are clamped to the height, so a very short window still paints within its bounds.
    const auto hh = juce::jmin (h, headerHeight);
    g.setColour (headerFill);
    g.fillRect (0, 0, w, hh);
    if (w > 0)
    {
        g.setColour (separator);
        g.fillRect (0, hh - 1, w, 1);
    }

    if (logo.isValid())
    {
        // Width follows the fixed height and the image's aspect ratio: an image of 567 by 222 at
        // height 30 gives about 76.6.
        const auto logoWidth = logoHeight * (float) logo.getWidth() / (float) logo.getHeight();
        const juce::Rectangle<float> logoArea (logoX, logoY, logoWidth, logoHeight);
        // The scaled copy is made in physical pixels, so on a display with scale 2 the
        // 30-unit-high logo is resampled to 60 pixel rows.
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto pixelWidth = juce::roundToInt (logoWidth * scale);
        const auto pixelHeight = juce::roundToInt (logoHeight * scale);

        // The rescaled copy is cached in logoAtSize and remade only when the pixel size changes,
        // as when the window moves to a display with another scale.
        if (logoAtSize.getWidth() != pixelWidth || logoAtSize.getHeight() != pixelHeight)
            logoAtSize = scaledInSteps (logo, pixelWidth, pixelHeight);

        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (logoAtSize, logoArea, juce::RectanglePlacement::stretchToFit);

        g.setColour (divider);
        // A 1-pixel divider 14 pixels right of the logo, with the label 12 pixels beyond it.
        g.fillRect ((int) (logoX + logoWidth + 14.0f), 22, 1, 20);

        g.setColour (TrovikLookAndFeel::textMuted);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText ("TROVIK", (int) (logoX + logoWidth + 26.0f), 0, 80, headerHeight, juce::Justification::centredLeft,
                    true);
    }

    const auto fh = juce::jmin (h, footerHeight);
    g.setColour (footerFill);
    g.fillRect (0, h - fh, w, fh);
    if (w > 0)
    {
        g.setColour (separator);
        g.fillRect (0, h - fh, w, 1);
    }
}

void MainComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    const auto hh = juce::jmin (h, headerHeight);
    const auto vz = juce::jmin (w, versionZoneWidth);
    // The version zone is clamped to the width, and the label is inset 12 pixels each side with a
    // width never below zero.
    versionLabel.setBounds (w - vz + 12, 0, juce::jmax (vz - 24, 0), hh);

    const auto tabZone = juce::jmax (w - vz - tabsLeft, 0);
    // Centres the tab group in the zone between tabsLeft and the version zone; 100 + 6 + 100 + 6 +
    // 118 = 330 matches tabGroupWidth. At width 1000, tabZone = 650 and x0 = 230 + 160 = 390.
    const auto x0 = tabsLeft + (tabZone - tabGroupWidth) / 2;
    const auto y0 = (hh - tabHeight) / 2;
    productsTab.setBounds (x0, y0, 100, tabHeight);
    ordersTab.setBounds (x0 + 106, y0, 100, tabHeight);
    preferencesTab.setBounds (x0 + 212, y0, 118, tabHeight);

    // The footer gets at most what the header leaves, so the two never overlap.
    const auto fh = juce::jmin (h - hh, footerHeight);
    const auto ft = h - fh;
    const auto iw = juce::jmax (w - 40, 0);
    const auto bw = juce::jmin (iw, progressZoneWidth);
    // The bar is always 220 wide and right-aligned within the inner width, at x = 760 for width
    // 1000; when the inner width is under 220, (bw - 220) / 2 centres it over that narrower zone.
    progressBar.setBounds (20 + iw - bw + (bw - progressZoneWidth) / 2, ft + (fh - progressBarHeight) / 2,
                           progressZoneWidth, progressBarHeight);

    // The gap is at most iw - bw, so the status label's width never goes below zero: 960 - 220 -
    // 12 = 728 at width 1000.
    const auto gap = juce::jmin (iw - bw, 12);
    statusLabel.setBounds (20, ft, iw - bw - gap, fh);

    // All three views share the area between header and footer; visibility alone decides which one
    // is seen.
    for (auto* view : std::initializer_list<juce::Component*> { &productsView, &ordersView, &preferencesView })
        view->setBounds (0, hh, w, h - hh - fh);
}

} // namespace trovik
