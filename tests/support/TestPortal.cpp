#include "support/TestPortal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace trovik::test
{
namespace
{
// How long waitFor polls; past it a read gives -1 and a socket counts as neither readable nor
// writable.
constexpr int socketTimeoutMs = 5000;
constexpr const char* endOfHead = "\r\n\r\n";

/** The socket of one connection as cpp-httplib reads and writes it, keeping a copy of the request head as it
    arrived: the library's parsed headers lose their order and the exact bytes. */
class RecordingStream final : public httplib::Stream
{
public:
    explicit RecordingStream (socket_t s)
        : sock (s)
    {
    }

    // Bytes already buffered count as readable without touching the socket.
    bool is_readable() const override { return readPos < buffered.size() || waitFor (POLLIN); }
    bool is_writable() const override { return waitFor (POLLOUT); }

    // Receives up to 4096 bytes at a time into its own buffer and hands them out in pieces no
    // larger than size, each also passed to keepHead. A timeout gives -1, and a closed peer gives
    // recv's 0.
    ssize_t read (char* destination, size_t size) override
    {
        if (readPos == buffered.size())
        {
            if (! waitFor (POLLIN))
                return -1;

            buffered.resize (4096);
            const auto received = ::recv (sock, buffered.data(), buffered.size(), 0);
            // Clamping at 0 leaves an empty buffer after a failed recv, so the next read receives
            // afresh instead of serving stale bytes.
            buffered.resize ((size_t) std::max<ssize_t> (received, 0));
            readPos = 0;
            if (received <= 0)
                return received;
        }

        const auto n = std::min (size, buffered.size() - readPos);
        std::copy_n (buffered.data() + readPos, n, destination);
        readPos += n;
        keepHead (destination, n);
        return (ssize_t) n;
    }

    // With MSG_NOSIGNAL, writing to a peer that has closed gives an error instead of raising
    // SIGPIPE, which would end the whole test program.
    ssize_t write (const char* data, size_t size) override { return ::send (sock, data, size, MSG_NOSIGNAL); }

    void get_remote_ip_and_port (std::string& ip, int& port) const override { describe (::getpeername, ip, port); }
    void get_local_ip_and_port (std::string& ip, int& port) const override { describe (::getsockname, ip, port); }
    socket_t socket() const override { return sock; }

    const std::string& head() const { return rawHead; }

private:
    bool waitFor (short events) const
    {
        pollfd p { sock, events, 0 };
        // POLLHUP and POLLERR count as ready so that the recv or send that follows reports the
        // closed or failed socket at once instead of waiting out the timeout.
        return ::poll (&p, 1, socketTimeoutMs) > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }

    // Appends every byte read until the blank line ending the head appears, then cuts the copy
    // just after it; later reads are ignored. From "GET / HTTP/1.1\r\nHost: x\r\n\r\nbody", only
    // the part up to and including the blank line is kept.
    void keepHead (const char* data, size_t size)
    {
        if (headComplete)
            return;

        rawHead.append (data, size);
        if (const auto end = rawHead.find (endOfHead); end != std::string::npos)
        {
            // end + 4 keeps the four bytes of endOfHead.
            rawHead.resize (end + 4);
            headComplete = true;
        }
    }

    template <typename AddressOf>
    void describe (AddressOf addressOf, std::string& ip, int& port) const
    {
        sockaddr_in address {};
        socklen_t length = sizeof (address);
        char text[INET_ADDRSTRLEN] = {};
        // When the address call fails, ip becomes the empty string and port is left as it was.
        if (addressOf (sock, reinterpret_cast<sockaddr*> (&address), &length) == 0)
        {
            ::inet_ntop (AF_INET, &address.sin_addr, text, sizeof (text));
            port = ntohs (address.sin_port);
        }
        ip = text;
    }

    socket_t sock;
    std::vector<char> buffered;
    size_t readPos = 0;
    std::string rawHead;
    bool headComplete = false;
};

// Set only while this thread serves a connection, so answer(), called on the same thread, finds
// that connection's record.
thread_local TestPortal::Request* requestBeingRead = nullptr;

/** Keeps a file open for as long as some reply still sends from it; pread lets parallel downloads share it. */
struct OpenFile
{
    // fd is negative when the file cannot be opened; Reply::file checks it.
    explicit OpenFile (const juce::File& file)
        : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY))
    {
    }
    ~OpenFile()
    {
        if (fd >= 0)
            ::close (fd);
    }
    int fd;
};
} // namespace

