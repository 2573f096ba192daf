/*
 * Builds the orders tab: a form that hands an order number and e-mail to the controller, a
 * feedback line, and a scrolling list of OrderCard components, one per order state the controller
 * holds. refreshFromController throws away every card, makes a new one per state and calls
 * resized, which stacks the cards at their preferred heights and sizes the list so the viewport
 * can scroll. A card's "Remover" button goes through the askYesNo function, and a yes removes the
 * order from the settings and asks the controller to refresh. The asynchronous callbacks hold a
 * SafePointer, so an answer that arrives after the view is gone changes nothing.
 */
#include "ui/OrdersView.h"

#include "ui/TrovikLookAndFeel.h"
#include "ui/UiText.h"

namespace trovik
{
using ui::utf8;

namespace
{
// A card's height is this base plus one line height per body line, so a card with 2 lines is 68 +
// 2 * 20 = 108 px tall.
constexpr int cardBaseHeight = 68;
constexpr int cardLineHeight = 20;

// The small muted caption that sits above each form field.
void styleFormLabel (juce::Label& label, const juce::String& text)
{
    label.setFont (juce::Font (12.0f));
    label.setColour (juce::Label::textColourId, TrovikLookAndFeel::textMuted);
    label.setText (text, juce::dontSendNotification);
}

// onReturn lets Return in either field submit the form, just as the button does.
void styleField (juce::TextEditor& editor, const juce::String& placeholder, std::function<void()> onReturn)
{
    editor.setFont (juce::Font (15.0f));
    editor.setIndents (10, 0);
    // A single line sits in the middle of the 36-pixel field rather than on its top edge.
    editor.setJustification (juce::Justification::centredLeft);
    editor.setTextToShowWhenEmpty (placeholder, TrovikLookAndFeel::textMuted);
    editor.onReturnKey = std::move (onReturn);
}

/** Takes a band from the top of the area: its nominal height, or what is left. */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    // The jmin caps the band at the height that is left, so once the area is used up, later bands
    // come back with zero height.
    return area.removeFromTop (juce::jmin (height, area.getHeight()));
}
} // namespace

//======================================================================================================================
OrderCard::OrderCard (const TrovikController::OrderState& s, const CatalogRegistry& registry,
                      std::function<void()> removeAction)
    : state (s)
    , catalog (registry)
    , removeButton ("Remover")
    , lines (linesFor (s, registry))
{
    // The card's only action is the remove callback it was given, which OrdersView wires to
    // askToRemove.
    addAndMakeVisible (removeButton);
    ButtonStyle::ghost (removeButton);
    removeButton.onClick = std::move (removeAction);
}

OrderCard::~OrderCard() = default;

juce::String OrderCard::titleFor (const TrovikController::OrderState& s)
{
    // The portal's name is used only when the lookup succeeded and returned one; with both names
    // empty the title is just "Pedido #" and the number.
    const auto name = s.ok && s.info.customerName.isNotEmpty() ? s.info.customerName : s.order.customerName;
    auto title = "Pedido #" + s.order.number;
    if (name.isNotEmpty())
        title += utf8 (" · ") + name;
    return title;
}

juce::String OrderCard::detailFor (const TrovikController::OrderState& s)
{
    auto detail = s.order.email;
    // Only the first ten characters of the portal's date string are shown, and only for an
    // answered order.
    if (s.ok && s.info.date.isNotEmpty())
        detail += utf8 (" · ") + s.info.date.substring (0, 10);
    return detail;
}

juce::StringArray OrderCard::linesFor (const TrovikController::OrderState& s, const CatalogRegistry& registry)
{
    // A failed lookup gets a single body line: the controller's error, or a fixed fallback when
    // the error is empty.
    if (! s.ok)
        return { s.error.isNotEmpty() ? s.error : juce::String ("Sem resposta do portal") };

    juce::StringArray result;

    for (const auto& entitlement : s.info.entitlements)
    {
        // The entitlement's own title wins; without one, the catalog's display name for its scope
        // is used.
        auto text = entitlement.title.isNotEmpty()
            ? entitlement.title
            : registry.displayNameFor (entitlement.scopeType, entitlement.scopeId);

        if (entitlement.scopeType == "line")
        {
            // An empty feature list or one containing "all" counts as the whole bundle; features
            // {"a", "b"} give " (bundle: a, b)".
            const bool whole = entitlement.features.isEmpty() || entitlement.features.contains ("all");
            text += whole ? " (bundle completo)" : " (bundle: " + entitlement.features.joinIntoString (", ") + ")";
        }

        result.add (text);
    }

    // An answered order with no entitlements still gets one line, so its card always has a body.
    if (result.isEmpty())
        result.add (utf8 ("Este pedido não inclui produtos OSTREVALDA gerenciados pelo Trovik."));

    return result;
}

