#include "services/PortalClient.h"

#include "services/JsonInput.h"
#include "services/JsonObject.h"
#include "services/TextCase.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace trovik
{
namespace
{
const juce::String noAddressMessage = juce::String::fromUTF8 ("Endereço do portal não configurado.");

constexpr int redirectsForGet = 3;

// Bodies are read no further than this, so that an endless answer cannot exhaust memory. It lies well above the
// largest manifest the verifier accepts, so an over-long manifest still fails there as too large.
constexpr juce::int64 maxBodyBytes = 4 * 1024 * 1024;

bool isSuccessStatus (int status)
{
    return status >= 200 && status <= 299;
}

// JUCE leaves the status at -1 when the request could not even be sent: that too is no answer at all.
PortalError noStreamError (int status)
{
    return networkError (juce::jmax (status, 0), {});
}

struct Body
{
    juce::String text;
    bool tooLarge = false;
};

Body readBody (juce::InputStream& stream)
{
    juce::MemoryOutputStream out;
    const auto read = out.writeFromInputStream (stream, maxBodyBytes + 1);
    return { out.toString(), read > maxBodyBytes };
}

/** Strings as they are, numbers as their text, anything else empty. */
juce::String readText (const juce::var& object, const juce::Identifier& name)
{
    const auto& value = object[name];
    if (value.isString() || value.isInt() || value.isInt64() || value.isDouble())
        return value.toString();
    return {};
}

juce::StringArray readStrings (const juce::var& object, const juce::Identifier& name)
{
    juce::StringArray strings;
    if (const auto* elements = object[name].getArray())
        for (const auto& element : *elements)
            if (element.isString())
                strings.add (element.toString());
    return strings;
}

/** Cancels a request still running when its time is up. JUCE's connection time-out is only a stall limit (less than
    100 bytes a second for that long), so a portal that trickles its answer could otherwise hold the single worker
    thread for hours. JUCE's stream may be cancelled from another thread: a blocked connect or read then returns.
*/
class RequestDeadline
{
public:
    RequestDeadline (juce::WebInputStream& stream, int timeoutMs)
        : watcher (
            [this, &stream, timeoutMs]
            {
                std::unique_lock<std::mutex> hold (lock);

                if (! wakeUp.wait_for (hold, std::chrono::milliseconds (timeoutMs), [this] { return ended; }))
                {
                    expired = true;
                    stream.cancel();
                }
            })
    {
    }

    ~RequestDeadline() { stop(); }

    /** Ends the watch; true when the time ran out first and the request was cancelled. */
    bool stop()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            ended = true;
        }

        wakeUp.notify_one();

        if (watcher.joinable())
            watcher.join();

        return expired;
    }

private:
    std::mutex lock;
    std::condition_variable wakeUp;
    bool ended = false;
    bool expired = false;
    std::thread watcher; // last: it uses the members above from its first instant
};

/** One request and its whole answer, all within the time limit. */
struct Exchange
{
    bool answered = false; ///< a stream was opened: the status line and headers arrived
    bool cutOff = false; ///< its deadline passed or its client cancelled it: the answer cannot be trusted to be whole
    int status = 0;
    Body body;
};

// Builds the same stream that juce::URL::createInputStream would, but keeps hold of it so that it can be cancelled
// while it connects.
Exchange exchange (const juce::URL& url, bool post, const juce::String& headers, int timeoutMs, int redirects,
                   const CancelSwitch& cancel)
{
    Exchange result;
    juce::WebInputStream stream (url, post);
    stream.withExtraHeaders (headers).withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (redirects);

    if (post)
        stream.withCustomRequestCommand ("POST");

    const CancelSwitch::Watch watch (cancel, stream);
    RequestDeadline deadline (stream, timeoutMs);
    const auto connected = stream.connect (nullptr);
    result.status = stream.getStatusCode();

    if (connected && ! stream.isError())
    {
        result.answered = true;
        result.body = readBody (stream);
    }

    const auto timedOut = deadline.stop();
    result.cutOff = timedOut || cancel.isRaised();
    return result;
}

template <typename T>
void fail (PortalResponse<T>& response, const PortalError& failure)
{
    response.error = failure.message;
    response.code = failure.code;
    response.httpStatus = failure.httpStatus;
    response.offline = failure.offline;
}
} // namespace

PortalError networkError (int status, const juce::String& detail)
{
    PortalError failure;
    failure.httpStatus = status;
    failure.offline = status == 0;
    failure.code = "http_" + juce::String (status);

    if (status != 0)
    {
        failure.message = "O portal respondeu com erro HTTP " + juce::String (status) + ".";
        if (detail.isNotEmpty())
            failure.message << " " << detail;
    }
    else
    {
        failure.message = juce::String::fromUTF8 ("Não foi possível falar com o portal da OSTREVALDA. Verifique sua "
                                                  "conexão com a internet.");
        if (detail.isNotEmpty())
            failure.message << " (" << detail << ")";
    }

    return failure;
}

//======================================================================================================================
bool Entitlement::coversProduct (const juce::String& productId, const juce::String& featureTag) const
{
    if (scopeType == "product")
        return scopeId == productId;

    if (! coveredProducts.isEmpty())
        return coveredProducts.contains (productId);

    return features.isEmpty() || features.contains ("all") || features.contains (featureTag);
}

//======================================================================================================================
PortalClient::PortalClient (juce::String baseAddress, juce::String version)
    : baseUrl (normalise (baseAddress))
    , appVersion (std::move (version))
{
}

