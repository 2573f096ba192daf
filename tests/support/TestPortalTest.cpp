/*
 * Checks TestPortal against a real JUCE client: each test starts a portal, scripts answers with
 * on(), opens them through juce::URL streams and compares what arrives, or what the portal logged,
 * with the script. A parameterised suite sends one 3 MiB generated body through each framing, slow
 * delivery and mid-body drops, and rebuilds the expected bytes from Reply::fillPattern rather than
 * keeping a copy of the body. The last tests serve a file byte for byte and time how long a portal
 * takes to be destroyed while a slow answer is still being sent.
 */
#include <gtest/gtest.h>

#include "support/TestPortal.h"

// The other tests read the client's behaviour off this server; these check that it sends and records what its
// script says, as a JUCE client sees it.
namespace trovik::test
{
namespace
{
using namespace std::chrono_literals;

// Opens a GET stream with a 5-second connection timeout and writes the HTTP status into `status`;
// the result is null when JUCE hands no stream over.
std::unique_ptr<juce::InputStream> open (const juce::String& address, int& status)
{
    return juce::URL (address).createInputStream (
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
            .withConnectionTimeoutMs (5000)
            .withStatusCode (&status));
}

// Rebuilds the first `size` bytes of a generated body from offset 0, so a read that stopped after
// n bytes is compared with exactly the first n.
juce::MemoryBlock pattern (std::uint64_t size)
{
    juce::MemoryBlock bytes ((size_t) size);
    Reply::fillPattern (0, static_cast<char*> (bytes.getData()), bytes.getSize());
    return bytes;
}

TEST (TestPortal, RecordsEveryRequestAsItArrived)
{
    TestPortal portal;
    portal.on ("POST", "/api/x", Reply::text (201, "{\"ok\":true}"));

    int status = 0;
    // The extra headers use mixed name casing, so rawHead can show that both names arrived in this
    // order and with this spelling.
    auto stream = juce::URL (portal.url ("/api/x"))
                      .withPOSTData ("{\"k\":\"v\"}")
                      .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                              .withExtraHeaders ("X-One: 1\r\nx-two: Two\r\n")
                                              .withConnectionTimeoutMs (5000)
                                              .withStatusCode (&status));
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (status, 201);
    EXPECT_EQ (stream->readEntireStreamAsString(), "{\"ok\":true}");

    // An unscripted path still reaches the handler and is logged before its 404 goes out; its
    // percent-encoded query stays out of path but is kept in target.
    ASSERT_NE (open (portal.url ("/unscripted?a=%C3%A9"), status), nullptr);
    EXPECT_EQ (status, 404);

    const auto requests = portal.requests();
    ASSERT_EQ (requests.size(), 2u);

