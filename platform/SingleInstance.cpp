#include "platform/SingleInstance.h"
#include "services/Utf8Text.h"

#if JUCE_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#endif

namespace trovik
{

juce::File SingleInstance::defaultFolder()
{
    // userApplicationDataDirectory is ~/.config here, and ~ is $HOME.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("OSTREVALDA")
        .getChildFile ("Trovik")
        .getChildFile ("instance");
}

#if JUCE_LINUX

namespace
{
constexpr const char* lockName = "lock";
constexpr const char* socketName = "socket";
constexpr size_t maxCommandLineBytes = 65536;
constexpr int exchangeTimeoutMs = 2000;
constexpr int retryIntervalMs = 50;
constexpr char acceptedReply = 'y';
constexpr char refusedReply = 'n';

/** A file descriptor closed when it goes out of scope. */
class Descriptor
{
public:
    explicit Descriptor (int fd = -1)
        : fd (fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor (Descriptor&& other) noexcept
        : fd (std::exchange (other.fd, -1))
    {
    }
    Descriptor& operator= (Descriptor&& other) noexcept
    {
        reset (std::exchange (other.fd, -1));
        return *this;
    }

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    void reset (int newFd = -1)
    {
        if (fd >= 0)
            ::close (fd);
        fd = newFd;
    }

private:
    int fd;
};

/** Where the socket lives. A socket path has room for about 100 bytes; a longer one is reached through the
    process's descriptor of the folder, which names the same place in a few bytes.
*/
class SocketAddress
{
public:
    explicit SocketAddress (const juce::File& folder)
    {
        address.sun_family = AF_UNIX;
        auto path = folder.getChildFile (socketName).getFullPathName();

        if (path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        {
            folderFd.reset (::open (folder.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC));

            if (! folderFd.valid())
                return;

            path = "/proc/self/fd/" + juce::String (folderFd.get()) + "/" + socketName;
        }

        path.copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        usable = true;
    }

    bool isUsable() const { return usable; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*> (&address); }
    socklen_t size() const { return sizeof (address); }
    const char* path() const { return address.sun_path; }

private:
    sockaddr_un address {};
    Descriptor folderFd;
    bool usable = false;
};

bool peerIsSameUser (int fd)
{
    ucred credentials {};
    socklen_t length = sizeof (credentials);
    return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

void setExchangeTimeouts (int fd)
{
    timeval timeout { exchangeTimeoutMs / 1000, (exchangeTimeoutMs % 1000) * 1000 };
    ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
}

bool sendAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto sent = ::send (fd, data, size, MSG_NOSIGNAL);

        if (sent < 0 && errno == EINTR)
            continue;

        if (sent <= 0)
            return false;

        data += sent;
        size -= (size_t) sent;
    }

    return true;
}

/** Reads until the peer closes its side; false on error, time-out or more than `limit` bytes. */
bool receiveAll (int fd, juce::MemoryBlock& received, size_t limit)
{
    char buffer[4096];

    for (;;)
    {
        const auto count = ::recv (fd, buffer, sizeof (buffer), 0);

        if (count < 0 && errno == EINTR)
            continue;

        if (count < 0)
            return false;

        if (count == 0)
            return true;

        if (received.getSize() + (size_t) count > limit)
            return false;

        received.append (buffer, (size_t) count);
    }
}

void sleepMs (int ms)
{
    juce::Thread::sleep (ms);
}
} // namespace

/** Accepts later launches on the socket and posts their command lines to the message thread. */
class SingleInstance::Listener : private juce::Thread
{
public:
    Listener (Descriptor socket, Handler handler)
        : juce::Thread ("Single instance")
        , socket (std::move (socket))
        , handler (std::move (handler))
    {
        int fds[2];

        if (::pipe2 (fds, O_CLOEXEC) == 0)
        {
            wakeRead.reset (fds[0]);
            wakeWrite.reset (fds[1]);
            startThread();
        }
    }

    ~Listener() override
    {
        alive->store (false);

        if (wakeWrite.valid())
        {
            const char stop = 0;
            [[maybe_unused]] const auto written = ::write (wakeWrite.get(), &stop, 1);
        }

        stopThread (exchangeTimeoutMs * 2);
    }

    bool isListening() const { return isThreadRunning(); }

private:
    Descriptor socket, wakeRead, wakeWrite;
    Handler handler;
    // Shared with the posted calls: a launch that arrives while this object goes away reaches nobody.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd fds[2] = { { socket.get(), POLLIN, 0 }, { wakeRead.get(), POLLIN, 0 } };

            if (::poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }

            if (fds[1].revents != 0)
                return;

            if ((fds[0].revents & POLLIN) != 0)
                serve (Descriptor (::accept4 (socket.get(), nullptr, nullptr, SOCK_CLOEXEC)));
        }
    }

