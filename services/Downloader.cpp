#include "services/Downloader.h"
#include "services/Utf8Text.h"

#include <sodium.h>

#if JUCE_LINUX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace trovik
{
namespace
{
constexpr int connectionTimeoutMs = 30000;
constexpr int maxRedirects = 5;
constexpr int readBlockSize = 65536;
constexpr size_t partFileBufferSize = 16384;
constexpr size_t hashBlockSize = 65536;

juce::File partFileFor (const juce::File& destination)
{
    return destination.getSiblingFile (destination.getFileName() + ".parte");
}

juce::String sizeMismatchText (juce::int64 received, juce::int64 announced)
{
    return "O instalador baixado tem " + juce::String (received) + " bytes; o manifesto anuncia "
        + juce::String (announced) + ".";
}

/** A full disk, or a file-size limit, is the user's to mend: it must not pass for a fault of the maker's file. */
juce::String cannotWriteText (const juce::File& partFile)
{
    return utf8 ("Não foi possível gravar o instalador em ") + partFile.getFullPathName()
        + utf8 (". Verifique o espaço livre em disco.");
}

bool hasHttpScheme (const juce::String& url)
{
    return url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://");
}

// On Linux the system's temporary folder is shared by every user of the machine: a download folder that another user
// owns, or may write to, would let them swap the installer between its check and its opening. So the folder is made
// private to this user, and one that is not is refused. A symbolic link is refused too, since whoever owns it can
// point it elsewhere at any time. The macOS temporary folder is per user already.
void createPrivateFolder (const juce::File& folder)
{
#if JUCE_LINUX
    if (! folder.exists())
    {
        folder.getParentDirectory().createDirectory();
        ::mkdir (folder.getFullPathName().toRawUTF8(), S_IRWXU);
    }
#else
    folder.createDirectory();
#endif
}

// A folder that does not exist passes: writing into it then fails on its own.
bool isSharedWithOthers (const juce::File& folder)
{
#if JUCE_LINUX
    struct stat info;

    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    return ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
#else
    juce::ignoreUnused (folder);
    return false;
#endif
}
} // namespace

juce::File Downloader::temporaryDirectory()
{
    static const juce::String folderName ("OSTREVALDA Trovik");
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    if (folder.getFileName() != folderName)
        folder = folder.getChildFile (folderName);

    createPrivateFolder (folder);
    return folder;
}

juce::String Downloader::sha256Hex (const juce::File& file)
{
    // Idempotent and thread-safe; the hash must work even when nothing else has initialised the library yet.
    if (sodium_init() < 0)
        return {};

    if (! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    crypto_hash_sha256_state state;
    crypto_hash_sha256_init (&state);

    juce::HeapBlock<unsigned char> block (hashBlockSize);

    for (;;)
    {
        const auto count = in.read (block.get(), (int) hashBlockSize);

        if (count <= 0)
            break;

        crypto_hash_sha256_update (&state, block.get(), (unsigned long long) count);
    }

    if (in.getStatus().failed())
        return {};

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final (&state, digest);

    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex (hex, sizeof (hex), digest, sizeof (digest));
    return juce::String (hex);
}

Downloader::Result Downloader::download (const juce::String& url, const juce::File& destination,
                                         const juce::String& expectedSha256, const juce::int64& announcedSize,
                                         const ProgressCallback& progress, const CancelSwitch& cancel,
                                         const juce::String& extraHeaders)
{
    Result result;
    result.file = destination;

    const auto fail = [&result] (const juce::String& text)
    {
        result.error = text;
        return result;
    };

    if (url.isEmpty())
        return fail (utf8 ("O manifesto não informa o endereço do instalador."));

    if (! hasHttpScheme (url))
        return fail (utf8 ("Endereço do instalador inválido: ") + url);

    const auto folder = destination.getParentDirectory();
    createPrivateFolder (folder);

    if (isSharedWithOthers (folder))
        return fail (utf8 ("A pasta ") + folder.getFullPathName()
                     + utf8 (" pode ser alterada por outros usuários; por segurança, o instalador não foi baixado."));

    const auto partFile = partFileFor (destination);
    partFile.deleteFile();

    // The stream that juce::URL::createInputStream would build, but held here, so that a cancel can end its connect
    // and its reads: a 64 KB read does not return before the whole block has arrived.
    juce::WebInputStream stream (juce::URL (url), false);
    stream.withExtraHeaders (extraHeaders)
        .withConnectionTimeout (connectionTimeoutMs)
        .withNumRedirectsToFollow (maxRedirects);
    const CancelSwitch::Watch watch (cancel, stream);

    const auto connected = stream.connect (nullptr);
    const auto statusCode = stream.getStatusCode();

    if (cancel.isRaised())
        return fail ("Download cancelado.");

    if (! connected || stream.isError() || statusCode < 200 || statusCode > 299)
    {
        // A failure before any HTTP reply leaves no status at all.
        if (statusCode <= 0)
            return fail (utf8 ("Não foi possível conectar para baixar o instalador."));

        return fail ("O servidor respondeu HTTP " + juce::String (statusCode) + " ao baixar o instalador.");
    }

    const auto streamLength = stream.getTotalLength();
    const auto progressTotal = streamLength > 0 ? streamLength : announcedSize;

    auto out = partFile.createOutputStream (partFileBufferSize);

    if (out == nullptr)
        return fail (utf8 ("Não foi possível criar ") + partFile.getFullPathName());

    const auto discardPartFile = [&out, &partFile]
    {
        out.reset();
        partFile.deleteFile();
    };

    juce::HeapBlock<char> block (readBlockSize);
    juce::int64 received = 0;

    // A cancel cuts the read in flight short, and the stream then looks exhausted or broken: the switch is read after
    // every read, and once more after the loop, so that a cancelled transfer is never reported as a dropped one.
    while (! stream.isExhausted() && ! cancel.isRaised())
    {
        const auto count = stream.read (block.get(), readBlockSize);

        if (cancel.isRaised())
            break;

        if (count < 0)
        {
            discardPartFile();
            return fail (utf8 ("A conexão caiu durante o download."));
        }

        if (count == 0)
            break;

        // A server that sends more than the manifest announced is stopped at once rather than allowed to fill the
        // disk; the file could never pass the size check anyway.
        if (announcedSize > 0 && received + count > announcedSize)
        {
            discardPartFile();
            return fail (sizeMismatchText (received + count, announcedSize));
        }

        if (! out->write (block.get(), (size_t) count))
        {
            discardPartFile();
            return fail (cannotWriteText (partFile));
        }

        received += count;

        if (progress)
            progress (received, progressTotal);
    }

    if (cancel.isRaised())
    {
        discardPartFile();
        return fail ("Download cancelado.");
    }

    // JUCE's stream does not report a dropped connection as a failed read: the body just ends early, and only the
    // stream's error state tells it from a complete one.
    if (stream.isError())
    {
        discardPartFile();
        return fail (utf8 ("A conexão caiu durante o download."));
    }

    // JUCE's flush reports neither a failed nor a short write of what it still buffered; only the file's size on disk
    // tells that all of it was written.
    out->flush();
    const auto flushFailed = out->getStatus().failed();
    out.reset();

    if (flushFailed || partFile.getSize() != received)
    {
        partFile.deleteFile();
        return fail (cannotWriteText (partFile));
    }

    result.bytes = received;

    if (announcedSize > 0 && result.bytes != announcedSize)
    {
        partFile.deleteFile();
        return fail (sizeMismatchText (result.bytes, announcedSize));
    }

    // An unreadable part file hashes to an empty text, which must not pass for an empty announced digest.
    const auto actualSha256 = sha256Hex (partFile);

    if (actualSha256.isEmpty() || actualSha256 != expectedSha256.trim().toLowerCase())
    {
        partFile.deleteFile();
        return fail (utf8 ("O SHA-256 do instalador baixado não confere com o anunciado no manifesto. O arquivo foi "
                           "descartado."));
    }

    destination.deleteFile();

    if (! partFile.moveFileTo (destination))
    {
        partFile.deleteFile();
        return fail (utf8 ("Não foi possível mover o instalador para ") + destination.getFullPathName());
    }

    result.ok = true;
    return result;
}

} // namespace trovik
