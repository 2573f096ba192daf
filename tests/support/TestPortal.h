#pragma once

#include <juce_core/juce_core.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace trovik::test
{

/** One scripted answer of a TestPortal.

    The server adds only what HTTP framing needs: "Content-Length" or "Transfer-Encoding: chunked" (none for a
    close-delimited body), "Connection: close" (every connection carries one request), and "Keep-Alive" is never
    sent. Scripted headers are sent as given (name casing kept); the server's header order is alphabetical, whatever
    the script says. Bodies are never compressed, so the client receives exactly the scripted bytes.

    What a client built on JUCE's stream (curl underneath) sees, measured:
    - contentLength: getTotalLength() is the announced size;
    - closeDelimited and chunked: getTotalLength() is -1 and the body reads through to its end, the chunk framing
      already removed by curl;
    - droppingAfter (n): if the stream was handed over before the drop, it reads the n bytes and then reports
      isError() (contentLength, chunked) or nothing at all (closeDelimited: a close is its normal end); if the drop
      came first (a small body, n of 0), createInputStream gives no stream, though the status code is already filled.
      JUCE hands the stream over some 100 ms after connecting on an idle machine, and up to about 600 ms was seen
      under the thread sanitizer beside 12 busy loops: pair a drop with arrivingSlowly at 500 ms for the first case.
*/
struct Reply
{
    enum class Framing
    {
        contentLength,
        closeDelimited,
        chunked
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;

    /** The body: `bodySize` bytes, produced piece by piece, so that a large body never sits in memory. */
    std::uint64_t bodySize = 0;
    std::function<void (std::uint64_t offset, char* destination, std::size_t length)> produceBody;

    Framing framing = Framing::contentLength;
    std::size_t chunkSize = 64 * 1024;
    std::chrono::milliseconds chunkDelay { 0 };
    std::optional<std::uint64_t> dropAfter;

    /** A body held in memory. */
    static Reply text (int status, std::string body, std::string contentType = "application/json");

    /** A 3xx answer that points the client at another path or address. */
    static Reply redirect (std::string location, int status = 302);

    /** `size` bytes of the pattern that fillPattern() writes, generated as they are sent. */
    static Reply generated (std::uint64_t size);

    /** The contents of a file, read as they are sent. */
    static Reply file (const juce::File& file);

    /** The byte pattern of generated(): byte i is a fixed function of i, so tests can recompute any slice. */
    static void fillPattern (std::uint64_t offset, char* destination, std::size_t length);

    Reply withHeader (std::string name, std::string value) const;
    Reply withFraming (Framing newFraming) const;

    /** Sends the body in pieces of `bytes`, waiting `delay` before each piece and before a drop (the headers go out
        at once). */
    Reply arrivingSlowly (std::size_t bytes, std::chrono::milliseconds delay) const;

    /** Sends the headers and the first `bytes` bytes of the body, then closes the connection. */
    Reply droppingAfter (std::uint64_t bytes) const;
};

/** A scriptable HTTP/1.1 server on 127.0.0.1 at a free port, running on its own threads from construction to
    destruction. Answers are scripted per method and path (the path without its query); anything unscripted gets 404
    with an empty body. Every request that reaches a handler is recorded, in arrival order.

        TestPortal portal;
        portal.on ("GET", "/versoes/x.json", Reply::text (200, "{}"));
        portal.on ("GET", "/old", Reply::redirect ("/versoes/x.json"));
        ... call the client with portal.url ("/old") ...
        EXPECT_EQ (portal.requests().at (1).path, "/versoes/x.json");
*/
class TestPortal
{
public:
    struct Request
    {
        std::string method;
        std::string path; ///< decoded, without the query
        std::string target; ///< as it stood on the request line, query included
        httplib::Headers headers;
        std::string body;

        /** The request line and the header lines exactly as they arrived, through the empty line that ends them:
            the only place where header order, name casing and line ends can be checked. */
        std::string rawHead;

        /** The first value of a header (names compared ignoring case), or empty. */
        std::string header (const std::string& name) const;
    };

    using Responder = std::function<Reply (const Request&)>;

    TestPortal();
    ~TestPortal();

    int port() const { return boundPort; }

    /** "http://127.0.0.1:<port>" followed by the path. */
    juce::String url (const juce::String& path = {}) const;

    /** Scripts the answer to `method` ("GET", "POST") on `path`, replacing any earlier script for it. A responder
        runs on one of the server's threads, once per request. */
    void on (const std::string& method, const std::string& path, Reply reply);
    void on (const std::string& method, const std::string& path, Responder responder);

    /** A copy of every request recorded so far. A request is recorded before its answer is sent, so once a client
        call has returned, its requests are here. */
    std::vector<Request> requests() const;

    /** An address on 127.0.0.1 where nothing listens: a connection there is refused at once. */
    static juce::String closedPortUrl (const juce::String& path = {});

private:
    class Server;
    friend class Server;

    void answer (const httplib::Request& request, httplib::Response& response);
    void send (const Reply& reply, httplib::Response& response);
    bool pause (std::chrono::milliseconds delay);

    std::unique_ptr<Server> server;
    int boundPort = 0;
    std::thread listener;

    mutable std::mutex lock;
    std::map<std::pair<std::string, std::string>, Responder> script;
    std::vector<Request> log;

    std::mutex stopLock;
    std::condition_variable stopSignal;
    bool stopping = false;

    JUCE_DECLARE_NON_COPYABLE (TestPortal)
};

} // namespace trovik::test
