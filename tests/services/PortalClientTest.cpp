/*
 * Exercises PortalClient against a local TestPortal: address and order-number clean-up, error
 * messages, the fixed request headers, how GET and POST outcomes fill PortalResponse, redirects,
 * offline and timeout handling, cancellation, body size limits, order lookup and entitlement
 * parsing. Most tests register canned Reply objects with portal.on(), send a request through a
 * client built from portal.url(), then check both the response and what the portal recorded
 * through requests(). Failures are checked through expectFailure, which compares ok and all four
 * failure fields at once. Replies that could exhaust the stack while parsing run inside
 * outcomeInChild, so the test process survives.
 */
#include <gtest/gtest.h>

#include "services/PortalClient.h"
#include "services/SignedManifest.h"
#include "support/InChild.h"
#include "support/TestPortal.h"
#include "support/Text.h"

#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace trovik
{
namespace
{
using test::Reply;
using test::TestPortal;
using test::utf8;

// Expected message whenever no HTTP status came back (status 0); networkError appends any detail
// to it in parentheses.
const char* const offlineText =
    "Não foi possível falar com o portal da OSTREVALDA. Verifique sua conexão com a internet.";
// Reported when baseUrl is empty and only a path is given; it carries no code and status 0, and no
// request is sent.
const char* const noAddressText = "Endereço do portal não configurado.";

// A body far larger than any reply the client should hold, produced as it is sent: 64 MiB of `filler` after `start`.
Reply huge (const std::string& start, char filler)
{
    // produceBody fills each chunk on demand, so the 64 MiB body is never held in memory by the
    // portal. For start "{\"ok\": true}" (12 characters), offset 10 and length 4 give "e}"
    // followed by two filler characters.
    Reply reply;
    reply.headers.emplace_back ("Content-Type", "application/json");
    // 64 << 20 is 67,108,864 bytes, eight times the 8 MiB manifest limit checked further down.
    reply.bodySize = 64 << 20;
    reply.produceBody = [start, filler] (std::uint64_t offset, char* destination, std::size_t length)
    {
        for (std::size_t i = 0; i < length; ++i)
            destination[i] = offset + i < start.size() ? start[offset + i] : filler;
    };
    return reply;
}

// Checks only the failure fields; callers compare value themselves where it matters.
template <typename T>
void expectFailure (const PortalResponse<T>& r, const juce::String& error, const juce::String& code, int status,
                    bool offline)
{
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error, error);
    EXPECT_EQ (r.code, code);
    EXPECT_EQ (r.httpStatus, status);
    EXPECT_EQ (r.offline, offline);
}

//======================================================================================================================
TEST (PortalClientNormalise, GivesSchemeHostAndPathWithoutTrailingSlashes)
{
    const std::pair<const char*, const char*> cases[] = {
        { "  portal.example.com//  ", "https://portal.example.com" },
        { "portal.example.com/loja///", "https://portal.example.com/loja" },
        { "http://127.0.0.1:8080/", "http://127.0.0.1:8080" },
        { "HTTPS://Portal.Example.com/", "HTTPS://Portal.Example.com" },
        { "Http://portal.example.com", "Http://portal.example.com" },
        { "", "" },
        { " \t ", "" },
        { " /// ", "" },
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ (PortalClient::normalise (typed), expected) << '"' << typed << '"';

    // The constructor runs its address argument through the same normalisation into baseUrl.
    EXPECT_EQ (PortalClient (" portal.example.com/ ", "1.0.0").baseUrl, "https://portal.example.com");
}

TEST (PortalClientNormalise, KeepsTheOrderNumberOnly)
{
    // Surrounding whitespace and leading '#' characters, with spaces after them, are removed. A
    // '#' inside the number stays.
    const std::pair<const char*, const char*> cases[] = {
        { "  ##1234  ", "1234" }, { "# 1234", "1234" }, { "12#34", "12#34" }, { " # ", "" }, { "", "" },
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ (PortalClient::normaliseOrderNumber (typed), expected) << '"' << typed << '"';
}

TEST (PortalClientErrors, NameTheStatusOrTheMissingConnection)
{
    struct Case
    {
        int status;
        const char* detail;
        const char* message;
    };
    // A non-zero status yields the HTTP error text with the detail after a space. Status 0 yields
    // the offline text with the detail in parentheses. The code is "http_" plus the status in
    // every case, so no connection gives "http_0".
    const Case cases[] = {
        { 404, "", "O portal respondeu com erro HTTP 404." },
        { 200, "Resposta inesperada do portal.",
          "O portal respondeu com erro HTTP 200. Resposta inesperada do portal." },
        { 0, "", offlineText },
        { 0, "tempo esgotado",
          "Não foi possível falar com o portal da OSTREVALDA. Verifique sua conexão com a internet. "
          "(tempo esgotado)" },
    };
    for (const auto& c : cases)
    {
        const auto e = networkError (c.status, c.detail);
        EXPECT_EQ (e.message, utf8 (c.message));
        EXPECT_EQ (e.code, "http_" + juce::String (c.status));
        EXPECT_EQ (e.httpStatus, c.status);
        EXPECT_EQ (e.offline, c.status == 0);
    }
}

TEST (PortalClientHeaders, AreTheThreeLinesWithTheVersion)
{
    // Each line ends in CRLF, including the last, so the block can be appended straight into a
    // request head. The version appears both in User-Agent and in X-Trovik-Version.
    EXPECT_EQ (PortalClient ("", "1.0.0").headers(),
               "User-Agent: OSTREVALDA-Trovik/1.0.0 (mac)\r\nX-Trovik-Version: 1.0.0\r\nAccept: application/json\r\n");
}

//======================================================================================================================
class PortalClientTest : public ::testing::Test
{
protected:
    TestPortal portal;
    // The trailing slash is given on purpose: normalisation drops it, so requested paths join
    // without a double slash.
    PortalClient client { portal.url() + "/", "1.0.0" };
};

TEST_F (PortalClientTest, SendsItsHeadersAndNoOthersOfTheSameName)
{
    portal.on ("GET", "/versoes/linha.json", Reply::text (200, "{}"));
    portal.on ("POST", "/api/x", Reply::text (200, "{\"ok\": true}"));

    ASSERT_TRUE (client.fetchText ("/versoes/linha.json").ok);
    ASSERT_TRUE (client.postJson ("/api/x", juce::JSON::parse (utf8 ("{\"b\": 1.25, \"a\": [\"é\"]}"))).ok);

    const auto requests = portal.requests();
    ASSERT_EQ (requests.size(), 2u);
    const std::string lines = client.headers().toStdString();
    // Each expected head starts with the request line and contains the client's header lines; a
    // POST adds Content-Type right after them.
    const std::pair<const char*, std::string> expected[] = {
        { "GET /versoes/linha.json HTTP/1.1\r\n", lines },
        { "POST /api/x HTTP/1.1\r\n", lines + "Content-Type: application/json\r\n" },
    };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& head = requests[i].rawHead;
        // rfind with position 0 matches only at the start, so this is a prefix check.
        EXPECT_EQ (head.rfind (expected[i].first, 0), 0u) << head;
        // Searching with a leading CRLF forces the block to begin at a header line, not in the
        // middle of another one.
        EXPECT_NE (head.find ("\r\n" + expected[i].second), std::string::npos) << head;
        for (const auto* name : { "User-Agent", "X-Trovik-Version", "Accept" })
            EXPECT_EQ (requests[i].headers.count (name), 1u) << name;
        // i is 0 for the GET and 1 for the POST, so this asks for no Content-Type on the GET and
        // exactly one on the POST.
        EXPECT_EQ (requests[i].headers.count ("Content-Type"), i) << head;
    }

    EXPECT_EQ (requests[0].body, "");
    EXPECT_EQ (requests[1].body, "{\"b\": 1.25, \"a\": [\"\\u00e9\"]}");
}

struct GetCase
{
    // Used as the name suffix of each instantiated test.
    const char* name;
    int status;
    bool ok;
};

class PortalClientGet : public ::testing::TestWithParam<GetCase>
{
};

// Any status from 200 to 299 succeeds; otherwise the body is discarded and the status is named in
// the error.
TEST_P (PortalClientGet, SucceedsOnlyOn2xxAndDropsTheBodyOtherwise)
{
    const auto& c = GetParam();
    TestPortal portal;
    portal.on ("GET", "/m.json", Reply::text (c.status, "corpo"));

    const auto r = PortalClient (portal.url(), "1.0.0").fetchText ("/m.json");
    if (c.ok)
    {
        EXPECT_TRUE (r.ok);
        EXPECT_EQ (r.value, "corpo");
        EXPECT_EQ (r.error, "");
        EXPECT_EQ (r.code, "");
        // httpStatus is filled only on failure, so it stays 0 after a success.
        EXPECT_EQ (r.httpStatus, 0);
    }
    else
    {
        expectFailure (r, "O portal respondeu com erro HTTP " + juce::String (c.status) + ".",
                       "http_" + juce::String (c.status), c.status, false);
        EXPECT_EQ (r.value, "");
    }
}

// A 300 with no Location header cannot be followed, so it ends as an ordinary HTTP error.
INSTANTIATE_TEST_SUITE_P (Statuses, PortalClientGet,
                          ::testing::Values (GetCase { "ok200", 200, true }, GetCase { "ok299", 299, true },
                                             GetCase { "moved300WithoutLocation", 300, false },
                                             GetCase { "notFound404", 404, false },
                                             GetCase { "serverError500", 500, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (PortalClientTest, FollowsThreeRedirectsForAGet)
{
    // /hop4 -> /hop3 -> /hop2 -> /hop1 -> /final
    portal.on ("GET", "/final", Reply::text (200, "chegou"));
    // The last hop uses an absolute address and status 301; the other hops use relative paths and
    // Reply::redirect's default status.
    portal.on ("GET", "/hop1", Reply::redirect (portal.url ("/final").toStdString(), 301));
    for (int i = 2; i <= 4; ++i)
        portal.on ("GET", "/hop" + std::to_string (i), Reply::redirect ("/hop" + std::to_string (i - 1)));

    // /hop3 reaches /final through three redirects, the most the client follows.
    const auto threeHops = client.fetchText ("/hop3");
    EXPECT_TRUE (threeHops.ok);
    EXPECT_EQ (threeHops.value, "chegou");
    // Each request, the followed ones included, must carry the client's headers again.
    for (const auto& request : portal.requests())
        EXPECT_EQ (request.header ("X-Trovik-Version"), "1.0.0") << request.path;

    // The fourth redirect, from /hop1, is handed back as the answer.
    expectFailure (client.fetchText ("/hop4"), "O portal respondeu com erro HTTP 301.", "http_301", 301, false);
}

// With no base, an absolute address is used as given, and its scheme is recognised even in
// capitals.
TEST_F (PortalClientTest, TakesAnAbsoluteAddressAsItIsAndNeedsABaseForAPath)
{
    portal.on ("GET", "/m.json", Reply::text (200, "corpo"));
    client.baseUrl = {};

    const auto absolute = client.fetchText (portal.url ("/m.json").replace ("http://", "HTTP://"));
    EXPECT_TRUE (absolute.ok);
    EXPECT_EQ (absolute.value, "corpo");

    expectFailure (client.fetchText ("/m.json"), utf8 (noAddressText), "", 0, false);
    expectFailure (client.postJson ("/api/x", juce::var()), utf8 (noAddressText), "", 0, false);
    expectFailure (client.lookupOrder ("1", "a@b.c"), utf8 (noAddressText), "", 0, false);
    // Only the absolute request reached the portal; the three path-only calls failed before
    // sending anything.
    EXPECT_EQ (portal.requests().size(), 1u);
}

TEST (PortalClientOffline, ReportsNoConnectionForEveryRequest)
{
    // Nothing listens at closedPortUrl, so each kind of request must map to the offline result
    // with code "http_0".
    PortalClient client (TestPortal::closedPortUrl(), "1.0.0");
    const auto offline = utf8 (offlineText);

    expectFailure (client.fetchText ("/versoes/linha.json"), offline, "http_0", 0, true);
    expectFailure (client.postJson ("/api/x", juce::var()), offline, "http_0", 0, true);
    expectFailure (client.lookupOrder ("1234", "a@b.c"), offline, "http_0", 0, true);
}

TEST (PortalClientOffline, ARequestThatCannotEvenBeSentCountsAsNoAnswer)
{
    // curl refuses an address this long before connecting, and JUCE then reports the status as -1.
    const auto address = TestPortal::closedPortUrl ("/" + juce::String::repeatedString ("a", 9'000'000));
    PortalClient client (address, "1.0.0");
    const auto offline = utf8 (offlineText);

    // fetchText gets the oversized absolute address directly; postJson below joins a short path
    // onto the same oversized base.
    expectFailure (client.fetchText (address), offline, "http_0", 0, true);
    expectFailure (client.postJson ("/api/x", juce::var()), offline, "http_0", 0, true);
}

TEST (PortalClientOffline, APortalTricklingItsAnswerIsCutOffAfterTwentySeconds)
{
    // About 1000 bytes a second: well above JUCE's stall limit, so only the bound on the whole request stops it. The
    // whole answer would take 30 seconds.
    const std::string body = "{\"ok\": true, \"pad\": \"" + std::string (30000, 'x') + "\"}";
    TestPortal portal;
    // 500 bytes every 500 ms is about 1000 bytes a second, so a body of roughly 30,000 bytes would
    // need about 30 seconds.
    portal.on ("GET", "/versoes/x.json", Reply::text (200, body).arrivingSlowly (500, std::chrono::milliseconds (500)));
    portal.on ("POST", "/api/x", Reply::text (200, body).arrivingSlowly (500, std::chrono::milliseconds (500)));
    const auto offline = utf8 (offlineText);

    // Both at once, each with a client of its own, so the test waits the twenty seconds only once.
    const auto timed = [] (auto request)
    {
        const auto started = juce::Time::getMillisecondCounter();
        auto response = request();
        return std::pair { response, juce::Time::getMillisecondCounter() - started };
    };
    // std::launch::async forces a separate thread, so both requests run at the same time.
    auto get = std::async (
        std::launch::async,
        [&] { return timed ([&] { return PortalClient (portal.url(), "1.0.0").fetchText ("/versoes/x.json"); }); });
    auto post = std::async (
        std::launch::async,
        [&] { return timed ([&] { return PortalClient (portal.url(), "1.0.0").postJson ("/api/x", {}); }); });

    const auto [getResponse, getWaited] = get.get();
    const auto [postResponse, postWaited] = post.get();

    expectFailure (getResponse, offline, "http_0", 0, true);
    expectFailure (postResponse, offline, "http_0", 0, true);

    for (const auto waited : { getWaited, postWaited })
    {
        // The lower bound shows the request ran for the full twenty seconds; the upper bound
        // leaves three seconds of slack.
        EXPECT_GE (waited, 20000u);
        EXPECT_LT (waited, 23000u);
    }
}

TEST_F (PortalClientTest, CancelRequestsEndsATricklingRequestAtOnceAndEveryLaterOneUnasked)
{
    // About 1 KB a second: the whole answer would take a minute.
    portal.on ("GET", "/versoes/x.json",
               Reply::text (200, std::string (60000, ' ')).arrivingSlowly (100, std::chrono::milliseconds (100)));

    // From another thread, as an owner going away does it, once the answer has begun.
    auto cancelled = std::async (std::launch::async,
                                 [this]
                                 {
                                     // Polling until the portal has recorded the request makes the
                                     // cancel land while the answer is still arriving.
                                     while (portal.requests().empty())
                                         std::this_thread::sleep_for (std::chrono::milliseconds (10));

                                     client.cancelRequests();
                                     // The time is taken after cancelRequests returns, so the
                                     // check below measures how long the request lingers after
                                     // cancellation.
                                     return juce::Time::getMillisecondCounter();
                                 });

    const auto response = client.fetchText ("/versoes/x.json");
    const auto ended = juce::Time::getMillisecondCounter();

    expectFailure (response, utf8 (offlineText), "http_0", 0, true);
    // The request ends within five seconds of the cancel instead of running for the whole minute.
    EXPECT_LT (ended - cancelled.get(), 5000u);

    // Cancellation lasts: later GETs and POSTs fail as offline at once.
    expectFailure (client.fetchText ("/versoes/x.json"), utf8 (offlineText), "http_0", 0, true);
    expectFailure (client.postJson ("/api/x", {}), utf8 (offlineText), "http_0", 0, true);
    EXPECT_EQ (portal.requests().size(), 1u) << "a cancelled client sends nothing more";
}

struct PostCase
{
    const char* name;
    Reply reply;
    bool ok;
    const char* error;
    const char* code;
    int httpStatus;
};

// gtest prints each parameter by its case name instead of dumping the struct's bytes.
void PrintTo (const PostCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortalClientPost : public ::testing::TestWithParam<PostCase>
{
};

// For a POST, success depends on a truthy "ok" member of a JSON object body, not on the HTTP
// status.
TEST_P (PortalClientPost, SucceedsOnlyOnATrueOkWhateverTheStatus)
{
    const auto& c = GetParam();
    TestPortal portal;
    portal.on ("POST", "/api/x", c.reply);
    // /elsewhere is registered so that a followed redirect would show up as a second recorded
    // request; the count check below rules that out.
    portal.on ("POST", "/elsewhere", Reply::text (200, "{\"ok\": true}"));

    const auto r = PortalClient (portal.url(), "1.0.0").postJson ("/api/x", juce::var());
    EXPECT_EQ (r.ok, c.ok);
    EXPECT_EQ (r.error, utf8 (c.error));
    EXPECT_EQ (r.code, c.code);
    EXPECT_EQ (r.httpStatus, c.httpStatus);
    EXPECT_FALSE (r.offline);
    // value holds the parsed object only on success.
    EXPECT_EQ (r.value.isObject(), c.ok);
    EXPECT_EQ (portal.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P (
    Replies, PortalClientPost,
    ::testing::Values (
        PostCase { "okDespiteStatus500", Reply::text (500, "{\"ok\": true}"), true, "", "", 0 },
        PostCase { "okAsNumber", Reply::text (200, "{\"ok\": 1, \"order\": {}}"), true, "", "", 0 },
        PostCase { "refusedWithoutText", Reply::text (200, "{\"ok\": false}"), false,
                   "O portal recusou a operação (HTTP 200).", "", 200 },
        PostCase { "okAbsent", Reply::text (409, "{\"error\": \"\", \"code\": null}"), false,
                   "O portal recusou a operação (HTTP 409).", "", 409 },
        PostCase { "refusedWithTextAndNumericCode",
                   Reply::text (404, "{\"ok\": false, \"error\": \"Pedido não encontrado.\", \"code\": 42}"), false,
                   "Pedido não encontrado.", "42", 404 },
        PostCase { "plainTextOn200", Reply::text (200, "tudo certo", "text/plain"), false,
                   "O portal respondeu com erro HTTP 200. Resposta inesperada do portal.", "http_200", 200 },
        PostCase { "arrayOn200", Reply::text (200, "[{\"ok\": true}]"), false,
                   "O portal respondeu com erro HTTP 200. Resposta inesperada do portal.", "http_200", 200 },
        PostCase { "htmlOn502", Reply::text (502, "<html>erro</html>", "text/html"), false,
                   "O portal respondeu com erro HTTP 502.", "http_502", 502 },
        PostCase { "redirectNotFollowed",
                   Reply::text (302, "<html>ali</html>", "text/html").withHeader ("Location", "/elsewhere"), false,
                   "O portal respondeu com erro HTTP 302.", "http_302", 302 },
        PostCase { "hugeBody", huge ("{\"ok\": true}", ' '), false,
                   "O portal respondeu com erro HTTP 200. Resposta inesperada do portal.", "http_200", 200 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Unlike a POST, a GET past the limit still reports success: reading stops at no more than 8 MiB,
// and the manifest verifier then rejects the text as too large.
TEST_F (PortalClientTest, StopsReadingAHugeBodyPastTheManifestLimit)
{
    portal.on ("GET", "/versoes/linha.json", huge ("{\"payload\": \"", 'A'));

    const auto r = client.fetchText ("/versoes/linha.json");
    ASSERT_TRUE (r.ok);
    EXPECT_LE (r.value.getNumBytesAsUTF8(), 8u * 1024u * 1024u);
    EXPECT_EQ (ManifestVerifier ({}).parseAndVerify (r.value).error, utf8 ("O manifesto de versões é grande demais."));
}

//======================================================================================================================
TEST_F (PortalClientTest, LooksUpAnOrderWithTheNormalisedNumberAndAddress)
{
    portal.on ("POST", "/api/v1/order/lookup",
               Reply::text (200, R"({"ok": true, "order": {"number": "1234", "customerName": "Ana"},
                                     "entitlements": [{"id": 7, "scopeType": "line", "scopeId": "fx"}]})"));

    // The number loses its spaces and '#', and the address is trimmed and lower-cased, before
    // anything is sent.
    const auto r = client.lookupOrder ("  #1234 ", " Ana.Souza@Example.COM ");
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.value.number, "1234");
    EXPECT_EQ (r.value.customerName, "Ana");
    ASSERT_EQ (r.value.entitlements.size(), 1u);
    EXPECT_EQ (r.value.entitlements[0].scopeId, "fx");

    const auto requests = portal.requests();
    ASSERT_EQ (requests.size(), 1u);
    // The request body has the members order, email and platform, in that order, with platform
    // "mac".
    EXPECT_EQ (requests[0].body, R"({"order": "1234", "email": "ana.souza@example.com", "platform": "mac"})");
}

TEST_F (PortalClientTest, LowerCasesAccentedCapitalsOfTheAddress)
{
    // The 404 refusal is irrelevant here; the test only checks what was sent.
    portal.on ("POST", "/api/v1/order/lookup", Reply::text (404, R"({"ok": false})"));

    client.lookupOrder ("1", utf8 (" JOÃO.ÉLIO@EXAMPLE.COM.BR "));

    const auto requests = portal.requests();
    ASSERT_EQ (requests.size(), 1u);
    // The raw recorded body is read as UTF-8 so that the accented letters compare correctly.
    const auto body =
        juce::JSON::parse (juce::String::fromUTF8 (requests[0].body.data(), (int) requests[0].body.size()));
    EXPECT_EQ (body["email"].toString(), utf8 ("joão.élio@example.com.br"));
}

TEST_F (PortalClientTest, PassesOnTheRefusalOrTheMissingOrder)
{
    portal.on ("POST", "/api/v1/order/lookup",
               Reply::text (404, R"({"ok": false, "error": "Pedido não encontrado.", "code": "not_found"})"));
    // The portal's own error text and code are passed through together with the HTTP status.
    expectFailure (client.lookupOrder ("1", "a@b.c"), utf8 ("Pedido não encontrado."), "not_found", 404, false);

    // Registering the same route again replaces the earlier reply.
    portal.on ("POST", "/api/v1/order/lookup", Reply::text (200, R"({"ok": true, "entitlements": []})"));
    const auto noOrder = client.lookupOrder ("1", "a@b.c");
    // A true ok with no order object fails in parsing, so it carries no code and status 0, and the
    // order stays empty.
    expectFailure (noOrder, "Resposta do portal sem os dados do pedido.", "", 0, false);
    EXPECT_EQ (noOrder.value.number, "");
}

//======================================================================================================================
juce::String describe (const Entitlement& e)
{
    return juce::String (e.id) + " " + e.scopeType + "/" + e.scopeId + " \"" + e.title + "\" ["
        + e.features.joinIntoString (",") + "] {" + e.coveredProducts.joinIntoString (",") + "}";
}

struct ParseCase
{
    const char* name;
    const char* reply;
    const char* number; // nullptr: the reply is rejected
    const char* status;
    // Expected describe() lines, in order.
    std::vector<const char*> entitlements;
};

void PrintTo (const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortalClientParseOrder : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P (PortalClientParseOrder, ReadsTheOrderAndKeepsWellFormedEntitlements)
{
    const auto& c = GetParam();
    OrderInfo order;
    order.number = "antigo";
    // Prefilled so a rejected reply can be shown to leave the order untouched; on success the
    // three entries are replaced by the parsed list.
    order.entitlements.resize (3);
    juce::String error;

    const auto ok = PortalClient::parseOrder (juce::JSON::parse (c.reply), order, error);
    if (c.number == nullptr)
    {
        EXPECT_FALSE (ok);
        EXPECT_EQ (error, "Resposta do portal sem os dados do pedido.");
        EXPECT_EQ (order.number, "antigo");
        EXPECT_EQ (order.entitlements.size(), 3u);
        return;
    }

    ASSERT_TRUE (ok);
    EXPECT_EQ (order.number, c.number);
    EXPECT_EQ (order.status, c.status);
    juce::StringArray described;
    for (const auto& e : order.entitlements)
        described.add (describe (e));
    EXPECT_EQ (described.joinIntoString ("\n"),
               juce::StringArray (c.entitlements.data(), (int) c.entitlements.size()).joinIntoString ("\n"));
}

INSTANTIATE_TEST_SUITE_P (
    Replies, PortalClientParseOrder,
    ::testing::Values (
        ParseCase { "allMembers",
                    R"({"ok": true, "order": {"number": "A-1", "name": "Pedido A-1", "email": "a@b.c",
                        "customerName": "Ana", "date": "2026-01-02", "status": "pago"},
                        "entitlements": [{"id": 12, "scopeType": "product", "scopeId": "verb", "title": "Verb",
                                          "features": ["reverb"], "coveredProducts": ["verb", "verb-lite"]}]})",
                    "A-1",
                    "pago",
                    { "12 product/verb \"Verb\" [reverb] {verb,verb-lite}" } },
        ParseCase { "numbersAsText", R"({"order": {"number": 1234, "status": 2.5}})", "1234", "2.5", {} },
        ParseCase { "otherTypesEmpty", R"({"order": {"number": null, "status": true}})", "", "", {} },
        ParseCase { "entitlementsInsideOrderIgnored",
                    R"({"order": {"number": "1", "entitlements": [{"scopeType": "line", "scopeId": "fx"}]}})",
                    "1",
                    "",
                    {} },
        ParseCase { "entitlementsNotAnArray",
                    R"({"order": {"number": "1"}, "entitlements": {"scopeType": "line"}})",
                    "1",
                    "",
                    {} },
        ParseCase { "malformedEntitlementsDropped",
                    R"({"order": {"number": "1"}, "entitlements": [
                        {"id": 1, "scopeType": "line", "scopeId": ""},
                        {"id": 2, "scopeId": "fx"},
                        5, "x", [],
                        {"id": "3", "scopeType": "line", "scopeId": "fx", "features": ["all", 4, null, "eq"]},
                        {"id": 4.9, "scopeType": "line", "scopeId": 9, "title": false, "features": "all",
                         "coveredProducts": ["a", {"b": 1}]}]})",
                    "1",
                    "",
                    { "3 line/fx \"\" [all,eq] {}", "4 line/9 \"\" [] {a}" } },
        ParseCase { "noOrder", R"({"ok": true, "entitlements": []})", nullptr, "", {} },
        ParseCase { "orderNotAnObject", R"({"order": ["1234"]})", nullptr, "", {} },
        ParseCase { "orderAsText", R"({"order": "1234"})", nullptr, "", {} }),
    [] (const auto& info) { return std::string (info.param.name); });

// The cases show the rules. A product scope covers only its exact scopeId, compared with case,
// whatever coveredProducts lists. A line scope with a coveredProducts list covers only the listed
// products. Otherwise a line scope covers the product when features is empty, contains "all", or
// contains the exact featureTag. A "bundle" scope covers the product asked for here.
TEST (EntitlementCoversProduct, FollowsScopeThenListedProductsThenFeatures)
{
    struct Case
    {
        const char* scopeType;
        const char* scopeId;
        juce::StringArray features;
        juce::StringArray covered;
        const char* productId;
        const char* featureTag;
        bool covers;
    };
    const Case cases[] = {
        { "product", "verb", { "all" }, {}, "verb", "reverb", true },
        { "product", "verb", { "all" }, {}, "Verb", "reverb", false },
        { "product", "verb", { "all" }, { "delay" }, "delay", "delay", false },
        { "line", "fx", { "all" }, { "verb" }, "verb", "", true },
        { "line", "fx", { "all" }, { "verb" }, "delay", "delay", false },
        { "line", "fx", {}, {}, "anything", "", true },
        { "line", "fx", { "all" }, {}, "anything", "eq", true },
        { "line", "fx", { "eq", "comp" }, {}, "eq1", "eq", true },
        { "line", "fx", { "eq", "comp" }, {}, "comp1", "comp", true },
        { "line", "fx", { "eq", "comp" }, {}, "verb", "reverb", false },
        { "line", "fx", { "eq", "comp" }, {}, "verb", "EQ", false },
        { "bundle", "other", {}, {}, "verb", "reverb", true },
    };
    for (const auto& c : cases)
    {
        Entitlement e;
        e.scopeType = c.scopeType;
        e.scopeId = c.scopeId;
        e.features = c.features;
        e.coveredProducts = c.covered;
        EXPECT_EQ (e.coversProduct (c.productId, c.featureTag), c.covers) << describe (e) << " / " << c.productId;
    }
}

TEST_F (PortalClientTest, ADeeplyNestedReplyIsUnexpected)
{
    // 200,000 opening brackets nest deeply enough to threaten a recursive parser; running in a
    // child keeps a crash from taking down the test run, and the reply must come back as
    // unexpected.
    portal.on ("POST", "/api/v1/order/lookup", Reply::text (200, std::string (200000, '[')));

    EXPECT_EQ (test::outcomeInChild (
                   [this]
                   {
                       const auto r = client.lookupOrder ("1234", "a@example.com");
                       return ! r.ok
                           && r.error == "O portal respondeu com erro HTTP 200. Resposta inesperada do portal.";
                   }),
               "ok");
}

TEST_F (PortalClientTest, ReadsEscapedEmojiAndEntitlementIdsOutOfRange)
{
    portal.on ("POST", "/api/v1/order/lookup",
               Reply::text (200, R"({"ok": true, "order": {"number": "1234", "customerName": "Ana \ud83c\udfb8"},
                                     "entitlements": [{"id": 1e19, "scopeType": "line", "scopeId": "fx"},
                                                      {"id": 9007199254740993, "scopeType": "line", "scopeId": "fy"}]})"));

    const auto r = client.lookupOrder ("1234", "a@example.com");
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.value.customerName, utf8 ("Ana \xf0\x9f\x8e\xb8"));
    ASSERT_EQ (r.value.entitlements.size(), 2u);
    EXPECT_EQ (r.value.entitlements[0].id, 0); // out of range: as if absent
    EXPECT_EQ (r.value.entitlements[1].id, 9007199254740993LL);
}

} // namespace
} // namespace trovik
