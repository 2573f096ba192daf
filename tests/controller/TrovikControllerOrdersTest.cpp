/*
 * Tests TrovikController::addOrder against a test portal. Input without a number or a valid e-mail
 * is rejected through the completion before addOrder returns. Otherwise the order is looked up
 * with a normalised number and a lower-cased e-mail, and the answer drives the message. A
 * successful lookup saves or updates the order and refreshes before completing; a failure saves
 * nothing and skips the refresh. Further cases cover the portal address, which is taken when the
 * order is entered, and destruction of the controller during the lookup.
 */
#include <gtest/gtest.h>

#include "support/ControllerHarness.h"
#include "support/MessagePump.h"
#include "support/Text.h"

#include <atomic>
#include <optional>
#include <thread>

namespace trovik
{
namespace
{
using test::Reply;
using test::utf8;

// One small line keeps each refresh to a single manifest request.
const std::vector<std::pair<juce::String, juce::String>> oneLine = {
    { "alpha", R"({ "schema": 1, "line": { "id": "com.test.alpha", "name": "Alpha" }, "products": [
        { "id": "com.test.alpha.one", "name": "Alpha One", "featureTag": "one", "folderName": "One" } ] })" },
};

const juce::String rejection = utf8 ("Informe o número do pedido e o e-mail usado na compra.");

// The two arguments the completion received.
struct Outcome
{
    bool ok;
    juce::String message;
};

class TrovikControllerOrdersTest : public ::testing::Test
{
protected:
    /** Adds the order and pumps until its completion; nothing when the completion is never called. */
    std::optional<Outcome> addOrder (const juce::String& number, const juce::String& email)
    {
        std::optional<Outcome> outcome;
        h.controller().addOrder (number, email, [&] (bool ok, juce::String message) { outcome = { ok, message }; });
        test::pumpUntil ([&] { return outcome.has_value(); });
        return outcome;
    }

    juce::StringArray savedOrders() const
    {
        juce::StringArray saved;
        for (const auto& o : h.settings.getOrders())
            saved.add (o.number + " " + o.email + " " + o.customerName);
        return saved;
    }

    test::ControllerHarness h { oneLine };
};

TEST_F (TrovikControllerOrdersTest, InputWithoutNumberOrEmailIsRejectedAtOnce)
{
    // A number made only of "#" and spaces, an empty or blank e-mail, and an e-mail without "@"
    // are all rejected.
    const std::pair<const char*, const char*> cases[] = {
        { "#", "ana@example.com" }, { "  ## ", "ana@example.com" }, { "1001", "" },
        { "1001", "   " },          { "1001", "ana.example.com" },
    };

    for (const auto& [number, email] : cases)
    {
        std::optional<Outcome> outcome;
        h.controller().addOrder (number, email, [&] (bool ok, juce::String message) { outcome = { ok, message }; });

        // No pumping happens here: the rejection has to arrive synchronously.
        ASSERT_TRUE (outcome.has_value()) << number << " / " << email << ": called before returning";
        EXPECT_FALSE (outcome->ok);
        EXPECT_EQ (outcome->message, rejection);
    }

    // A null completion is skipped, and a rejected order starts no job, status, request or save.
    h.controller().addOrder ("", "", nullptr); // an empty completion is skipped
    EXPECT_EQ (h.controller().activeJobs.load(), 0);
    EXPECT_TRUE (h.listener.statuses.empty());
    EXPECT_TRUE (h.portal.requests().empty());
    EXPECT_TRUE (h.settings.getOrders().empty());
}

TEST_F (TrovikControllerOrdersTest, AFoundOrderIsSavedAsTypedNormalisedThenRefreshed)
{
    // Two entitlements make the success message say "2 produtos".
    h.addPortalOrder ("1001", "ana@example.com", "Ana Souza",
                      R"([ { "id": 1, "scopeType": "product", "scopeId": "com.test.alpha.one" },
                           { "id": 2, "scopeType": "line", "scopeId": "com.test.alpha" } ])");

    const auto outcome = addOrder ("  ##1001 ", "  Ana@Example.COM ");

    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (outcome->ok);
    EXPECT_EQ (outcome->message, "Pedido #1001 de Ana Souza: 2 produtos.");
    EXPECT_EQ (savedOrders(), juce::StringArray ({ "1001 ana@example.com Ana Souza" }));

    // The lookup is the first request the portal receives, and its JSON body carries the
    // normalised values.
    const auto lookup = h.portal.requests().at (0);
    EXPECT_EQ (lookup.path, "/api/v1/order/lookup");
    const auto body = juce::JSON::parse (juce::String::fromUTF8 (lookup.body.data(), (int) lookup.body.size()));
    EXPECT_EQ (body["order"].toString(), "1001");
    EXPECT_EQ (body["email"].toString(), "ana@example.com");

    // The completion comes after the refresh: the new order's product is already listed.
    ASSERT_EQ (h.controller().rows.size(), 1u);
    EXPECT_EQ (h.controller().orders.size(), 1u);

    // Three statuses are expected: the lookup with progress 0, the refresh with progress 0, and
    // the closing summary with progress -1.
    juce::StringArray statuses;
    for (const auto& s : h.listener.statuses)
        statuses.add (s.message + " " + juce::String (s.progress));
    const juce::StringArray expected { utf8 ("Consultando o pedido #1001… 0"),
                                       utf8 ("Verificando plugins instalados, versões e pedidos… 0"),
                                       utf8 ("0 plugins instalados · 0 atualizações -1") };
    EXPECT_EQ (statuses, expected);
}