int OrderCard::getPreferredHeight() const
{
    // Example: 3 lines give 68 + 3 * 20 = 128 px.
    return cardBaseHeight + cardLineHeight * lines.size();
}

void OrderCard::resized()
{
    // The 90-px button sits 16 px in from the right edge, inside the 100 px that paint keeps free
    // of text.
    removeButton.setBounds (getWidth() - 106, 14, 90, 28);
}

void OrderCard::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (juce::Colour (ui::colours::card));
    // The background is inset 4 px at the top and bottom, which leaves an 8-px gap between cards
    // stacked with no spacing.
    g.fillRoundedRectangle (0.0f, 4.0f, (float) w, (float) (h - 8), 12.0f);

    // The right 100 px of the inner width are the button's.
    juce::Rectangle<int> column (16, 12, juce::jmax (juce::jmax (w - 32, 0) - 100, 0), juce::jmax (h - 24, 0));

    g.setColour (juce::Colour (ui::colours::primaryText));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText (titleFor (state), takeTop (column, 22), juce::Justification::centredLeft, true);

    g.setColour (TrovikLookAndFeel::textMuted);
    g.setFont (juce::Font (12.0f));
    g.drawText (detailFor (state), takeTop (column, 18), juce::Justification::centredLeft, true);

    takeTop (column, 8);

    // Body lines of a failed lookup are drawn in the warning colour.
    g.setColour (state.ok ? juce::Colour (ui::colours::secondaryText) : TrovikLookAndFeel::warning);
    g.setFont (juce::Font (13.0f));
    for (const auto& line : lines)
        g.drawText (line, takeTop (column, cardLineHeight), juce::Justification::centredLeft, true);
}

//======================================================================================================================
OrdersView::OrdersView (TrovikController& c, CatalogRegistry& registry, MessageFunction message,
                        QuestionFunction question)
    : controller (c)
    , catalog (registry)
    , showMessage (std::move (message))
    , askYesNo (std::move (question))
    , submitButton ("Entrar com o pedido")
{
    addAndMakeVisible (titleLabel);
    titleLabel.setText ("Seus pedidos", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (20.0f, juce::Font::bold));

    addAndMakeVisible (introLabel);
    introLabel.setText (utf8 ("Informe o número do pedido da loja OSTREVALDA (ex.: 1001 ou #1001) e o e-mail usado na "
                              "compra. Em seguida, os produtos do pedido aparecem na aba Produtos."),
                        juce::dontSendNotification);
    introLabel.setFont (juce::Font (13.0f));
    introLabel.setColour (juce::Label::textColourId, juce::Colour (ui::colours::secondaryText));
    introLabel.setMinimumHorizontalScale (1.0f);
    introLabel.setJustificationType (juce::Justification::topLeft);

    addAndMakeVisible (numberLabel);
    styleFormLabel (numberLabel, utf8 ("NÚMERO DO PEDIDO"));
    addAndMakeVisible (emailLabel);
    styleFormLabel (emailLabel, "E-MAIL DA COMPRA");

    addAndMakeVisible (numberEditor);
    styleField (numberEditor, "#1001", [this] { submit(); });
    addAndMakeVisible (emailEditor);
    styleField (emailEditor, "voce@exemplo.com.br", [this] { submit(); });

    addAndMakeVisible (submitButton);
    ButtonStyle::primary (submitButton);
    submitButton.onClick = [this] { submit(); };

    addAndMakeVisible (feedbackLabel);
    feedbackLabel.setFont (juce::Font (13.0f));
    feedbackLabel.setColour (juce::Label::textColourId, juce::Colour (ui::colours::secondaryText));

    addAndMakeVisible (viewport);
    viewport.setViewedComponent (&listContent, false);
    viewport.setScrollBarsShown (true, false, false, false);

    refreshFromController();
}

OrdersView::~OrdersView() = default;

