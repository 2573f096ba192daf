/*
 * Shows the product list. ProductsView owns one ProductRowComponent card per controller row inside
 * a vertically scrolling viewport. refreshFromController brings the summary, the update-all count,
 * the empty-state label and the cards in line with controller.rows. Cards are matched to rows by
 * index: they are updated in place, appended, or trimmed from the end. A card's button reports the
 * row id and "update" through its Action callback, and handleAction turns that into
 * controller.doUpdate. A timer re-reads controller.activeJobs every 100 ms, keeping "Verificar
 * agora" disabled until the count drops to zero.
 */
#include "ui/ProductsView.h"

#include "services/TextCase.h"

#include "ui/TrovikLookAndFeel.h"
#include "ui/UiText.h"

namespace trovik
{
using ui::utf8;

namespace
{
// Every card has this height; resized places cards at multiples of it and sizes the list content
// from it.
constexpr int cardHeight = 78;
// The badge side in px; paint's outline draws 41 px, which is this size minus the half-pixel inset
// on each side.
constexpr int badgeSize = 42;
} // namespace

//======================================================================================================================
ProductRowComponent::ProductRowComponent (TrovikController& c, const TrovikController::ProductRow& r, Action action)
    : controller (c)
    , updateButton ("Atualizar")
    , onAction (std::move (action))
{
    // addChildComponent leaves the button hidden; update decides whether it is shown.
    addChildComponent (updateButton);
    ButtonStyle::primary (updateButton);
    // Sends the id of the row held at click time, so a card reused for another row reports the new
    // id.
    updateButton.onClick = [this]
    {
        if (onAction)
            onAction (row.id, "update");
    };
    // Sends the first row through the same visibility, text and layout path as every later update.
    update (r);
}

ProductRowComponent::~ProductRowComponent() = default;

void ProductRowComponent::update (const TrovikController::ProductRow& newRow)
{
    row = newRow;
    // The button is shown only when an update is available and the row also has a usable
    // installer; otherwise it stays hidden even though an update exists.
    updateButton.setVisible (row.updateState == TrovikController::UpdateState::updateAvailable
                             && row.hasUsableInstaller());
    // A busy row keeps the button visible but disabled.
    updateButton.setEnabled (! row.busy);

    // E.g. a row that is not busy with latestVersionText "1.3.0" gives "Atualizar para 1.3.0".
    const auto text = row.busy ? utf8 ("Aguarde…") : "Atualizar para " + row.latestVersionText;
    // The text is set and repainted only when it changes, so repeated refreshes with the same row
    // do not repaint the button.
    if (updateButton.getButtonText() != text)
    {
        updateButton.setButtonText (text);
        updateButton.repaint();
    }

    // resized skips layout while the button is hidden, so a button that has just been made visible
    // needs this call to get its bounds.
    resized();
    repaint();
}

juce::String ProductRowComponent::initialsFor (const TrovikController::ProductRow& r)
{
    juce::StringArray words;
    // Splits on single spaces. Consecutive spaces yield empty tokens, which the loop below skips.
    words.addTokens (r.shortName.isNotEmpty() ? r.shortName : r.name, " ", "");

    juce::String initials;
    // Takes the first character of each word and stops at two; e.g. "deep verb space" gives "DV".
    // A name without letters gives an empty string.
    for (const auto& word : words)
        if (word.isNotEmpty() && initials.length() < 2)
            initials += juce::String::charToString (TextCase::toUpper (word[0]));

    return initials;
}

juce::String ProductRowComponent::installedTextFor (const TrovikController::ProductRow& r)
{
    if (! r.installed)
        return utf8 ("Não instalado");

    return "Instalado: " + (r.installedVersionText.isNotEmpty() ? r.installedVersionText : juce::String ("?"));
}

juce::String ProductRowComponent::lineTextFor (const TrovikController::ProductRow& r)
{
    const auto separator = utf8 (" · ");
    // With no formats only the line name appears, with no trailing separator; e.g. line "X" with
    // formats VST3 and AU gives "X · VST3 · AU".
    return r.formats.isEmpty() ? r.lineName : r.lineName + separator + r.formats.joinIntoString (separator);
}

juce::Colour ProductRowComponent::lineColourFor (const juce::String& lineName)
{
    // Each key is matched as a substring of the lower-cased line name, and the first match in
    // table order wins. Two keys share one colour so that the spelling with an accent and the one
    // without both match.
    static const std::pair<const char*, juce::uint32> keys[] = {
        { "nubrelle", 0xff3987e5 }, { "torvasse", 0xffd95926 }, { "torvásse", 0xffd95926 },
        { "quilvane", 0xff199e70 }, { "sardelo", 0xffc98500 },
    };

    const auto name = TextCase::toLower (lineName);
    for (const auto& [key, argb] : keys)
        if (name.contains (utf8 (key)))
            return juce::Colour (argb);

    // A line that matches no key falls back to the accent colour.
    return TrovikLookAndFeel::accent;
}

// Takes a plain int so callers can pass row.updateState directly. Any value other than the three
// listed gets the muted colour.
juce::Colour ProductRowComponent::stateColourFor (int updateState)
{
    using State = TrovikController::UpdateState;

    switch (updateState)
    {
        case State::upToDate:
            return TrovikLookAndFeel::good;
        case State::updateAvailable:
            return TrovikLookAndFeel::warning;
        case State::installing:
            return TrovikLookAndFeel::accent;
        default:
            return TrovikLookAndFeel::textMuted;
    }
}

void ProductRowComponent::resized()
{
    // Only the button needs layout, which is why update calls resized after changing the button's
    // visibility.
    if (! updateButton.isVisible())
        return;

    const auto w = getWidth();
    const auto h = getHeight();
    // Keeps 16 px margins on both sides and right-aligns a button up to 190 px wide; e.g. at width
    // 600, inner is 568 and x is 568 - 190 + 16 = 394, so the right edge is 584, which is 16 px
    // from the card edge.
    const auto inner = juce::jmax (w - 32, 0);
    const auto bw = juce::jmin (inner, 190);
    updateButton.setBounds (inner - bw + 16, (h - 30) / 2, bw, 30);
}

void ProductRowComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (juce::Colour (ui::colours::card));
    // The card is inset 3 px at the top and bottom, so stacked cards show a 6 px gap.
    g.fillRoundedRectangle (0.0f, 3.0f, (float) w, (float) (h - 6), 12.0f);

