/*
 * Adds an order the user typed. addOrder checks the input on the message thread and looks the
 * order up on the worker thread. Back on the message thread it saves the order to the settings and
 * runs a full refresh before reporting.
 */
#include "controller/TrovikController.h"
#include "services/TextCase.h"
#include "services/Utf8Text.h"

namespace trovik
{
namespace
{
SavedOrder savedOrderFrom (const OrderInfo& answer, const juce::String& typedNumber, const juce::String& email)
{
    SavedOrder order;
    // The portal's form of the number wins; the number addOrder normalised is the fallback when
    // the answer carries none.
    order.number = answer.number.isNotEmpty() ? answer.number : typedNumber;
    order.email = email; // as the user typed it, not as the portal answered
    order.customerName = answer.customerName;
    return order;
}

juce::String foundMessage (const SavedOrder& order, int entitlementCount)
{
    juce::String message = "Pedido #" + order.number;

    if (order.customerName.isNotEmpty())
        message << " de " << order.customerName;

    // For order 42 with no customer name and 3 entitlements this gives "Pedido #42: 3 produtos.";
    // exactly 1 takes the singular.
    return message + ": " + juce::String (entitlementCount) + (entitlementCount == 1 ? " produto" : " produtos") + ".";
}
} // namespace

void TrovikController::addOrder (const juce::String& typedNumber, const juce::String& typedEmail, Completion done)
{
    const auto number = PortalClient::normaliseOrderNumber (typedNumber);
    const auto email = TextCase::toLower (typedEmail.trim());

    if (number.isEmpty() || email.isEmpty() || ! email.containsChar ('@'))
    {
        if (done)
            done (false, utf8 ("Informe o número do pedido e o e-mail usado na compra."));
        return;
    }

    setStatus ("Consultando o pedido #" + number + utf8 ("…"), 0.0);

    runInBackground (
        [this, number, email, address = settings.getPortalUrl(), done = std::move (done)]() mutable
        {
            // The address was read from the settings on the message thread; only the job applies
            // it to the portal client.
            portal.baseUrl = PortalClient::normalise (address);
            auto response = portal.lookupOrder (number, email);

            onMessageThread (
                [this, response = std::move (response), number, email, done = std::move (done)]
                {
                    if (! response.ok)
                    {
                        setStatus (response.error, -1.0);
                        if (done)
                            done (false, response.error);
                        return;
                    }

                    const auto order = savedOrderFrom (response.value, number, email);
                    settings.addOrUpdateOrder (order);

                    // done is called only from the refresh's continuation, so the caller hears of
                    // success once the rows include the new order.
                    refreshAll (
                        [done, message = foundMessage (order, (int) response.value.entitlements.size())]
                        {
                            if (done)
                                done (true, message);
                        });
                });
        });
}

} // namespace trovik