TEST_F (TrovikControllerOrdersTest, TheSuccessMessageFollowsTheAnswer)
{
    struct Case
    {
        const char* answeredNumber;
        const char* customer;
        const char* entitlements;
        const char* message;
        const char* saved;
    };

    // An empty customer name leaves out " de ...", and one entitlement uses the singular
    // "produto". An empty answered number falls back to the typed "1001", while "A-1001" replaces
    // it in both the message and the saved order.
    const Case cases[] = {
        { "1001", "", R"([ { "scopeType": "product", "scopeId": "a" }, { "scopeType": "product", "scopeId": "b" } ])",
          "Pedido #1001: 2 produtos.", "1001 ana@example.com " },
        { "1001", "Ana", R"([ { "scopeType": "product", "scopeId": "a" } ])", "Pedido #1001 de Ana: 1 produto.",
          "1001 ana@example.com Ana" },
        { "1001", "Ana", "[]", "Pedido #1001 de Ana: 0 produtos.", "1001 ana@example.com Ana" },
        { "", "Ana", "[]", "Pedido #1001 de Ana: 0 produtos.", "1001 ana@example.com Ana" },
        { "A-1001", "Ana", "[]", "Pedido #A-1001 de Ana: 0 produtos.", "A-1001 ana@example.com Ana" },
    };

    for (const auto& c : cases)
    {
        const auto reply = juce::String (R"({ "ok": true, "order": { "number": ")") + c.answeredNumber
            + R"(", "customerName": ")" + c.customer + R"(" }, "entitlements": )" + c.entitlements + " }";
        // Every later lookup gets this reply. Clearing the saved orders means each case checks a
        // single saved entry.
        h.answerOrderLookups (Reply::text (200, reply.toStdString()));
        for (const auto& saved : h.settings.getOrders())
            h.settings.removeOrder (saved.number, saved.email);

        const auto outcome = addOrder ("1001", "ana@example.com");
        ASSERT_TRUE (outcome.has_value()) << c.message;
        EXPECT_TRUE (outcome->ok) << c.message;
        EXPECT_EQ (outcome->message, c.message);
        EXPECT_EQ (savedOrders(), juce::StringArray ({ c.saved })) << c.message;
    }
}

TEST_F (TrovikControllerOrdersTest, AnOrderAlreadySavedIsUpdatedInPlace)
{
    // The first order is saved without a name. The lookup must fill in "Ana" at the same position
    // and leave the other order as it was.
    h.settings.addOrUpdateOrder ({ "1001", "ana@example.com", "" });
    h.settings.addOrUpdateOrder ({ "2002", "bob@example.com", "Bob" });
    h.addPortalOrder ("1001", "ana@example.com", "Ana");

    // The e-mail differs only in case from the saved one, yet it updates that order instead of
    // adding another.
    ASSERT_TRUE (addOrder ("1001", "ANA@example.com").has_value());
    EXPECT_EQ (savedOrders(), juce::StringArray ({ "1001 ana@example.com Ana", "2002 bob@example.com Bob" }));
}

TEST_F (TrovikControllerOrdersTest, AnAccentedAddressInCapitalsIsSavedInLowerCaseOverTheSameOrder)
{
    // Matching this needs non-ASCII casing, where "Ã" lower-cases to "ã". Only then do the saved
    // capitals and the typed address name the same order, leaving one entry.
    h.settings.addOrUpdateOrder ({ "1001", utf8 ("JOÃO@EXAMPLE.COM"), "" });
    h.addPortalOrder ("1001", utf8 ("joão@example.com"), utf8 ("João"));

    const auto outcome = addOrder ("1001", utf8 (" JOÃO@Example.COM "));

    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (outcome->ok) << outcome->message;
    EXPECT_EQ (savedOrders().joinIntoString (" | "), utf8 ("1001 joão@example.com João"));
}

