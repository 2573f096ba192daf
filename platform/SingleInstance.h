#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace trovik
{

/** Keeps the application to one running instance per user, and hands a later launch over to it.

    The framework's own mechanism does not do this on Linux: its lock is one file under /var/tmp for every user, so
    one user's running instance would stop everybody else's launches, and its hand-over is empty, so a second launch
    just ends. This layer keeps both in a folder of the user's own (mode 0700, inside the home folder): a lock file,
    held with flock for as long as the instance runs, and a Unix-domain socket on which the instance listens. The
    kernel drops the lock when its holder dies, and the holder replaces whatever socket file it finds, so what a
    crashed instance leaves behind never stops the next launch. Both ends check that the other runs as the same user.
*/
class SingleInstance
{
public:
    /** Called on the message thread with a later launch's command line. */
    using Handler = std::function<void (const juce::String& commandLine)>;

    enum class Result
    {
        running, ///< this is the one instance; the handler hears of later launches
        handedOver, ///< another instance runs and has received the command line: this launch should end
        noAnswer, ///< another instance holds the lock but did not take the command line in time
        unavailable ///< the folder cannot be trusted or used; run without a single-instance guard
    };

    /** The user's folder for the lock and the channel: inside the home folder, so another user or another home
        folder never meets this one.
    */
    static juce::File defaultFolder();

    explicit SingleInstance (juce::File folder);

    /** Stops listening and releases the lock. Call on the message thread. */
    ~SingleInstance();

    /** Becomes the one instance, or hands `commandLine` to the instance that is, trying for at most `timeoutMs`
        while that instance starts or ends. Call once, on the message thread.
    */
    Result start (const juce::String& commandLine, Handler handler, int timeoutMs = 5000);

    /** Why the last start did not end in `running` or `handedOver`. */
    const juce::String& getError() const { return error; }

private:
    class Listener;

    juce::File folder;
    juce::String error;
    int lockFd = -1;
    std::unique_ptr<Listener> listener;

    bool prepareFolder();
    bool tryLock();
    enum class Delivery
    {
        delivered,
        refused,
        nobodyListening
    };
    Delivery sendToRunningInstance (const juce::String& commandLine);

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};

} // namespace trovik