// One request per connection: the client sees "Connection: close" and a socket that closes after each answer, and
// every request head is recorded from its first byte.
class TestPortal::Server final : public httplib::Server
{
public:
    // Every path of a GET or POST, matched by ".*", reaches answer(); other methods have no route
    // here.
    explicit Server (TestPortal& p)
        : portal (p)
    {
        const auto handler = [this] (const httplib::Request& request, httplib::Response& response)
        { portal.answer (request, response); };
        Get (".*", handler);
        Post (".*", handler);
    }

private:
    // A single process_request call instead of the library's keep-alive loop, so each socket
    // carries one request; the socket is shut down and closed here whatever the outcome.
    bool process_and_close_socket (socket_t sock) override
    {
        RecordingStream stream (sock);
        Request record;
        requestBeingRead = &record;

        bool closed = false;
        // The callback runs once the head is parsed and before the route handler, so the record is
        // complete when answer() reads it.
        const auto ok =
            process_request (stream, true, closed,
                             [&] (httplib::Request& request)
                             {
                                 record.method = request.method;
                                 record.path = request.path;
                                 record.target = request.target;
                                 record.headers = request.headers;
                                 // These four entries are added by the library from the socket,
                                 // not sent by the client, so the record leaves them out.
                                 for (const auto* added : { "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT" })
                                     record.headers.erase (added);
                                 record.rawHead = stream.head();

                                 // The script decides the exact bytes sent back.
                                 request.headers.erase ("Accept-Encoding");
                             });

        // Cleared before returning because the record lives only in this call; a later connection
        // on this thread must not see it.
        requestBeingRead = nullptr;
        ::shutdown (sock, SHUT_RDWR);
        ::close (sock);
        return ok;
    }

    TestPortal& portal;
};

//======================================================================================================================
Reply Reply::text (int status, std::string body, std::string contentType)
{
    // The body is moved into one shared string, so every copy of the Reply, and every answer sent
    // from it, reads the same bytes without copying them again.
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back ("Content-Type", std::move (contentType));
    reply.bodySize = body.size();
    reply.produceBody = [shared = std::make_shared<const std::string> (std::move (body))] (
                            std::uint64_t offset, char* destination, std::size_t length)
    { std::copy_n (shared->data() + offset, length, destination); };
    return reply;
}

Reply Reply::redirect (std::string location, int status)
{
    return text (status, {}, "text/plain").withHeader ("Location", std::move (location));
}

Reply Reply::generated (std::uint64_t size)
{
    Reply reply;
    reply.headers.emplace_back ("Content-Type", "application/octet-stream");
    // No bytes are stored: fillPattern computes each byte from its offset, so a body of any size
    // costs no memory.
    reply.bodySize = size;
    reply.produceBody = fillPattern;
    return reply;
}

// Opening the file here makes a missing file throw while the test writes its script, not during a
// request. The size is read now too, so the file must not change afterwards.
Reply Reply::file (const juce::File& file)
{
    auto open = std::make_shared<OpenFile> (file);
    if (open->fd < 0)
        throw std::runtime_error ("cannot open " + file.getFullPathName().toStdString());

    Reply reply;
    reply.headers.emplace_back ("Content-Type", "application/octet-stream");
    reply.bodySize = (std::uint64_t) file.getSize();
    reply.produceBody = [open] (std::uint64_t offset, char* destination, std::size_t length)
    {
        // pread may return fewer bytes than asked, so it loops; an error, or the end of the file
        // before the promised size, throws.
        while (length > 0)
        {
            const auto got = ::pread (open->fd, destination, length, (off_t) offset);
            if (got <= 0)
                throw std::runtime_error ("cannot read the body file");
            destination += got;
            offset += (std::uint64_t) got;
            length -= (std::size_t) got;
        }
    };
    return reply;
}

