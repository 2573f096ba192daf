#pragma once

#include "controller/TrovikController.h"
#include "ui/OrdersView.h"
#include "ui/PreferencesView.h"
#include "ui/ProductsView.h"
#include "ui/TrovikLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trovik
{

/** The main window's content: the header with logo, title, tabs and version; the body with the three views; the
    footer with the status line and progress bar. It is the controller's listener and gives the controller and the
    views their information box and yes/no question. It installs the application's look and feel for every window.
*/
class MainComponent : public juce::Component, private TrovikController::Listener, private juce::Timer
{
public:
    MainComponent (TrovikController& controller, CatalogRegistry& catalog);
    ~MainComponent() override;

    /** 0 products, 1 orders, 2 preferences. */
    void showTab (int index);

    /** Shows an information box and returns at once. */
    void showMessage (const juce::String& title, const juce::String& message);

    /** Shows a question with "Sim" and "Não" and returns at once; `answer` gets true for "Sim". */
    void askYesNo (const juce::String& title, const juce::String& message, std::function<void (bool)> answer);

    void paint (juce::Graphics&) override;
    void resized() override;

    // For the tests.
    juce::TextButton& getTab (int index) { return *tabs()[(size_t) index]; }
    juce::Label& getStatusLabel() { return statusLabel; }
    juce::Label& getVersionLabel() { return versionLabel; }
    juce::ProgressBar& getProgressBar() { return progressBar; }
    ProductsView& getProductsView() { return productsView; }
    OrdersView& getOrdersView() { return ordersView; }
    PreferencesView& getPreferencesView() { return preferencesView; }
    const juce::Image& getLogo() const { return logo; }
    bool isProgressTimerRunning() const { return isTimerRunning(); }

private:
    void trovikStateChanged() override;
    void trovikStatus (const juce::String& message, double progress) override;
    void timerCallback() override;

    std::array<juce::TextButton*, 3> tabs() { return { &productsTab, &ordersTab, &preferencesTab }; }

    TrovikController& controller;
    TrovikLookAndFeel lookAndFeel;
    juce::Image logo;
    juce::Image logoAtSize; // the logo scaled down in halving steps: one bilinear step from 222 to 30 lines aliases
    juce::TextButton productsTab;
    juce::TextButton ordersTab;
    juce::TextButton preferencesTab;
    juce::Label versionLabel;
    juce::Label statusLabel;
    double progress = -1.0;
    juce::ProgressBar progressBar { progress };
    ProductsView productsView;
    OrdersView ordersView;
    PreferencesView preferencesView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace trovik