    // Columns: the right 200 px of the inner width are the button's; the rest holds badge, gap and two texts.
    const auto inner = juce::jmax (w - 32, 0);
    // E.g. at w = 800: inner is 768 and textArea is 568, badgeColumn is 46 and gap is 14, so x1 is
    // 76 and rest is 508. c1 is min(508, max(180, 169)) = 180, x2 is 256 and c2 is min(328,
    // max(150, 164)) = 164. On narrow cards the clamps shrink widths to zero, never below.
    const auto textArea = juce::jmax (inner - 200, 0);
    const auto badgeColumn = juce::jmin (textArea, 46);
    const auto gap = juce::jmin (textArea - badgeColumn, 14);
    const auto x1 = 16 + badgeColumn + gap;
    const auto rest = textArea - badgeColumn - gap;
    const auto c1 = juce::jmin (rest, juce::jmax (180, rest / 3));
    const auto x2 = x1 + c1;
    const auto c2 = juce::jmin (rest - c1, juce::jmax (150, (rest - c1) / 2));

    // The upper band runs from y = 12 to mid-height and the lower band from mid-height to 12 px
    // above the bottom; at h = 78 both bands are 27 px, and lowerTop is 39.
    const auto upperHeight = juce::jmax (h / 2, 12) - 12;
    const auto lowerTop = h / 2;
    const auto lowerHeight = juce::jmax (h - h / 2, 12) - 12;

    // Badge.
    const auto lineColour = lineColourFor (row.lineName);
    // Centres the badge in its column and vertically; at h = 78 its top is (78 - 42) / 2 = 18.
    const juce::Rectangle<float> badge ((float) (16 + (badgeColumn - badgeSize) / 2), (float) ((h - badgeSize) / 2),
                                        (float) badgeSize, (float) badgeSize);
    // The badge is filled with a faint tint of the line colour, while the outline and the initials
    // use the full colour.
    g.setColour (lineColour.withAlpha ((juce::uint8) 0x2e));
    g.fillRoundedRectangle (badge, 11.0f);
    g.setColour (lineColour);
    g.drawRoundedRectangle (badge.getX() + 0.5f, badge.getY() + 0.5f, 41.0f, 41.0f, 11.0f, 1.0f);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (initialsFor (row), badge, juce::Justification::centred, true);

