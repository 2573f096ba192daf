#pragma once

#include "services/CancelSwitch.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace trovik
{

/** Fetches an installer and proves it before anyone may open it: the body is streamed into a part file beside the
    destination ("X.pkg.parte"), its length is checked against the announced size and its SHA-256 against the announced
    digest, and only then does it replace the destination. A failed download leaves no part file behind and an existing
    destination untouched.
*/
class Downloader
{
public:
    struct Result
    {
        bool ok = false;
        /** The destination, set on every path. */
        juce::File file;
        /** The user-facing text of the failure; empty on success. */
        juce::String error;
        /** Bytes received; stays 0 unless the transfer reached its end. */
        juce::int64 bytes = 0;
    };

    /** Called on the downloading thread after every block; total is 0 when neither the server nor the caller knows
        the size. */
    using ProgressCallback = std::function<void (juce::int64 done, juce::int64 total)>;

    /** "OSTREVALDA Trovik" inside the system's temporary folder, created when missing. */
    static juce::File temporaryDirectory();

    /** 64 lower-case hexadecimal digits of the file's SHA-256, or an empty text when it cannot be read. */
    static juce::String sha256Hex (const juce::File& file);

    /** Blocks until the transfer has ended or failed. Raising the cancel switch ends the transfer within about a
        second, even in the middle of a block that arrives slowly; an announced size of 0 means unknown and skips the
        size check (the digest is checked regardless). */
    static Result download (const juce::String& url, const juce::File& destination, const juce::String& expectedSha256,
                            const juce::int64& announcedSize, const ProgressCallback& progress,
                            const CancelSwitch& cancel, const juce::String& extraHeaders);
};

} // namespace trovik
