#include <gtest/gtest.h>

#include "services/Downloader.h"
#include "support/TempHome.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdlib>

namespace trovik
{
namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

juce::File partFileOf (const juce::File& destination)
{
    return destination.getSiblingFile (destination.getFileName() + ".parte");
}

/** A 127.0.0.1 port that nothing listens on: bound by the system, then released. */
int closedLoopbackPort()
{
    juce::StreamingSocket socket;
    EXPECT_TRUE (socket.createListener (0, "127.0.0.1"));
    const auto port = socket.getBoundPort();
    socket.close();
    return port;
}

class DownloaderTest : public ::testing::Test
{
protected:
    Downloader::Result run (const juce::String& url, const juce::String& sha256 = {}, juce::int64 size = 0,
                            const Downloader::ProgressCallback& progress = {})
    {
        return Downloader::download (url, destination, sha256, size, progress, cancel, {});
    }

    test::TempHome home;
    juce::File destination = home.folder().getChildFile ("downloads/Produto 1.2.3.pkg");
    std::atomic<bool> cancel { false };
};

TEST_F (DownloaderTest, RejectsMissingOrNonHttpAddressesBeforeTouchingTheDisk)
{
    struct Case
    {
        const char* url;
        juce::String error;
    };
    const Case cases[] = {
        { "", utf8 ("O manifesto não informa o endereço do instalador.") },
        { "ftp://127.0.0.1/x.pkg", utf8 ("Endereço do instalador inválido: ftp://127.0.0.1/x.pkg") },
        { "file:///etc/passwd", utf8 ("Endereço do instalador inválido: file:///etc/passwd") },
        { " https://127.0.0.1/x.pkg", utf8 ("Endereço do instalador inválido:  https://127.0.0.1/x.pkg") },
        { "127.0.0.1/x.pkg", utf8 ("Endereço do instalador inválido: 127.0.0.1/x.pkg") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        const auto result = run (c.url);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.file, destination);
        EXPECT_EQ (result.bytes, 0);
        EXPECT_FALSE (destination.getParentDirectory().exists());
    }
}

TEST_F (DownloaderTest, NothingListeningFailsToConnectWhateverTheSchemeCase)
{
    const auto port = juce::String (closedLoopbackPort());
    partFileOf (destination).create(); // left over from an earlier run

    for (const auto* scheme : { "http", "HTTP", "HttPs" })
    {
        SCOPED_TRACE (scheme);
        const auto result = run (juce::String (scheme) + "://127.0.0.1:" + port + "/x.pkg");
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, utf8 ("Não foi possível conectar para baixar o instalador."));
        EXPECT_EQ (result.file, destination);
        EXPECT_FALSE (partFileOf (destination).exists());
        EXPECT_FALSE (destination.exists());
    }
}

TEST (DownloaderSha256, GivesLowerCaseHexOfTheWholeFile)
{
    test::TempHome home;
    const auto file = home.folder().getChildFile ("data.bin");

    // Sizes around the read block so that partial and exact final blocks are both covered.
    juce::Random random (42);
    for (const size_t size : { 0, 3, 65535, 65536, 65537, 300000 })
    {
        SCOPED_TRACE (size);
        juce::MemoryBlock data (size);
        for (size_t i = 0; i < size; ++i)
            data[i] = (char) random.nextInt (256);
        file.deleteFile(); // replaceWithData deletes the file instead of writing an empty one
        ASSERT_TRUE (size == 0 ? file.create().wasOk() : file.replaceWithData (data.getData(), data.getSize()));

        EXPECT_EQ (Downloader::sha256Hex (file), juce::SHA256 (data).toHexString());
    }

    file.replaceWithText ("abc");
    EXPECT_EQ (Downloader::sha256Hex (file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    EXPECT_EQ (Downloader::sha256Hex (home.folder().getChildFile ("missing")), "");
    EXPECT_EQ (Downloader::sha256Hex (home.folder()), "");
}

/** Points $TMPDIR, which the system's temporary folder follows on Linux, at a folder for the object's lifetime. */
class ScopedTmpDir
{
public:
    explicit ScopedTmpDir (const juce::File& folder)
    {
        if (const char* current = std::getenv ("TMPDIR"))
            previous = current;
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTmpDir()
    {
        if (previous.has_value())
            ::setenv ("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

private:
    std::optional<std::string> previous;
};

TEST (DownloaderTemporaryDirectory, IsTheProductFolderInsideTheSystemTemporaryFolderAndIsCreated)
{
    test::TempHome home;
    const auto named = home.folder().getChildFile ("OSTREVALDA Trovik");

    for (const auto& [tmp, expected] : { std::pair { home.folder(), named }, std::pair { named, named } })
    {
        named.deleteRecursively();
        ScopedTmpDir scoped (tmp);
        EXPECT_EQ (Downloader::temporaryDirectory(), expected);
        EXPECT_TRUE (expected.isDirectory());
    }
}

} // namespace
} // namespace trovik