juce::String PortalClient::normalise (const juce::String& address)
{
    const auto trimmed = address.trim().trimCharactersAtEnd ("/");
    if (trimmed.isEmpty() || trimmed.containsIgnoreCase ("://"))
        return trimmed;
    return "https://" + trimmed;
}

juce::String PortalClient::normaliseOrderNumber (const juce::String& typed)
{
    return typed.trim().trimCharactersAtStart ("#").trim();
}

juce::String PortalClient::headers() const
{
    return "User-Agent: OSTREVALDA-Trovik/" + appVersion + " (mac)\r\n" + "X-Trovik-Version: " + appVersion + "\r\n"
        + "Accept: application/json\r\n";
}

PortalResponse<juce::String> PortalClient::fetchText (const juce::String& pathOrAddress)
{
    PortalResponse<juce::String> response;
    const auto absolute = pathOrAddress.containsIgnoreCase ("://");
    if (baseUrl.isEmpty() && ! absolute)
    {
        response.error = noAddressMessage;
        return response;
    }

    auto answer = exchange (juce::URL (absolute ? pathOrAddress : baseUrl + pathOrAddress), false, headers(), timeoutMs,
                            redirectsForGet, requestsCancelled);

    // A portal that has not answered in full within the time is treated as one that never answered.
    if (! answer.answered || answer.cutOff)
    {
        fail (response, noStreamError (answer.cutOff ? 0 : answer.status));
        return response;
    }

    if (! isSuccessStatus (answer.status))
    {
        fail (response, networkError (answer.status, {}));
        return response;
    }

    // An over-long body is handed on cut short: it is far beyond what the manifest verifier accepts.
    response.ok = true;
    response.value = std::move (answer.body.text);
    return response;
}

PortalResponse<juce::var> PortalClient::postJson (const juce::String& path, const juce::var& body)
{
    PortalResponse<juce::var> response;
    if (baseUrl.isEmpty())
    {
        response.error = noAddressMessage;
        return response;
    }

    const auto answer = exchange (juce::URL (baseUrl + path).withPOSTData (juce::JSON::toString (body, true, 15)), true,
                                  headers() + "Content-Type: application/json\r\n", timeoutMs, 0, requestsCancelled);

    if (! answer.answered || answer.cutOff)
    {
        fail (response, noStreamError (answer.cutOff ? 0 : answer.status));
        return response;
    }

    const auto status = answer.status;
    const auto& text = answer.body;
    juce::var reply;
    if (text.tooLarge || ! JsonInput::parse (text.text, reply) || ! isJsonObject (reply))
    {
        fail (response,
              networkError (status, isSuccessStatus (status) ? "Resposta inesperada do portal." : juce::String()));
        return response;
    }

    if (static_cast<bool> (reply["ok"]))
    {
        response.ok = true;
        response.value = reply;
        return response;
    }

    response.httpStatus = status;
    response.error = readText (reply, "error");
    response.code = readText (reply, "code");
    if (response.error.isEmpty())
        response.error = juce::String::fromUTF8 ("O portal recusou a operação (HTTP ") + juce::String (status) + ").";
    return response;
}

void PortalClient::cancelRequests()
{
    requestsCancelled.raise();
}

//======================================================================================================================
PortalResponse<OrderInfo> PortalClient::lookupOrder (const juce::String& orderNumber, const juce::String& email)
{
    juce::DynamicObject::Ptr request (new juce::DynamicObject());
    request->setProperty ("order", normaliseOrderNumber (orderNumber));
    request->setProperty ("email", TextCase::toLower (email.trim()));
    request->setProperty ("platform", "mac");

    PortalResponse<OrderInfo> response;
    const auto posted = postJson ("/api/v1/order/lookup", juce::var (request.get()));
    if (! posted.ok)
    {
        response.error = posted.error;
        response.code = posted.code;
        response.httpStatus = posted.httpStatus;
        response.offline = posted.offline;
        return response;
    }

    response.ok = parseOrder (posted.value, response.value, response.error);
    return response;
}

bool PortalClient::parseOrder (const juce::var& reply, OrderInfo& order, juce::String& error)
{
    const auto& source = reply["order"];
    if (! isJsonObject (source))
    {
        error = "Resposta do portal sem os dados do pedido.";
        return false;
    }

    OrderInfo read;
    read.number = readText (source, "number");
    read.name = readText (source, "name");
    read.email = readText (source, "email");
    read.customerName = readText (source, "customerName");
    read.date = readText (source, "date");
    read.status = readText (source, "status");

    // The entitlements sit beside the order, not inside it.
    if (const auto* items = reply["entitlements"].getArray())
    {
        for (const auto& item : *items)
        {
            if (! isJsonObject (item))
                continue;

            Entitlement entitlement;
            entitlement.id = JsonInput::toInt64 (item["id"]).value_or (0); // out of range: as if absent
            entitlement.scopeType = readText (item, "scopeType");
            entitlement.scopeId = readText (item, "scopeId");
            entitlement.title = readText (item, "title");
            entitlement.features = readStrings (item, "features");
            entitlement.coveredProducts = readStrings (item, "coveredProducts");

            if (entitlement.scopeType.isNotEmpty() && entitlement.scopeId.isNotEmpty())
                read.entitlements.push_back (std::move (entitlement));
        }
    }

    order = std::move (read);
    return true;
}

} // namespace trovik
