#pragma once

#include "services/CancelSwitch.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace trovik
{

/** One item of an order: a product or a whole product line that the customer owns. */
struct Entitlement
{
    juce::int64 id = 0;
    juce::String scopeType; ///< "product" or "line"
    juce::String scopeId; ///< a product or line identifier of the catalogs
    juce::String title;
    juce::StringArray features; ///< feature tags covered; "all" covers every product of the scope
    juce::StringArray coveredProducts; ///< product identifiers covered, when the portal lists them

    /** Whether this item covers the product. For a line it does not check that the product belongs to the line:
        that is the caller's task. */
    bool coversProduct (const juce::String& productId, const juce::String& featureTag) const;
};

/** An order as the portal describes it. */
struct OrderInfo
{
    juce::String number;
    juce::String name;
    juce::String email;
    juce::String customerName;
    juce::String date;
    juce::String status;
    std::vector<Entitlement> entitlements;
};

/** The outcome of one portal request. */
template <typename T>
struct PortalResponse
{
    bool ok = false;
    T value {};
    juce::String error; ///< user-facing text, or the portal's own; empty on success
    juce::String code; ///< the portal's error code, or "http_<status>" for transport and HTTP failures
    int httpStatus = 0; ///< of a failed request; 0 when no answer arrived
    bool offline = false;
};

struct PortalError
{
    juce::String message;
    juce::String code;
    int httpStatus = 0;
    bool offline = false;
};

/** The failure for an HTTP status (0: no answer at all), with an optional detail appended to the message. */
PortalError networkError (int status, const juce::String& detail);

/** The only client of the maker's portal. Requests block the calling thread; cancelRequests ends them from another. */
class PortalClient
{
public:
    PortalClient (juce::String baseAddress, juce::String version);

    /** Scheme, host and optional path without a trailing "/"; "https://" is added when no scheme is given. Empty
        for a blank address. */
    static juce::String normalise (const juce::String& address);

    /** The order number without spaces around it or leading "#". */
    static juce::String normaliseOrderNumber (const juce::String& typed);

    /** The request headers, each line ended by CR LF. */
    juce::String headers() const;

    /** GETs a path under the base address, or an absolute address. Succeeds on a 2xx status. */
    PortalResponse<juce::String> fetchText (const juce::String& pathOrAddress);

    /** POSTs the value as JSON to a path under the base address. Succeeds when the reply is a JSON object whose
        "ok" is true, whatever the status. */
    PortalResponse<juce::var> postJson (const juce::String& path, const juce::var& body);

    /** Asks the portal for an order and its entitlements. */
    PortalResponse<OrderInfo> lookupOrder (const juce::String& orderNumber, const juce::String& email);

    /** Reads the order and its entitlements from a successful look-up reply; on failure leaves `order` untouched. */
    static bool parseOrder (const juce::var& reply, OrderInfo& order, juce::String& error);

    /** From any thread: ends the request in flight within about a second, and every later one at once, each as one
        that got no answer. For an owner that is going away; there is no way back. */
    void cancelRequests();

    const int timeoutMs = 20000; ///< the longest a whole request may take, reading the answer included
    juce::String baseUrl; ///< normalised; assigned by the controller's jobs before each request
    const juce::String appVersion;

private:
    CancelSwitch requestsCancelled;
};

} // namespace trovik