void Reply::fillPattern (std::uint64_t offset, char* destination, std::size_t length)
{
    // Not periodic at any power of two, so a slice written at the wrong offset shows.
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto n = offset + i;
        // Byte 0 is 0, byte 1 is 131, byte 2 is 262 & 0xff = 6; byte 256 is 7, not 0, because the
        // (n >> 8) * 7 term shifts each 256-byte block.
        destination[i] = (char) ((n * 131 + (n >> 8) * 7 + (n >> 20)) & 0xff);
    }
}

Reply Reply::withHeader (std::string name, std::string value) const
{
    // Each with-method returns a changed copy and leaves the original as it was, so calls can be
    // chained on a shared base Reply.
    auto copy = *this;
    copy.headers.emplace_back (std::move (name), std::move (value));
    return copy;
}

Reply Reply::withFraming (Framing newFraming) const
{
    auto copy = *this;
    copy.framing = newFraming;
    return copy;
}

Reply Reply::arrivingSlowly (std::size_t bytes, std::chrono::milliseconds delay) const
{
    auto copy = *this;
    // At least one byte per piece, so a size of 0 cannot stall the body.
    copy.chunkSize = std::max<std::size_t> (bytes, 1);
    copy.chunkDelay = delay;
    return copy;
}

Reply Reply::droppingAfter (std::uint64_t bytes) const
{
    auto copy = *this;
    copy.dropAfter = bytes;
    return copy;
}

//======================================================================================================================
std::string TestPortal::Request::header (const std::string& name) const
{
    // A missing header gives an empty string, the same as a header sent with an empty value.
    const auto found = headers.find (name);
    return found == headers.end() ? std::string() : found->second;
}

TestPortal::TestPortal()
    : server (std::make_unique<Server> (*this))
{
    // Port 0 or a negative value means binding failed.
    boundPort = server->bind_to_any_port ("127.0.0.1");
    if (boundPort <= 0)
        throw std::runtime_error ("the test portal found no free port on 127.0.0.1");

    // listen_after_bind blocks in the accept loop until server->stop().
    listener = std::thread ([this] { server->listen_after_bind(); });

    // stop() does nothing until the accept loop runs; the destructor must not race it.
    while (! server->is_running())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// The stop flag is set and signalled first, so a reply sleeping in pause() gives up at once.
// stop() then ends the accept loop, and join waits for the listener thread.
TestPortal::~TestPortal()
{
    {
        const std::lock_guard<std::mutex> guard (stopLock);
        stopping = true;
    }
    stopSignal.notify_all();
    server->stop();
    listener.join();
}

juce::String TestPortal::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (boundPort) + path;
}

void TestPortal::on (const std::string& method, const std::string& path, Reply reply)
{
    // The fixed reply is wrapped in a responder that hands out a copy for every request.
    on (method, path, [reply] (const Request&) { return reply; });
}

void TestPortal::on (const std::string& method, const std::string& path, Responder responder)
{
    const std::lock_guard<std::mutex> guard (lock);
    // A later call for the same method and path replaces the earlier responder.
    script[{ method, path }] = std::move (responder);
}

std::vector<TestPortal::Request> TestPortal::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Returns a copy taken under the lock, so the caller's vector does not change while the server
    // keeps logging.
    return log;
}

juce::String TestPortal::closedPortUrl (const juce::String& path)
{
    // A port the system just handed out and that nobody has taken since.
    juce::StreamingSocket probe;
    if (! probe.createListener (0, "127.0.0.1"))
        throw std::runtime_error ("no free port on 127.0.0.1");
    const auto port = probe.getBoundPort();
    // Closing the listener before returning leaves the port free and unused, so a connection to it
    // is refused unless something binds it in between.
    probe.close();
    return "http://127.0.0.1:" + juce::String (port) + path;
}