    const auto& post = requests[0];
    EXPECT_EQ (post.method, "POST");
    EXPECT_EQ (post.path, "/api/x");
    EXPECT_EQ (post.body, "{\"k\":\"v\"}");
    // header() compares names ignoring case, so X-TWO finds x-two; REMOTE_ADDR never came from the
    // client, so it must come back empty.
    EXPECT_EQ (post.header ("X-TWO"), "Two");
    EXPECT_EQ (post.header ("REMOTE_ADDR"), "");
    // rfind from position 0 checks that rawHead starts with the request line; the find of the
    // blank line checks that the head stops right after it, with no body bytes appended.
    EXPECT_EQ (post.rawHead.rfind ("POST /api/x HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE (post.rawHead.find ("\r\nX-One: 1\r\nx-two: Two\r\n"), std::string::npos);
    EXPECT_EQ (post.rawHead.find ("\r\n\r\n"), post.rawHead.size() - 4);

    EXPECT_EQ (requests[1].method, "GET");
    EXPECT_EQ (requests[1].path, "/unscripted");
    EXPECT_EQ (requests[1].target, "/unscripted?a=%C3%A9");
}

// One row of the body table: the reply, the getTotalLength() the stream must report (-1 when no
// size is announced), how many bytes a full read yields, and whether the stream must end in
// isError().
struct BodyCase
{
    const char* name;
    Reply reply;
    juce::int64 totalLength;
    std::uint64_t bytesRead;
    bool streamError;
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo (const BodyCase& c, std::ostream* os)
{
    *os << c.name;
}

class TestPortalBodies : public ::testing::TestWithParam<BodyCase>
{
};

TEST_P (TestPortalBodies, ReachAJuceStreamAsScripted)
{
    const auto& c = GetParam();
    TestPortal portal;
    portal.on ("GET", "/body", c.reply);

    int status = 0;
    auto stream = open (portal.url ("/body"), status);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (status, 200);
    EXPECT_EQ (stream->getTotalLength(), c.totalLength);

    juce::MemoryBlock received;
    stream->readIntoMemoryBlock (received);
    EXPECT_EQ (received.getSize(), c.bytesRead);
    EXPECT_TRUE (received == pattern (c.bytesRead));
    // The reference cast relies on the stream being a WebInputStream; isError() is what tells a
    // cut connection from a normal end.
    EXPECT_EQ (dynamic_cast<juce::WebInputStream&> (*stream).isError(), c.streamError);
}

// 3 << 20 is 3,145,728 bytes, three pieces of 1 << 20, so the slow case waits about 3 × 150 ms
// before its pieces.
const auto size = std::uint64_t (3 << 20);
const auto slowly = [] (Reply r) { return r.arrivingSlowly (1 << 20, 150ms); };

// The drop comes after JUCE has handed the stream over, even under the thread sanitizer on a busy machine.
const auto droppedAfterAWhile = [] (Reply r) { return r.arrivingSlowly (1 << 20, 500ms).droppingAfter (1 << 20); };

// Each dropped case reads exactly 1 << 20 bytes, the first piece; only the close-delimited drop
// reports no error, because a closed connection is how that framing ends anyway.
INSTANTIATE_TEST_SUITE_P (
    Framings, TestPortalBodies,
    ::testing::Values (
        BodyCase { "length", Reply::generated (size), (juce::int64) size, size, false },
        BodyCase { "close", Reply::generated (size).withFraming (Reply::Framing::closeDelimited), -1, size, false },
        BodyCase { "chunked", Reply::generated (size).withFraming (Reply::Framing::chunked), -1, size, false },
        BodyCase { "slow", slowly (Reply::generated (size)), (juce::int64) size, size, false },
        BodyCase { "lengthDropped", droppedAfterAWhile (Reply::generated (size)), (juce::int64) size, 1 << 20, true },
        BodyCase { "chunkedDropped", droppedAfterAWhile (Reply::generated (size).withFraming (Reply::Framing::chunked)),
                   -1, 1 << 20, true },
        BodyCase { "closeDropped",
                   droppedAfterAWhile (Reply::generated (size).withFraming (Reply::Framing::closeDelimited)), -1,
                   1 << 20, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (TestPortal, ServesAFileAsItIs)
{
    juce::TemporaryFile file;
    const auto bytes = pattern (200000);
    ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    TestPortal portal;
    portal.on ("GET", "/file", Reply::file (file.getFile()));

    int status = 0;
    auto stream = open (portal.url ("/file"), status);
    ASSERT_NE (stream, nullptr);
    juce::MemoryBlock received;
    stream->readIntoMemoryBlock (received);
    EXPECT_TRUE (received == bytes);
}

TEST (TestPortal, StopsAtOnceWhileAnAnswerIsStillArriving)
{
    // Held by pointer so its destruction alone can be timed; one byte per second means the
    // 1000-byte answer would need about 1000 s to finish.
    auto portal = std::make_unique<TestPortal>();
    portal->on ("GET", "/slow", Reply::generated (1000).arrivingSlowly (1, 1s));

    int status = 0;
    auto stream = open (portal->url ("/slow"), status);
    ASSERT_NE (stream, nullptr);

    const auto started = std::chrono::steady_clock::now();
    // Destruction must not sit out the pending one-second pauses: anything under 500 ms proves
    // they were cut short.
    portal.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - started, 500ms);
}
} // namespace
} // namespace trovik::test
