/*
 * Tests an OrdersView built on a harness controller and the embedded catalog. The fixture sizes
 * the view as in the default window, keeps each confirmation question with its answer callback so
 * the test decides yes or no, and loads order states straight into the controller before calling
 * refreshFromController. The tests check laid-out rectangles, the title, detail and body lines
 * that OrderCard builds from an order state, the feedback after rejected and successful lookups,
 * and removal behind a question. Background work is waited for with pumpUntil, and new cards
 * appear only after refreshFromController runs again.
 */
#include "ui/OrdersView.h"
#include "UiSamples.h"
#include "UiTestSupport.h"
#include "support/ControllerHarness.h"
#include "ui/TrovikLookAndFeel.h"

#include <gtest/gtest.h>

namespace trovik::test
{
namespace
{
/** An orders view sized as in the default window; the questions it asks are kept for the test to answer. */
struct OrdersFixture
{
    // One confirmation the view asked for; nothing is decided until the test calls answer with
    // true or false.
    struct Question
    {
        juce::String title, message;
        std::function<void (bool)> answer;
    };

    OrdersFixture()
    {
        h.catalog.loadEmbedded();
        // The two-string callback is a lambda that does nothing, so whatever the view sends
        // through it is dropped. The three-argument one stores the question instead of showing it.
        view = std::make_unique<OrdersView> (
            h.controller(), h.catalog, [] (const juce::String&, const juce::String&) {},
            [this] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer) {
                questions.push_back ({ title, message, std::move (answer) });
            });
        // Feedback colours are compared with TrovikLookAndFeel's constants, so the view must draw
        // with this look-and-feel.
        view->setLookAndFeel (&lookAndFeel);
        view->setSize (1000, 560);
    }

    // The view is declared last, so it is destroyed first, while the look-and-feel and harness it
    // refers to still exist.
    ~OrdersFixture() { view->setLookAndFeel (nullptr); }

    // Sets the controller's orders directly, with no portal call, then makes the view rebuild its
    // cards from them.
    void show (std::vector<TrovikController::OrderState> orders)
    {
        h.controller().orders = std::move (orders);
        view->refreshFromController();
    }