void OrdersView::submit()
{
    // The button stays disabled until the controller's callback runs, so a second lookup can't
    // start while one is pending.
    submitButton.setEnabled (false);
    feedbackLabel.setText (utf8 ("Consultando o portal…"), juce::dontSendNotification);

    // The callback may run after the view is destroyed; the SafePointer then reads as null.
    juce::Component::SafePointer<OrdersView> view (this);
    controller.addOrder (numberEditor.getText(), emailEditor.getText(),
                         [view] (bool ok, juce::String message)
                         {
                             if (view == nullptr)
                                 return;

                             view->submitButton.setEnabled (true);
                             view->feedbackLabel.setColour (juce::Label::textColourId,
                                                            ok ? TrovikLookAndFeel::good : TrovikLookAndFeel::warning);
                             view->feedbackLabel.setText (message, juce::dontSendNotification);

                             // Only a success clears the fields; after a failure the entered text
                             // stays for correction.
                             if (ok)
                             {
                                 // clear() also forgets the undo history.
                                 view->numberEditor.clear();
                                 view->emailEditor.clear();
                             }
                         });
}

void OrdersView::askToRemove (const juce::String& number, const juce::String& email)
{
    // Without a question function, the remove button does nothing.
    if (! askYesNo)
        return;

    juce::Component::SafePointer<OrdersView> view (this);
    askYesNo ("Remover pedido",
              "Remover o pedido #" + number + utf8 (" deste computador? Os plugins já instalados não serão removidos."),
              [view, number, email] (bool yes)
              {
                  if (! yes || view == nullptr)
                      return;

                  // The order leaves the settings first, so the refresh that follows no longer
                  // includes it; the cards change only when refreshFromController runs again.
                  view->controller.settings.removeOrder (number, email);
                  view->controller.refreshAll ({});
              });
}

void OrdersView::refreshFromController()
{
    // clear (true) deletes the old cards, and deleting them takes them out of listContent.
    cards.clear (true);

    for (const auto& state : controller.orders)
    {
        const auto number = state.order.number;
        const auto email = state.order.email;
        // Number and e-mail are captured by value, so the remove callback doesn't depend on the
        // controller's order list staying unchanged.
        auto* card = cards.add (
            std::make_unique<OrderCard> (state, catalog, [this, number, email] { askToRemove (number, email); }));
        listContent.addAndMakeVisible (card);
    }

    // New cards have no bounds until they are laid out.
    resized();
}

void OrdersView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (ui::colours::background));
}

void OrdersView::resized()
{
    // A 20-px margin at the left and right, and 14 px at the top and bottom.
    const auto width = juce::jmax (getWidth() - 40, 0);
    juce::Rectangle<int> area (20, 14, width, juce::jmax (getHeight() - 28, 0));

    titleLabel.setBounds (takeTop (area, 30));
    introLabel.setBounds (takeTop (area, 54));
    takeTop (area, 10);

    auto form = takeTop (area, 70);
    auto numberColumn = form.removeFromLeft (200);
    form.removeFromLeft (12);
    // The e-mail column gets the width left minus 220, but at least 220 and no more than is left.
    // With 588 px left: min (588, max (220, 368)) = 368, then 12 px of gap and 200 px for the
    // button.
    auto emailColumn = form.removeFromLeft (juce::jmin (form.getWidth(), juce::jmax (220, form.getWidth() - 220)));
    form.removeFromLeft (12);
    const auto buttonColumn = form.removeFromLeft (200);

    numberLabel.setBounds (takeTop (numberColumn, 18));
    numberEditor.setBounds (takeTop (numberColumn, 36));
    emailLabel.setBounds (takeTop (emailColumn, 18));
    emailEditor.setBounds (takeTop (emailColumn, 36));
    // The button takes its top and height from the e-mail editor, so it lines up with the fields
    // and not with their captions.
    submitButton.setBounds (buttonColumn.getX(), emailEditor.getY(), buttonColumn.getWidth(), emailEditor.getHeight());

    takeTop (area, 6);
    feedbackLabel.setBounds (takeTop (area, 22));
    takeTop (area, 8);
    viewport.setBounds (area);

    // Cards leave room for the vertical scroll bar so it never covers their right edge.
    const auto cardWidth = juce::jmax (width - viewport.getScrollBarThickness(), 0);
    int y = 0;
    for (auto* card : cards)
    {
        card->setBounds (0, y, cardWidth, card->getPreferredHeight());
        y += card->getHeight();
    }
    // The list is exactly as tall as its cards together; the viewport scrolls once that is taller
    // than its own height.
    listContent.setSize (cardWidth, y);
}

} // namespace trovik
