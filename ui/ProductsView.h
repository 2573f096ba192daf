#pragma once

#include "controller/TrovikController.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trovik
{

/** One product card: a badge with the product's initials in its line's colour, name, line and formats, the
    installed version, the state as a coloured dot and text, and the update button when an update can be installed.
*/
class ProductRowComponent : public juce::Component
{
public:
    using Action = std::function<void (const juce::String& productId, const juce::String& action)>;

    ProductRowComponent (TrovikController& controller, const TrovikController::ProductRow& row, Action onAction);
    ~ProductRowComponent() override;

    /** Shows the row: copies it and sets the update button's visibility, state and text. */
    void update (const TrovikController::ProductRow& newRow);

    void paint (juce::Graphics&) override;
    void resized() override;

    const TrovikController::ProductRow& getRow() const { return row; }
    juce::TextButton& getUpdateButton() { return updateButton; }

    /** At most two upper-case letters: the first of each word of the short name, or of the name without one. */
    static juce::String initialsFor (const TrovikController::ProductRow& row);
    /** "Instalado: 1.2.0" ("?" for an unknown version), or "Não instalado". */
    static juce::String installedTextFor (const TrovikController::ProductRow& row);
    /** The line's name, then the formats, joined by middle dots. */
    static juce::String lineTextFor (const TrovikController::ProductRow& row);
    static juce::Colour lineColourFor (const juce::String& lineName);
    static juce::Colour stateColourFor (int updateState);

private:
    TrovikController& controller;
    TrovikController::ProductRow row;
    juce::TextButton updateButton;
    Action onAction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductRowComponent)
};

/** The products tab: the summary, "Verificar agora", "Atualizar tudo (N)" and one card per product row. It mirrors
    the controller's rows on every refresh and turns presses into controller operations.
*/
class ProductsView : public juce::Component, private juce::Timer
{
public:
    using MessageFunction = std::function<void (const juce::String& title, const juce::String& message)>;

    ProductsView (TrovikController& controller, MessageFunction showMessage);
    ~ProductsView() override;

    /** Follows the controller's summary, rows and job count; cards are reused by position. */
    void refreshFromController();

    void paint (juce::Graphics&) override;
    void resized() override;

    // For the tests.
    juce::Label& getSummaryLabel() { return summaryLabel; }
    juce::Label& getEmptyLabel() { return emptyLabel; }
    juce::TextButton& getRefreshButton() { return refreshButton; }
    juce::TextButton& getUpdateAllButton() { return updateAllButton; }
    juce::Viewport& getViewport() { return viewport; }
    int getNumCards() const { return rowComponents.size(); }
    ProductRowComponent* getCard (int index) const { return rowComponents[index]; }

private:
    void handleAction (const juce::String& productId, const juce::String& action);
    void followJobCount();
    void timerCallback() override;

    TrovikController& controller;
    MessageFunction showMessage;
    juce::Label summaryLabel;
    juce::Label emptyLabel;
    juce::TextButton refreshButton;
    juce::TextButton updateAllButton;
    juce::Viewport viewport;
    juce::Component listContent;
    juce::OwnedArray<ProductRowComponent> rowComponents;

    static constexpr int jobRecheckMs = 100;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductsView)
};

} // namespace trovik