    // Column 1: name, then line and formats.
    g.setColour (juce::Colour (ui::colours::primaryText));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    // Upper texts sit at the bottom-left of their band and lower texts at the top-left, so each
    // pair meets at the card's middle.
    g.drawText (row.name, x1, 12, c1, upperHeight, juce::Justification::bottomLeft, true);

    g.setColour (TrovikLookAndFeel::textMuted);
    g.setFont (juce::Font (12.0f));
    g.drawText (lineTextFor (row), x1, lowerTop, c1, lowerHeight, juce::Justification::topLeft, true);

    // Column 2: installed version, then the state.
    g.setColour (juce::Colour (ui::colours::secondaryText));
    g.setFont (juce::Font (13.0f));
    g.drawText (installedTextFor (row), x2, 12, c2, upperHeight, juce::Justification::bottomLeft, true);

    const auto stateColour = stateColourFor (row.updateState);
    g.setColour (stateColour);
    // The 8 px dot is centred on the lower band and the text starts 14 px to its right; the jmax
    // stops the text width going negative when c2 is below 14.
    g.fillEllipse ((float) x2, (float) (lowerTop + lowerHeight / 2 - 4), 8.0f, 8.0f);
    g.setFont (juce::Font (12.0f));
    g.drawText (row.updateText, x2 + 14, lowerTop, juce::jmax (c2, 14) - 14, lowerHeight, juce::Justification::topLeft,
                true);
}

//======================================================================================================================
ProductsView::ProductsView (TrovikController& c, MessageFunction message)
    : controller (c)
    , showMessage (std::move (message))
    , refreshButton ("Verificar agora")
    , updateAllButton ("Atualizar tudo")
{
    addAndMakeVisible (summaryLabel);
    summaryLabel.setFont (juce::Font (13.0f));
    summaryLabel.setColour (juce::Label::textColourId, juce::Colour (ui::colours::secondaryText));

    addAndMakeVisible (emptyLabel);
    emptyLabel.setJustificationType (juce::Justification::centred);
    emptyLabel.setColour (juce::Label::textColourId, TrovikLookAndFeel::textMuted);
    emptyLabel.setFont (juce::Font (14.0f));
    emptyLabel.setText (utf8 ("Nenhum plugin OSTREVALDA encontrado nesta máquina.\n"
                              "Adicione um pedido na aba Pedidos para ver os produtos que ele inclui."),
                        juce::dontSendNotification);

    addAndMakeVisible (refreshButton);
    addAndMakeVisible (updateAllButton);
    ButtonStyle::normal (refreshButton);
    ButtonStyle::primary (updateAllButton);

    refreshButton.onClick = [this] { controller.refreshAll ({}); };
    updateAllButton.onClick = [this]
    {
        juce::Component::SafePointer<ProductsView> view (this);
        // No message is shown only when the update succeeds with an empty message; a failure, or a
        // success that carries text, is shown.
        controller.updateAll (false,
                              [view] (bool ok, juce::String message)
                              {
                                  if (view != nullptr && ! (ok && message.isEmpty()))
                                      view->showMessage (utf8 ("Atualização"), message);
                              });
    };

    addAndMakeVisible (viewport);
    // false means the viewport does not own listContent, which is a member of this view.
    viewport.setViewedComponent (&listContent, false);
    // Shows only the vertical scrollbar.
    viewport.setScrollBarsShown (true, false, false, false);

    refreshFromController();
}

ProductsView::~ProductsView() = default;

// The controller lowers its job count only after a job's work has returned, and so after the job posted its final
// status: that status may well be the last refresh this view gets. While jobs are counted the view therefore looks
// again by itself, so that "Verificar agora" never stays disabled once the work is over. It looks with a timer of its
// own, which ends with the view: a delayed call would outlive it, and one still pending at exit is never freed.
void ProductsView::followJobCount()
{
    const auto idle = controller.activeJobs.load() <= 0;
    refreshButton.setEnabled (idle);

    // The timer is started only when it is not already running, so frequent refreshes do not keep
    // resetting the 100 ms wait.
    if (idle)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (jobRecheckMs);
}

void ProductsView::timerCallback()
{
    followJobCount();
}