    void serve (Descriptor connection)
    {
        if (! connection.valid() || ! peerIsSameUser (connection.get()))
            return;

        setExchangeTimeouts (connection.get());
        juce::MemoryBlock received;

        if (! receiveAll (connection.get(), received, maxCommandLineBytes))
            return;

        // callAsync refuses once the message loop has been told to stop: the launch is then told no, and tries
        // again until this process has gone and released the lock.
        const auto commandLine = received.toString();
        const bool posted = juce::MessageManager::callAsync (
            [flag = alive, fn = handler, commandLine]
            {
                if (flag->load() && fn)
                    fn (commandLine);
            });

        const char reply = posted ? acceptedReply : refusedReply;
        sendAll (connection.get(), &reply, 1);
    }
};

SingleInstance::SingleInstance (juce::File folderToUse)
    : folder (std::move (folderToUse))
{
}

SingleInstance::~SingleInstance()
{
    if (listener != nullptr)
    {
        listener.reset();
        // Only the lock holder reaches this, so the socket file is ours to remove.
        SocketAddress address (folder);

        if (address.isUsable())
            ::unlink (address.path());
    }

    if (lockFd >= 0)
        ::close (lockFd);
}

bool SingleInstance::prepareFolder()
{
    folder.getParentDirectory().createDirectory();
    const auto path = folder.getFullPathName().toRawUTF8();

    if (::mkdir (path, 0700) != 0 && errno != EEXIST)
    {
        error = utf8 ("Não foi possível criar a pasta ") + folder.getFullPathName();
        return false;
    }

    // The folder must be a real folder of this user that nobody else can enter: whoever can reach the socket can
    // bring the window up, and whoever can replace the lock file can stop the launch.
    struct stat info
    {
    };

    if (::lstat (path, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid()
        || ((info.st_mode & 077) != 0 && ::chmod (path, 0700) != 0))
    {
        error = "A pasta " + folder.getFullPathName() + utf8 (" não pertence só a este usuário");
        return false;
    }

    // O_CLOEXEC: a child process, such as an installer still running after a quit, must not keep the lock.
    lockFd = ::open (folder.getChildFile (lockName).getFullPathName().toRawUTF8(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (lockFd < 0)
    {
        error = utf8 ("Não foi possível abrir ") + folder.getChildFile (lockName).getFullPathName();
        return false;
    }

    return true;
}

// flock belongs to the open file, not the process (unlike the framework's fcntl lock), so two objects in one
// process exclude each other as two processes do.
bool SingleInstance::tryLock()
{
    return ::flock (lockFd, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::Delivery SingleInstance::sendToRunningInstance (const juce::String& commandLine)
{
    SocketAddress address (folder);
    Descriptor connection (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));

    if (! address.isUsable() || ! connection.valid())
        return Delivery::nobodyListening;

    // Set before connect, which waits under the send time-out while the instance's queue of unaccepted connections
    // is full (a stopped instance accepts nothing), and without one would wait for good.
    setExchangeTimeouts (connection.get());

    if (::connect (connection.get(), address.get(), address.size()) != 0)
        return Delivery::nobodyListening;

    if (! peerIsSameUser (connection.get()))
        return Delivery::refused;

    const char* text = commandLine.toRawUTF8();
    char reply = 0;

    if (! sendAll (connection.get(), text, std::strlen (text)) || ::shutdown (connection.get(), SHUT_WR) != 0
        || ::recv (connection.get(), &reply, 1, 0) != 1)
        return Delivery::refused;

    return reply == acceptedReply ? Delivery::delivered : Delivery::refused;
}

SingleInstance::Result SingleInstance::start (const juce::String& commandLine, Handler handler, int timeoutMs)
{
    jassert (lockFd < 0); // start once

    if (! prepareFolder())
        return Result::unavailable;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    // Between the lock and the socket there are moments when the running instance has one and not the other, as
    // it starts or ends: keep trying both until the deadline.
    for (;;)
    {
        if (tryLock())
        {
            SocketAddress address (folder);
            Descriptor socket (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));

            if (address.isUsable() && socket.valid())
            {
                // A socket file left by a crashed instance would make bind fail.
                ::unlink (address.path());

                if (::bind (socket.get(), address.get(), address.size()) == 0 && ::listen (socket.get(), 8) == 0)
                    listener = std::make_unique<Listener> (std::move (socket), std::move (handler));
            }

            if (listener == nullptr || ! listener->isListening())
                error = utf8 ("Não foi possível receber outras aberturas do aplicativo em ") + folder.getFullPathName();

            return Result::running;
        }

        if (sendToRunningInstance (commandLine) == Delivery::delivered)
            return Result::handedOver;

        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            error = utf8 ("Outra instância do aplicativo está aberta, mas não respondeu");
            return Result::noAnswer;
        }

        sleepMs (retryIntervalMs);
    }
}

#else

class SingleInstance::Listener
{
};

SingleInstance::SingleInstance (juce::File folderToUse)
    : folder (std::move (folderToUse))
{
}
SingleInstance::~SingleInstance() = default;

SingleInstance::Result SingleInstance::start (const juce::String&, Handler, int)
{
    error = utf8 ("Instância única não disponível neste sistema");
    return Result::unavailable;
}

#endif

} // namespace trovik