TEST_F (TrovikControllerOrdersTest, AFailedLookUpReportsThePortalsTextAndSavesNothing)
{
    h.settings.addOrUpdateOrder ({ "2002", "bob@example.com", "Bob" });
    const auto before = savedOrders();

    struct Case
    {
        const char* label;
        std::optional<Reply> reply; // nothing: the portal's order table, which does not know the order
        juce::String expected; // empty: any text that is not empty
    };

    // The failures are an unknown order, a 403 without a text, bytes that are not valid UTF-8, an
    // answer without the order, and a slow answer cut after 16 bytes.
    const Case cases[] = {
        { "unknown order", std::nullopt, utf8 ("Pedido não encontrado.") },
        { "a refusal without a text", Reply::text (403, R"({ "ok": false })"),
          utf8 ("O portal recusou a operação (HTTP 403).") },
        { "garbage", Reply::text (200, "\xff\xfe garbage"), {} },
        { "an answer without the order", Reply::text (200, R"({ "ok": true })"),
          "Resposta do portal sem os dados do pedido." },
        { "dropped mid-answer",
          Reply::text (200, R"({ "ok": true, "order": { "number": "1001" }, "entitlements": [] })")
              .arrivingSlowly (8, std::chrono::milliseconds (150))
              .droppingAfter (16),
          {} },
    };

    for (const auto& c : cases)
    {
        if (c.reply)
            h.answerOrderLookups (*c.reply);

        // Cleared for each case, so exactly two statuses are counted: the lookup starting and the
        // failure text with progress -1.
        h.listener.statuses.clear();
        const auto outcome = addOrder ("1001", "ana@example.com");

        ASSERT_TRUE (outcome.has_value()) << c.label;
        EXPECT_FALSE (outcome->ok) << c.label;
        if (c.expected.isNotEmpty())
        {
            EXPECT_EQ (outcome->message, c.expected) << c.label;
        }
        EXPECT_TRUE (outcome->message.isNotEmpty()) << c.label;
        ASSERT_EQ (h.listener.statuses.size(), 2u) << c.label;
        EXPECT_EQ (h.listener.statuses[1].message, outcome->message) << c.label;
        EXPECT_EQ (h.listener.statuses[1].progress, -1.0) << c.label;
        EXPECT_EQ (savedOrders(), before) << c.label;
    }

    // A failed lookup never refreshes, so no manifest is requested.
    EXPECT_EQ (h.requestCount ("/versoes/alpha.json"), 0) << "no refresh after a failure";
}

TEST_F (TrovikControllerOrdersTest, TheLookUpAsksThePortalThatWasSetWhenTheOrderWasEntered)
{
    h.addPortalOrder ("1001", "ana@example.com", "Ana");

    // The worker is busy when the order is entered, and the address changes before the look-up's turn.
    std::atomic<bool> release { false };
    // Keeps the single worker busy so that the lookup waits in the queue.
    h.controller().runInBackground (
        [&]
        {
            while (! release)
                std::this_thread::yield();
        });

    std::optional<Outcome> outcome;
    h.controller().addOrder ("1001", "ana@example.com",
                             [&] (bool ok, juce::String message) {
                                 outcome = { ok, message };
                             });
    // The address now points at a closed port. Because the lookup still reaches the test portal,
    // it must be using the address that was set when addOrder was called.
    h.settings.setPortalUrl (test::TestPortal::closedPortUrl());
    release = true;

    ASSERT_TRUE (test::pumpUntil ([&] { return outcome.has_value(); }));
    EXPECT_TRUE (outcome->ok) << outcome->message;
    EXPECT_EQ (h.requestCount ("/api/v1/order/lookup"), 1);
}

TEST_F (TrovikControllerOrdersTest, DestroyedDuringTheLookUpNothingIsSavedOrCompleted)
{
    // The slow answer keeps the lookup in progress while the controller is destroyed.
    h.answerOrderLookups (Reply::text (200, R"({ "ok": true, "order": { "number": "1001" } })")
                              .arrivingSlowly (20, std::chrono::milliseconds (200)));
    bool completed = false;
    h.controller().addOrder ("1001", "ana@example.com", [&] (bool, juce::String) { completed = true; });

    // Destroys the controller only after the request has reached the portal.
    ASSERT_TRUE (test::pumpUntil ([&] { return h.requestCount ("/api/v1/order/lookup") == 1; }));
    h.destroyController();
    test::drainMessages();

    // Neither the completion nor the save may happen once the controller is gone.
    EXPECT_FALSE (completed);
    EXPECT_TRUE (h.settings.getOrders().empty());
}

} // namespace
} // namespace trovik