void ProductsView::refreshFromController()
{
    summaryLabel.setText (controller.summary, juce::dontSendNotification);

    const auto& rows = controller.rows;
    // Counts every row with an update available, whether or not it has a usable installer, unlike
    // the check that decides a card's button.
    const auto updates = (int) std::count_if (
        rows.begin(), rows.end(),
        [] (const auto& r) { return r.updateState == TrovikController::UpdateState::updateAvailable; });

    // The button is hidden when nothing has an update; resized still reserves its slot.
    updateAllButton.setVisible (updates > 0);
    const auto updateAllText = "Atualizar tudo (" + juce::String (updates) + ")";
    if (updateAllButton.getButtonText() != updateAllText)
    {
        updateAllButton.setButtonText (updateAllText);
        updateAllButton.repaint();
    }

    // Runs on every refresh, so the button and the timer follow the job count even when the rows
    // are unchanged.
    followJobCount();
    emptyLabel.setVisible (rows.empty());

    // Surplus cards are removed from the end; OwnedArray deletes them.
    while (rowComponents.size() > (int) rows.size())
        rowComponents.removeLast();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The OwnedArray index returns null past the end, so existing positions are updated and
        // missing ones are created.
        if (auto* card = rowComponents[(int) i])
        {
            card->update (rows[i]);
            continue;
        }

        auto* card = rowComponents.add (std::make_unique<ProductRowComponent> (
            controller, rows[i],
            [this] (const juce::String& id, const juce::String& action) { handleAction (id, action); }));
        // Cards are children of listContent rather than of this view, so they scroll inside the
        // viewport.
        listContent.addAndMakeVisible (card);
    }

    // Re-runs layout so listContent is resized for the new card count.
    resized();
}

void ProductsView::handleAction (const juce::String& productId, const juce::String& action)
{
    const auto& rows = controller.rows;
    // Looks up the row by id at press time. If the row is gone by then, the press is ignored.
    const auto found = std::find_if (rows.begin(), rows.end(), [&] (const auto& r) { return r.id == productId; });
    if (found == rows.end())
        return;

    // The name is copied into the callback so that the title still works if the rows change before
    // the update finishes.
    const auto name = found->name;

    if (action == "update")
    {
        juce::Component::SafePointer<ProductsView> view (this);
        // Only failures are reported here, unlike the update-all callback.
        controller.doUpdate ({ productId }, false,
                             [view, name] (bool ok, juce::String message)
                             {
                                 if (! ok && view != nullptr)
                                     view->showMessage (utf8 ("Atualização de ") + name, message);
                             });
    }
}

void ProductsView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (ui::colours::background));
}

void ProductsView::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto listWidth = juce::jmax (w - 40, 0);
    const auto inner = juce::jmax (h - 28, 0);
    // The header gets up to 34 px and the list gets the rest of the inner height.
    const auto headerHeight = juce::jmin (inner, 34);
    const auto listHeight = inner - headerHeight;

    // The header is laid out from the right: "Atualizar tudo" keeps its slot even while hidden.
    juce::Rectangle<int> header (20, 14, listWidth, 32);
    // The update-all button always takes 170 px from the right, but the 8 px gap is kept only
    // while the button is visible; the refresh button then takes the next 140 px.
    updateAllButton.setBounds (header.removeFromRight (170));
    if (updateAllButton.isVisible())
        header.removeFromRight (8);
    refreshButton.setBounds (header.removeFromRight (140));

    // The summary ends 8 px before the refresh button, and a header narrower than 9 px gives it
    // zero width. Its height follows headerHeight while the buttons use 32.
    const auto summaryWidth = header.getWidth() >= 9 ? header.getWidth() - 8 : 0;
    summaryLabel.setBounds (20, 14, summaryWidth, headerHeight);

    const auto gap = juce::jmin (listHeight, 10);
    const juce::Rectangle<int> list (20, 14 + headerHeight + gap, listWidth, listHeight - gap);
    viewport.setBounds (list);
    // The empty label shares the viewport's bounds and is visible only when there are no rows.
    emptyLabel.setBounds (list);

    // Cards are narrowed by the scrollbar thickness so they do not sit under the vertical bar;
    // e.g. a 760 px list with a 10 px bar gives 750 px cards.
    const auto cardWidth = juce::jmax (listWidth - viewport.getScrollBarThickness(), 0);
    listContent.setSize (cardWidth, cardHeight * rowComponents.size());
    for (int i = 0; i < rowComponents.size(); ++i)
        rowComponents[i]->setBounds (0, cardHeight * i, cardWidth, cardHeight);
}

} // namespace trovik