    // Declaration order is construction order: the harness and look-and-feel exist before the
    // constructor body builds the view.
    ControllerHarness h;
    TrovikLookAndFeel lookAndFeel;
    std::vector<Question> questions;
    std::unique_ptr<OrdersView> view;
};

TEST (OrdersView, FormLayoutAt1000By560)
{
    OrdersFixture f;
    f.show (sampleOrders());
    auto& v = *f.view;

    // At 1000 wide each full-width row keeps a 20-pixel margin on both sides (20 + 960 + 20). The
    // number, e-mail and button columns have 12-pixel gaps: 20 + 200 + 12 = 232 and 232 + 528 + 12
    // = 772.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &v.getIntroLabel(), { 20, 44, 960, 54 } },     { &v.getNumberEditor(), { 20, 126, 200, 36 } },
        { &v.getEmailEditor(), { 232, 126, 528, 36 } },  { &v.getSubmitButton(), { 772, 126, 200, 36 } },
        { &v.getFeedbackLabel(), { 20, 184, 960, 22 } }, { &v.getViewport(), { 20, 214, 960, 332 } },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    // Cards stack at their own heights: 68 plus 20 per body line.
    ASSERT_EQ (v.getNumCards(), 4);
    // Card 0 is 108 high, 68 + 2 × 20, so it has two body lines; card 1 has one (88). Card 2 must
    // be 88 as well, since card 3 starts at 108 + 88 + 88 = 284. Cards are 950 wide, ten less than
    // the viewport.
    EXPECT_EQ (v.getCard (0)->getBounds(), juce::Rectangle<int> (0, 0, 950, 108));
    EXPECT_EQ (v.getCard (1)->getBounds(), juce::Rectangle<int> (0, 108, 950, 88));
    EXPECT_EQ (v.getCard (3)->getBounds().getY(), 284);

    // A card is built on its own to check the remove button against the card width: at 800 wide
    // the button spans 694 to 784.
    OrderCard card (sampleOrders().front(), f.h.catalog, {});
    card.setSize (800, 108);
    EXPECT_EQ (card.getRemoveButton().getBounds(), juce::Rectangle<int> (694, 14, 90, 28));

    // Narrow: the e-mail column keeps 220 and the button gets what is left.
    v.setSize (600, 400);
    // At 600 wide the e-mail column still starts at 232 with width 220. The button starts at 232 +
    // 220 + 12 = 464 and runs to 580, 20 from the right edge.
    EXPECT_EQ (v.getEmailEditor().getBounds(), juce::Rectangle<int> (232, 126, 220, 36));
    EXPECT_EQ (v.getSubmitButton().getBounds(), juce::Rectangle<int> (464, 126, 116, 36));
}

TEST (OrdersView, CardTitleAndDetailLines)
{
    struct Case
    {
        const char* what;
        bool answered;
        const char* savedName;
        const char* answeredName;
        const char* date;
        const char* title;
        const char* detail;
    };
    // The title uses the answered name only when the order was answered and that name is not
    // empty; otherwise it uses the saved name, and with no name the part after the number is
    // dropped. The detail adds the date only for answered orders that have one, cut to its first
    // ten characters: 2026-10-08T12:00:00Z shows as 2026-10-08.
    const Case cases[] = {
        { "answered", true, "Ana", "Ana Souza", "2026-10-08T12:00:00Z", "Pedido #1001 · Ana Souza",
          "ana@exemplo.com · 2026-10-08" },
        { "answer without a name", true, "Ana", "", "", "Pedido #1001 · Ana", "ana@exemplo.com" },
        { "unanswered keeps the saved name", false, "Ana", "Outra", "2026-10-08", "Pedido #1001 · Ana",
          "ana@exemplo.com" },
        { "no name at all", true, "", "", "2026-10", "Pedido #1001", "ana@exemplo.com · 2026-10" },
    };

    for (const auto& c : cases)
    {
        // sampleOrder takes number, e-mail, saved name and whether the portal answered. The
        // answered name and the date are set afterwards on info.
        auto state = sampleOrder ("1001", "ana@exemplo.com", utf8 (c.savedName), c.answered);
        state.info.customerName = utf8 (c.answeredName);
        state.info.date = c.date;
        EXPECT_EQ (OrderCard::titleFor (state), utf8 (c.title)) << c.what;
        EXPECT_EQ (OrderCard::detailFor (state), utf8 (c.detail)) << c.what;
    }
}

TEST (OrdersView, CardBodyLines)
{
    CatalogRegistry catalog;
    catalog.loadEmbedded();

    auto answered = sampleOrder ("1", "a@b.c", "", true);
    // Each entitlement gives its own line, including the two Torvasse entries. A line scope takes
    // the catalog's bundle name, marked complete when features hold "all" or are empty. A product
    // scope takes the product name, and an unknown id stands as it is. "ALL" is not read as "all",
    // an explicit name replaces the catalog's, and the scope type "Line" is not matched, so its
    // raw id is shown.
    answered.info.entitlements = {
        sampleEntitlement ("line", "com.ostrevalda.nubrelle", { "all" }),
        sampleEntitlement ("line", "com.ostrevalda.sardelo", {}),
        sampleEntitlement ("line", "com.ostrevalda.torvasse", { "fx", "eq" }),
        sampleEntitlement ("line", "com.ostrevalda.torvasse", { "fx", "all" }),
        sampleEntitlement ("product", "com.ostrevalda.padgarden", { "all" }),
        sampleEntitlement ("product", "com.ostrevalda.desconhecido", {}),
        sampleEntitlement ("line", "com.ostrevalda.quilvane", { "ALL" }, "Pacote Quilvane"),
        sampleEntitlement ("Line", "com.ostrevalda.nubrelle", {}),
    };
    const juce::StringArray expected { "Nubrelle Bundle (bundle completo)",
                                       "Sardelo Bundle (bundle completo)",
                                       "Torvasse Bundle (bundle: fx, eq)",
                                       "Torvasse Bundle (bundle completo)",
                                       "Quilvane Pad Garden",
                                       "com.ostrevalda.desconhecido",
                                       "Pacote Quilvane (bundle: ALL)",
                                       "com.ostrevalda.nubrelle" };
    EXPECT_EQ (OrderCard::linesFor (answered, catalog), expected);

    // An answered order with no entitlements still gets one line, which contains OSTREVALDA.
    auto empty = sampleOrder ("2", "a@b.c", "", true);
    ASSERT_EQ (OrderCard::linesFor (empty, catalog).size(), 1);
    EXPECT_TRUE (OrderCard::linesFor (empty, catalog)[0].contains ("OSTREVALDA"));

    // An unanswered order shows a fixed no-answer line, or its error text alone when one is set.
    auto failed = sampleOrder ("3", "a@b.c", "", false);
    EXPECT_EQ (OrderCard::linesFor (failed, catalog), juce::StringArray ("Sem resposta do portal"));
    failed.error = utf8 ("O portal recusou a operação (HTTP 500).");
    EXPECT_EQ (OrderCard::linesFor (failed, catalog), juce::StringArray (failed.error));
}

TEST (OrdersView, RejectedInputIsAnsweredAtOnce)
{
    OrdersFixture f;
    auto& v = *f.view;
    // The number is left empty and the e-mail has no @. Calling onReturnKey submits from the
    // keyboard.
    v.getEmailEditor().setText ("sem-arroba");
    v.getEmailEditor().onReturnKey();

    EXPECT_EQ (v.getFeedbackLabel().getText(), utf8 ("Informe o número do pedido e o e-mail usado na compra."));
    EXPECT_EQ (v.getFeedbackLabel().findColour (juce::Label::textColourId), TrovikLookAndFeel::warning);
    EXPECT_TRUE (v.getSubmitButton().isEnabled());
    EXPECT_EQ (v.getEmailEditor().getText(), "sem-arroba") << "a failure keeps what was typed";
}

TEST (OrdersView, ASuccessfulLookUpClearsTheFormAndShowsTheCard)
{
    OrdersFixture f;
    auto& v = *f.view;
    // The harness portal is given the order that the typed number and e-mail should find, with one
    // Nubrelle line entitlement.
    f.h.addPortalOrder (
        "1001", "ana@exemplo.com", "Ana Souza",
        R"([{"id": 1, "scopeType": "line", "scopeId": "com.ostrevalda.nubrelle", "features": ["all"]}])");

    // The raw texts go to the controller, which normalises them.
    v.getNumberEditor().setText (" ##1001 ");
    v.getEmailEditor().setText ("Ana@Exemplo.com ");
    v.getSubmitButton().triggerClick();
    // While the lookup runs the button is disabled and the feedback says the portal is being
    // asked. Re-enabling marks the end.
    ASSERT_TRUE (pumpUntil ([&] { return ! v.getSubmitButton().isEnabled(); }));
    EXPECT_EQ (v.getFeedbackLabel().getText(), utf8 ("Consultando o portal…"));

    ASSERT_TRUE (pumpUntil ([&] { return v.getSubmitButton().isEnabled(); }));
    EXPECT_EQ (v.getFeedbackLabel().findColour (juce::Label::textColourId), TrovikLookAndFeel::good)
        << v.getFeedbackLabel().getText();
    EXPECT_TRUE (v.getNumberEditor().isEmpty());
    EXPECT_TRUE (v.getEmailEditor().isEmpty());

    // The refresh that preceded the completion holds the new order.
    v.refreshFromController();
    ASSERT_EQ (v.getNumCards(), 1);
    EXPECT_EQ (OrderCard::titleFor (f.h.controller().orders.front()), utf8 ("Pedido #1001 · Ana Souza"));
    EXPECT_EQ (v.getCard (0)->getLines(), juce::StringArray ("Nubrelle Bundle (bundle completo)"));
}

TEST (OrdersView, RemovingAsksFirstAndRefreshesOnYes)
{
    OrdersFixture f;
    // Both orders are stored in settings, because removal is checked there; the shown states are
    // unanswered samples.
    f.h.settings.addOrUpdateOrder ({ "1001", "ana@exemplo.com", "Ana" });
    f.h.settings.addOrUpdateOrder ({ "1002", "rui@exemplo.com", "Rui" });
    f.show ({ sampleOrder ("1001", "ana@exemplo.com", "Ana", false),
              sampleOrder ("1002", "rui@exemplo.com", "Rui", false) });

    f.view->getCard (0)->getRemoveButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return f.questions.size() == 1; }));
    EXPECT_EQ (f.questions[0].title, "Remover pedido");
    EXPECT_TRUE (f.questions[0].message.startsWith (utf8 ("Remover o pedido #1001 deste computador? ")));

    // The same stored callback is called twice. "No" changes nothing and starts no job; "yes"
    // removes order 1001 from settings at once.
    f.questions[0].answer (false);
    EXPECT_EQ (f.h.settings.getOrders().size(), 2u);
    EXPECT_EQ (f.h.controller().activeJobs.load(), 0);

    f.questions[0].answer (true);
    ASSERT_EQ (f.h.settings.getOrders().size(), 1u);
    EXPECT_EQ (f.h.settings.getOrders().front().number, "1002");
    EXPECT_EQ (f.view->getNumCards(), 2) << "the card stays until the refresh has ended";

    // The controller's order list shrinks only after its refresh finishes, and the view shows that
    // only after refreshFromController.
    ASSERT_TRUE (pumpUntil ([&] { return f.h.controller().orders.size() == 1; }));
    f.view->refreshFromController();
    EXPECT_EQ (f.view->getNumCards(), 1);
}

} // namespace
} // namespace trovik::test
