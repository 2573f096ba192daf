#pragma once

#include "controller/TrovikController.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trovik
{

/** One saved order: number and customer, purchase e-mail and date, one line per entitlement (or why the portal gave
    no answer), and a "Remover" button.
*/
class OrderCard : public juce::Component
{
public:
    OrderCard (const TrovikController::OrderState& state, const CatalogRegistry& catalog,
               std::function<void()> removeAction);
    ~OrderCard() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The card's height for its number of body lines. */
    int getPreferredHeight() const;

    const juce::StringArray& getLines() const { return lines; }
    juce::TextButton& getRemoveButton() { return removeButton; }

    /** "Pedido #1001 · Ana Souza": the portal's customer name, else the saved one. */
    static juce::String titleFor (const TrovikController::OrderState& state);
    /** The purchase e-mail and, for an answered order, the date of the purchase. */
    static juce::String detailFor (const TrovikController::OrderState& state);
    static juce::StringArray linesFor (const TrovikController::OrderState& state, const CatalogRegistry& catalog);

private:
    TrovikController::OrderState state;
    const CatalogRegistry& catalog;
    juce::TextButton removeButton;
    juce::StringArray lines;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrderCard)
};

/** The orders tab: the form that looks an order up, its feedback line, and one card per saved order, rebuilt on
    every change of the controller's state.
*/
class OrdersView : public juce::Component
{
public:
    using MessageFunction = std::function<void (const juce::String& title, const juce::String& message)>;
    using QuestionFunction =
        std::function<void (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)>;

    OrdersView (TrovikController& controller, CatalogRegistry& catalog, MessageFunction showMessage,
                QuestionFunction askYesNo);
    ~OrdersView() override;

    /** Rebuilds every card from the controller's order states. */
    void refreshFromController();

    void paint (juce::Graphics&) override;
    void resized() override;

    // For the tests.
    juce::TextEditor& getNumberEditor() { return numberEditor; }
    juce::TextEditor& getEmailEditor() { return emailEditor; }
    juce::TextButton& getSubmitButton() { return submitButton; }
    juce::Label& getFeedbackLabel() { return feedbackLabel; }
    juce::Label& getIntroLabel() { return introLabel; }
    juce::Viewport& getViewport() { return viewport; }
    int getNumCards() const { return cards.size(); }
    OrderCard* getCard (int index) const { return cards[index]; }

private:
    void submit();
    void askToRemove (const juce::String& number, const juce::String& email);

    TrovikController& controller;
    CatalogRegistry& catalog;
    MessageFunction showMessage;
    QuestionFunction askYesNo;
    juce::Label titleLabel;
    juce::Label introLabel;
    juce::Label numberLabel;
    juce::Label emailLabel;
    juce::Label feedbackLabel;
    juce::TextEditor numberEditor;
    juce::TextEditor emailEditor;
    juce::TextButton submitButton;
    juce::Viewport viewport;
    juce::Component listContent;
    juce::OwnedArray<OrderCard> cards;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrdersView)
};

} // namespace trovik