void TestPortal::answer (const httplib::Request& request, httplib::Response& response)
{
    // Without a record for this thread's connection, the request is logged with only its body
    // filled in.
    auto record = requestBeingRead != nullptr ? *requestBeingRead : Request {};
    record.body = request.body;

    Responder responder;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Every request is logged, matched or not. The responder is called after the lock is
        // released, so it may itself call on() or requests().
        log.push_back (record);
        if (const auto found = script.find ({ record.method, record.path }); found != script.end())
            responder = found->second;
    }

    // A method and path with no script get an empty 404 in text/plain.
    send (responder ? responder (record) : Reply::text (404, {}, "text/plain"), response);
}

void TestPortal::send (const Reply& reply, httplib::Response& response)
{
    // Content-Type is set by the library along with the content, so it is taken out of the header
    // list, and the last one given wins. Every other header is added as given, duplicates
    // included.
    response.status = reply.status;

    std::string contentType = "application/octet-stream";
    for (const auto& [name, value] : reply.headers)
    {
        if (juce::String (name).equalsIgnoreCase ("Content-Type"))
            contentType = value;
        else
            response.headers.emplace (name, value);
    }

    // An empty body with a declared length needs no provider: it goes out with a length of 0.
    if (reply.bodySize == 0 && reply.framing == Reply::Framing::contentLength)
    {
        response.set_content (std::string(), contentType);
        return;
    }

    // Each piece is produced into a buffer of its own, so parallel answers from one Reply never share state.
    const auto limit = std::min (reply.bodySize, reply.dropAfter.value_or (reply.bodySize));
    // With a body of 1000 bytes, droppingAfter(300) gives a limit of 300 and dropping is true;
    // droppingAfter(2000) gives a limit of 1000 and dropping is false.
    const auto dropping = limit < reply.bodySize;
    const auto buffer = std::make_shared<std::vector<char>>();

    // The library calls this again and again with the offset reached so far; each call sends at
    // most one piece.
    const auto sendPiece =
        [this, reply, limit, dropping, buffer] (std::uint64_t offset, std::uint64_t room, httplib::DataSink& sink)
    {
        // A body that is not being cut ends normally once the limit is reached.
        if (offset >= limit && ! dropping)
        {
            sink.done();
            return true;
        }

        // The delay comes before every piece; a false result from pause means the portal is
        // stopping, and the answer is abandoned.
        if (reply.chunkDelay.count() > 0 && ! pause (reply.chunkDelay))
            return false;

        if (offset >= limit)
            return false; // closes the connection in mid-body

        // With arrivingSlowly(100, ...), a limit of 300 and an offset of 250, the piece is
        // min(100, room, 50) = 50 bytes.
        const auto n = (std::size_t) std::min<std::uint64_t> ({ reply.chunkSize, room, limit - offset });
        buffer->resize (n);
        reply.produceBody (offset, buffer->data(), n);
        return sink.write (buffer->data(), n);
    };

    switch (reply.framing)
    {
        case Reply::Framing::contentLength:
            // The full bodySize is announced even when dropping, so the client sees the connection
            // close before the promised length.
            response.set_content_provider ((std::size_t) reply.bodySize, contentType,
                                           [sendPiece] (std::size_t offset, std::size_t length, httplib::DataSink& sink)
                                           { return sendPiece (offset, length, sink); });
            break;

        // No length is announced; the body ends when the socket closes, which happens after every
        // answer.
        case Reply::Framing::closeDelimited:
            response.set_content_provider (contentType,
                                           [sendPiece] (std::size_t offset, httplib::DataSink& sink)
                                           { return sendPiece (offset, UINT64_MAX, sink); });
            break;

        // Each piece goes out as one chunk, and sink.done() sends the final empty chunk.
        case Reply::Framing::chunked:
            response.set_chunked_content_provider (contentType,
                                                   [sendPiece] (std::size_t offset, httplib::DataSink& sink)
                                                   { return sendPiece (offset, UINT64_MAX, sink); });
            break;
    }
}

bool TestPortal::pause (std::chrono::milliseconds delay)
{
    std::unique_lock<std::mutex> guard (stopLock);
    // Returns true when the whole delay passed, and false as soon as the destructor has set
    // stopping.
    return ! stopSignal.wait_for (guard, delay, [this] { return stopping; });
}

} // namespace trovik::test
