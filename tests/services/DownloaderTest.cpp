/*
 * Tests Downloader::download end to end against a local test portal: the address check, connection
 * and HTTP failures, redirects, progress reports, cancellation, size and digest checks, and failed
 * writes. It also tests sha256Hex and temporaryDirectory. Each DownloaderTest gets its own
 * temporary home, portal, cancel switch and destination, and run() passes them to download. The
 * rule checked most often is that a failure leaves no ".parte" sibling and leaves the earlier
 * installer as it was. A success replaces the destination with the verified bytes and removes the
 * part file.
 */
#include <gtest/gtest.h>

#include "services/Downloader.h"
#include "support/InChild.h"
#include "support/TempHome.h"
#include "support/TestPortal.h"
#include "support/Text.h"

#include <juce_cryptography/juce_cryptography.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace trovik
{
namespace
{
using test::utf8;

// The download writes into a sibling named after the destination plus ".parte", for example
// "Produto 1.2.3.pkg" becomes "Produto 1.2.3.pkg.parte". The tests rebuild that name to check that
// it is gone afterwards.
juce::File partFileOf (const juce::File& destination)
{
    return destination.getSiblingFile (destination.getFileName() + ".parte");
}

// With the 64 KB block that later tests assume, 300000 bytes make four full blocks (262144 bytes)
// and a last block of 37856.
constexpr juce::int64 fileSize = 300000; // several read blocks and a partial last one

// Builds the whole expected message so that tests compare full strings. The received count comes
// first and the announced size second, e.g. sizeMismatch (300000, 300001).
juce::String sizeMismatch (juce::int64 received, juce::int64 announced)
{
    return "O instalador baixado tem " + juce::String (received) + " bytes; o manifesto anuncia "
        + juce::String (announced) + ".";
}

// The one message expected for every digest failure, including an empty announced digest.
const juce::String digestMismatch =
    utf8 ("O SHA-256 do instalador baixado não confere com o anunciado no manifesto. O arquivo foi descartado.");

/** The SHA-256 of the first `size` bytes that the portal generates, through an independent implementation. */
juce::String patternSha256 (juce::int64 size)
{
    // The size must fit in size_t. The pattern is written from offset 0, which is where the
    // portal's generated body starts.
    juce::MemoryBlock data ((size_t) size);
    test::Reply::fillPattern (0, static_cast<char*> (data.getData()), data.getSize());
    return juce::SHA256 (data).toHexString();
}

// Fixture whose members are rebuilt for each test, so the portal's routes, requests and files
// never carry over between tests.
class DownloaderTest : public ::testing::Test
{
protected:
    // The defaults mean no digest, no announced size (0, which skips the size check), no progress
    // callback and no extra headers. The fixture's cancel switch is always passed, so callbacks
    // and other threads can raise it.
    Downloader::Result run (const juce::String& url, const juce::String& sha256 = {}, juce::int64 size = 0,
                            const Downloader::ProgressCallback& progress = {}, const juce::String& headers = {})
    {
        return Downloader::download (url, destination, sha256, size, progress, cancel, headers);
    }

    /** An installer from an earlier run, which only a verified download may replace. */
    void placeEarlierInstaller()
    {
        // A fresh home has no downloads folder (the first test relies on this), so the folder is
        // created before the text is written.
        destination.getParentDirectory().createDirectory();
        ASSERT_TRUE (destination.replaceWithText (earlierInstaller));
    }

    // The rule after any failure: no part file is left, and the destination still holds exactly
    // earlierInstaller. The test must have called placeEarlierInstaller first.
    void expectNothingNewOnDisk()
    {
        EXPECT_FALSE (partFileOf (destination).exists());
        EXPECT_EQ (destination.loadFileAsString(), earlierInstaller);
    }

    test::TempHome home;
    test::TestPortal portal;
    // The name contains a space and dots, and its parent folder does not exist until something
    // creates it.
    juce::File destination = home.folder().getChildFile ("downloads/Produto 1.2.3.pkg");
    // Once raised, the switch stays raised. A later run then ends before making any request.
    CancelSwitch cancel;
    const juce::String earlierInstaller = "instalador anterior";
    // Computed once per fixture, for the fileSize bytes that Reply::generated serves.
    const juce::String digest = patternSha256 (fileSize);
};

TEST_F (DownloaderTest, RejectsMissingOrNonHttpAddressesBeforeTouchingTheDisk)
{
    struct Case
    {
        const char* url;
        juce::String error;
    };
    // An empty address has its own message. Every other address is echoed exactly, so the leading
    // space shows up as two spaces after the colon. result.file is the destination even when the
    // download fails.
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
        // The address is rejected before the destination's folder is created.
        EXPECT_FALSE (destination.getParentDirectory().exists());
    }
}

TEST_F (DownloaderTest, NothingListeningFailsToConnectWhateverTheSchemeCase)
{
    // An address on a port where nothing listens, so every case below fails at the connection
    // stage.
    const auto closed = test::TestPortal::closedPortUrl ("/x.pkg");
    // The stale part file must be gone even though the connection never opened.
    partFileOf (destination).create(); // left over from an earlier run

    // The scheme check ignores letter case: every variant passes it and reaches the connection.
    for (const auto* scheme : { "http", "HTTP", "HttPs" })
    {
        SCOPED_TRACE (scheme);
        const auto result = run (juce::String (scheme) + closed.fromFirstOccurrenceOf (":", true, false), digest);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, utf8 ("Não foi possível conectar para baixar o instalador."));
        EXPECT_EQ (result.file, destination);
        EXPECT_FALSE (partFileOf (destination).exists());
        EXPECT_FALSE (destination.exists());
    }

    // curl refuses an address this long before connecting, and JUCE then leaves the status at -1: no answer either.
    const auto result = run (closed + "?" + juce::String::repeatedString ("a", 9'000'000), digest);
    // The refused long address ends with the same message as the closed port.
    EXPECT_EQ (result.error, utf8 ("Não foi possível conectar para baixar o instalador."));
}

TEST_F (DownloaderTest, AVerifiedFileReplacesTheDestination)
{
    portal.on ("GET", "/x.pkg", test::Reply::generated (fileSize));

    struct Case
    {
        juce::String sha256;
        juce::int64 announced;
    };
    // The digest comparison ignores case and surrounding white space. An announced size of 0
    // leaves only the digest to check.
    const Case cases[] = {
        { digest, fileSize },
        { digest.toUpperCase(), fileSize },
        { "  " + digest.toUpperCase() + "\n\t", fileSize },
        { digest, 0 }, // no announced size: only the digest is checked
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sha256 + " " + juce::String (c.announced));
        placeEarlierInstaller();
        // A leftover that was appended to instead of removed would spoil the digest.
        ASSERT_TRUE (partFileOf (destination).replaceWithText ("resto de uma tentativa anterior"));

        // The extra header line goes with the request; the last assertion reads it back from the
        // portal's log.
        const auto result = run (portal.url ("/x.pkg"), c.sha256, c.announced, {}, "X-Trovik-Teste: sim");
        EXPECT_TRUE (result.ok) << result.error;
        EXPECT_EQ (result.error, "");
        EXPECT_EQ (result.file, destination);
        EXPECT_EQ (result.bytes, fileSize);
        EXPECT_EQ (destination.getSize(), fileSize);
        // Checks the file on disk, not only the reported byte count.
        EXPECT_EQ (Downloader::sha256Hex (destination), digest);
        EXPECT_FALSE (partFileOf (destination).exists());
        EXPECT_EQ (portal.requests().back().header ("X-Trovik-Teste"), "sim");
    }
}

TEST_F (DownloaderTest, ProgressTotalIsTheStreamLengthOrElseTheAnnouncedSize)
{
    using Framing = test::Reply::Framing;
    struct Case
    {
        Framing framing;
        juce::int64 announced, expectedTotal;
    };
    // A stream that gives its length sets the total even when nothing was announced.
    // Close-delimited and chunked replies fall back to the announced size, and with neither the
    // total is 0.
    const Case cases[] = {
        { Framing::contentLength, 0, fileSize },
        { Framing::contentLength, fileSize, fileSize },
        { Framing::closeDelimited, fileSize, fileSize },
        { Framing::chunked, fileSize, fileSize },
        { Framing::closeDelimited, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // Packs the case into one number, e.g. a framing whose value is 1 with 300000 announced
        // traces as 301000.
        SCOPED_TRACE ((int) c.framing * 1000 + c.announced);
        portal.on ("GET", "/x.pkg", test::Reply::generated (fileSize).withFraming (c.framing));

        std::vector<std::pair<juce::int64, juce::int64>> calls;
        const auto result = run (portal.url ("/x.pkg"), digest, c.announced,
                                 [&] (juce::int64 done, juce::int64 total) { calls.emplace_back (done, total); });
        ASSERT_TRUE (result.ok) << result.error;

        // At least one report must arrive, and the last one covers the whole file.
        ASSERT_FALSE (calls.empty());
        EXPECT_EQ (calls.back().first, fileSize);
        for (size_t i = 0; i < calls.size(); ++i)
        {
            // Every report carries the same total, and the done count strictly grows, so no count
            // is reported twice.
            EXPECT_EQ (calls[i].second, c.expectedTotal);
            if (i > 0)
            {
                EXPECT_GT (calls[i].first, calls[i - 1].first);
            }
        }
    }
}

TEST_F (DownloaderTest, FollowsUpToFiveRedirects)
{
    // Five hops use all five redirect codes and mix relative and absolute targets.
    portal.on ("GET", "/1", test::Reply::redirect ("/2", 301));
    portal.on ("GET", "/2", test::Reply::redirect (portal.url ("/3").toStdString(), 302));
    portal.on ("GET", "/3", test::Reply::redirect ("/4", 303));
    portal.on ("GET", "/4", test::Reply::redirect ("/5", 307));
    portal.on ("GET", "/5", test::Reply::redirect ("/x.pkg", 308));
    portal.on ("GET", "/x.pkg", test::Reply::generated (fileSize));

    const auto result = run (portal.url ("/1"), digest, fileSize);
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (Downloader::sha256Hex (destination), digest);
    // The last request was for the file itself, so every hop was followed.
    EXPECT_EQ (portal.requests().back().path, "/x.pkg");
}

TEST_F (DownloaderTest, HttpFailuresLeaveNoPartFileAndTheDestinationUntouched)
{
    // Six redirects, /loop0 to /loop6, are one more than the limit. After five hops the 302 from
    // /loop5 is reported as an HTTP failure.
    for (int i = 0; i < 6; ++i)
        portal.on ("GET", "/loop" + std::to_string (i), test::Reply::redirect ("/loop" + std::to_string (i + 1)));
    portal.on ("GET", "/loop6", test::Reply::generated (fileSize));
    portal.on ("GET", "/erro", test::Reply::text (500, "falhou", "text/plain"));

    struct Case
    {
        const char* path;
        int status;
    };
    // The 404 comes from a path that has no route on the portal.
    const Case cases[] = { { "/nada.pkg", 404 }, { "/erro", 500 }, { "/loop0", 302 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        placeEarlierInstaller();
        // A stale part file must also be removed when the reply is an error.
        partFileOf (destination).create();

        const auto result = run (portal.url (c.path), digest, fileSize);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "O servidor respondeu HTTP " + juce::String (c.status) + " ao baixar o instalador.");
        EXPECT_EQ (result.bytes, 0);
        expectNothingNewOnDisk();
    }
}

TEST_F (DownloaderTest, CancelStopsBeforeTheNextBlockAndDiscardsThePartFile)
{
    // A 4 MiB body is many blocks, so stopping after the first block is visible in the count.
    portal.on ("GET", "/x.pkg", test::Reply::generated (4 * 1024 * 1024));
    placeEarlierInstaller();

    int calls = 0;
    const auto result = run (portal.url ("/x.pkg"), digest, 4 * 1024 * 1024,
                             [&] (juce::int64, juce::int64)
                             {
                                 ++calls;
                                 // Raising the switch from the first progress report must stop the
                                 // download before another block is read, so exactly one report is
                                 // made.
                                 cancel.raise();
                             });
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Download cancelado.");
    EXPECT_EQ (result.bytes, 0);
    EXPECT_EQ (calls, 1);
    expectNothingNewOnDisk();
}

// A read returns only once its whole block has arrived, so a flag read between blocks would leave a slow transfer
// running for as long as a block takes; the switch cancels the read itself.
TEST_F (DownloaderTest, RaisingTheSwitchEndsASlowTransferInTheMiddleOfABlock)
{
    // About 2 KB a second: a single 64 KB block would take half a minute.
    portal.on ("GET", "/x.pkg",
               test::Reply::generated (fileSize).arrivingSlowly (200, std::chrono::milliseconds (100)));
    // Blocks per run: on cancel, the earlier installer must survive.
    placeEarlierInstaller();

    // From another thread, once the transfer is under way: the part file exists from the answer's first byte.
    auto raised =
        std::async (std::launch::async,
                    [this]
                    {
                        // Waits at most 60 s for the part file, then raises the switch. The time
                        // it returns lets the main thread measure how quickly the download ended.
                        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;

                        while (! partFileOf (destination).exists() && juce::Time::getMillisecondCounter() < giveUp)
                            std::this_thread::sleep_for (std::chrono::milliseconds (10));

                        cancel.raise();
                        return juce::Time::getMillisecondCounter();
                    });

    int calls = 0;
    const auto result = run (portal.url ("/x.pkg"), digest, fileSize, [&] (juce::int64, juce::int64) { ++calls; });
    const auto ended = juce::Time::getMillisecondCounter();

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Download cancelado.");
    EXPECT_EQ (result.bytes, 0);
    // The switch went up before any block was complete, so progress was never reported.
    EXPECT_EQ (calls, 0) << "not even the first block had arrived";
    // Under 5 s, while a single block would need about 30 s at this rate. The literal is unsigned
    // because the millisecond counter is.
    EXPECT_LT (ended - raised.get(), 5000u);
    expectNothingNewOnDisk();

    // While the switch stays raised, a transfer ends before it asks the server for anything.
    EXPECT_EQ (run (portal.url ("/x.pkg"), digest, fileSize).error, "Download cancelado.");
    // The second run never reached the portal: its only request is the first run's.
    EXPECT_EQ (portal.requests().size(), 1u);
    expectNothingNewOnDisk();
}

TEST_F (DownloaderTest, FilesFailingTheSizeOrDigestCheckAreDiscarded)
{
    portal.on ("GET", "/x.pkg", test::Reply::generated (fileSize));
    portal.on ("GET", "/outro.pkg", test::Reply::generated (fileSize + 1));

    struct Case
    {
        const char* path;
        juce::String sha256;
        juce::int64 announced;
        juce::String error;
    };
    // Too large and too small both give the size message. The body one byte longer, with no
    // announced size, passes the size check but fails the digest. The rotated digest keeps 64
    // characters but differs. An empty digest fails rather than being skipped, unlike a size of 0.
    const Case cases[] = {
        { "/x.pkg", digest, fileSize + 1, sizeMismatch (fileSize, fileSize + 1) },
        { "/x.pkg", digest, fileSize - 1, sizeMismatch (fileSize, fileSize - 1) },
        { "/outro.pkg", digest, 0, digestMismatch },
        { "/x.pkg", digest.substring (1) + "0", fileSize, digestMismatch },
        { "/x.pkg", "", fileSize, digestMismatch },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path + (" " + c.sha256) + " " + juce::String (c.announced));
        placeEarlierInstaller();
        const auto result = run (portal.url (c.path), c.sha256, c.announced);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, c.error);
        expectNothingNewOnDisk();
    }
}

TEST_F (DownloaderTest, AServerSendingMoreThanAnnouncedIsStoppedAtOnce)
{
    using Framing = test::Reply::Framing;
    // The announced size is far below the stream's own length, whatever the framing.
    constexpr juce::int64 announced = 100000;
    // 2^40 bytes, so the server would never finish on its own.
    constexpr juce::int64 endless = juce::int64 (1) << 40;

    // Even when the Content-Length header promises the whole 2^40 bytes, the announced 100000 is
    // what bounds the transfer.
    for (const auto framing : { Framing::closeDelimited, Framing::contentLength })
    {
        SCOPED_TRACE ((int) framing);
        portal.on ("GET", "/x.pkg", test::Reply::generated (endless).withFraming (framing));
        placeEarlierInstaller();

        juce::int64 lastReported = 0;
        const auto result = run (portal.url ("/x.pkg"), digest, announced,
                                 [&] (juce::int64 done, juce::int64) { lastReported = done; });
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.bytes, 0);
        // Progress never reports more than the announced size.
        EXPECT_LE (lastReported, announced);

        // The count is what had arrived when the excess showed: at most one read block beyond the announced size.
        const auto received = result.error.fromFirstOccurrenceOf ("tem ", false, false).getLargeIntValue();
        EXPECT_GT (received, announced);
        EXPECT_LE (received, announced + 65536);
        EXPECT_EQ (result.error, sizeMismatch (received, announced));
        expectNothingNewOnDisk();
    }
}

// A drop that comes after the body has begun to arrive ends JUCE's stream early, as if the body were complete; the
// stream's error state is what tells them apart. (A close-delimited body cannot tell: a close is its normal end, and
// the size or digest check fails it.)
TEST_F (DownloaderTest, AConnectionDroppedMidBodyIsReportedAsSuch)
{
    using Framing = test::Reply::Framing;
    // The drop comes after 200000 of the 300000 bytes.
    constexpr juce::int64 sent = 200000;

    for (const auto framing : { Framing::contentLength, Framing::chunked })
    {
        // Slices of 50000 bytes every 20 ms, so the drop follows the fourth slice.
        portal.on ("GET", "/x.pkg",
                   test::Reply::generated (fileSize)
                       .withFraming (framing)
                       .arrivingSlowly (50000, std::chrono::milliseconds (20))
                       .droppingAfter (sent));

        // With the size announced and without it, the drop is reported as such, not as a size or
        // digest mismatch.
        for (const auto announced : { fileSize, juce::int64 (0) })
        {
            SCOPED_TRACE ("framing " + juce::String ((int) framing) + ", announced " + juce::String (announced));
            placeEarlierInstaller();
            juce::int64 lastReported = 0;

            const auto result = run (portal.url ("/x.pkg"), digest, announced,
                                     [&] (juce::int64 done, juce::int64) { lastReported = done; });

            EXPECT_FALSE (result.ok);
            EXPECT_EQ (result.error, utf8 ("A conexão caiu durante o download."));
            EXPECT_EQ (result.bytes, 0);
            // Every byte that arrived was reported before the failure, exactly up to the drop.
            EXPECT_EQ (lastReported, sent);
            expectNothingNewOnDisk();
        }
    }
}

// When the whole short body and the drop reach the client before it has handed over any byte, JUCE gives no stream
// at all, so the status line is all there is to report; when the stream was handed over just before, it is a drop.
TEST_F (DownloaderTest, AConnectionDroppedEarlyFails)
{
    constexpr juce::int64 sent = 1000;
    portal.on ("GET", "/x.pkg", test::Reply::generated (fileSize).droppingAfter (sent));
    placeEarlierInstaller();

    const auto result = run (portal.url ("/x.pkg"), digest, fileSize);
    EXPECT_FALSE (result.ok);
    // Either message passes, since timing decides which of the two paths described above is taken.
    EXPECT_TRUE (result.error == "O servidor respondeu HTTP 200 ao baixar o instalador."
                 || result.error == utf8 ("A conexão caiu durante o download."))
        << result.error;
    expectNothingNewOnDisk();
}

TEST_F (DownloaderTest, UnwritablePartFileOrDestinationFails)
{
    portal.on ("GET", "/x.pkg", test::Reply::generated (fileSize));

    // A folder that is not empty can be neither deleted nor replaced by a file.
    const auto blockWith = [] (const juce::File& path) { path.getChildFile ("ocupado").create(); };

    // A folder that is not empty sits where the part file goes, so creating the part file fails
    // before the transfer. The message names the full path.
    blockWith (partFileOf (destination));
    auto result = run (portal.url ("/x.pkg"), digest, fileSize);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, utf8 ("Não foi possível criar ") + partFileOf (destination).getFullPathName());
    EXPECT_FALSE (destination.exists());

    partFileOf (destination).deleteRecursively();
    // With the part file path clear, the transfer completes and only the final move fails. The
    // part file is still removed, and the blocking folder keeps its content.
    blockWith (destination);
    result = run (portal.url ("/x.pkg"), digest, fileSize);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, utf8 ("Não foi possível mover o instalador para ") + destination.getFullPathName());
    EXPECT_FALSE (partFileOf (destination).exists());
    EXPECT_TRUE (destination.getChildFile ("ocupado").exists());
}

// A limit on the size of the files the process writes makes writes past it fail as a full disk does, with no root and
// no file system of its own. It is set in a process of its own, for it binds every thread.
TEST_F (DownloaderTest, APartFileThatCannotBeWrittenEndsTheDownloadAndSaysSo)
{
    struct Case
    {
        const char* what;
        juce::int64 size;
        rlim_t writable;
    };
    // The first case caps writes at 1 MiB plus 1000 bytes while 8 MiB arrive. The second body is
    // 263144 bytes against a cap of 262644.
    const Case cases[] = {
        { "a write in the middle of the transfer", 8 * 1024 * 1024, 1024 * 1024 + 1000 },
        // The last bytes are buffered and written by the flush, which JUCE does not report; only part of them fits.
        { "the last write, by the flush", 4 * 65536 + 1000, 4 * 65536 + 500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        portal.on ("GET", "/x.pkg", test::Reply::generated ((std::uint64_t) c.size));
        placeEarlierInstaller();
        const auto sha256 = patternSha256 (c.size);
        const auto expected = utf8 ("Não foi possível gravar o instalador em ")
            + partFileOf (destination).getFullPathName() + utf8 (". Verifique o espaço livre em disco.");

        // The limit is set inside the child process, and the test expects the text "ok" as the
        // child's outcome.
        EXPECT_EQ (test::outcomeInChild (
                       [&]
                       {
                           // Reads the current limits first, so only the soft limit changes and
                           // the hard limit stays as it was.
                           rlimit limit {};
                           ::getrlimit (RLIMIT_FSIZE, &limit);
                           // With SIGXFSZ ignored, a write past the limit fails with an error
                           // instead of ending the process.
                           limit.rlim_cur = c.writable;
                           ::signal (SIGXFSZ, SIG_IGN);

                           // The case fails if the limit cannot be set, rather than passing
                           // without testing anything.
                           if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
                               return false;

                           juce::int64 lastReported = 0;
                           const auto result = run (portal.url ("/x.pkg"), sha256, c.size,
                                                    [&] (juce::int64 done, juce::int64) { lastReported = done; });
                           // Printed in the child so that a failing case shows the message and the
                           // count it ended with.
                           std::cout << result.error << " (" << lastReported << " bytes reported)" << std::endl;

                           // Progress may run at most one 64 KB block past the cap before the
                           // failed write ends the download.
                           return ! result.ok && result.error == expected && result.bytes == 0
                               && lastReported <= (juce::int64) c.writable + 65536
                               && ! partFileOf (destination).exists()
                               && destination.loadFileAsString() == earlierInstaller;
                       }),
                   "ok");
    }
}

TEST (DownloaderSha256, GivesLowerCaseHexOfTheWholeFile)
{
    test::TempHome home;
    const auto file = home.folder().getChildFile ("data.bin");

    // Sizes around the read block so that partial and exact final blocks are both covered.
    juce::Random random (42);
    // Sizes at 0, below, at and just above one block, and several blocks with a partial last one.
    for (const size_t size : { 0, 3, 65535, 65536, 65537, 300000 })
    {
        SCOPED_TRACE (size);
        juce::MemoryBlock data (size);
        for (size_t i = 0; i < size; ++i)
            data[i] = (char) random.nextInt (256);
        file.deleteFile(); // replaceWithData deletes the file instead of writing an empty one
        // A zero-length file is made with create, since replaceWithData would leave no file at
        // all.
        ASSERT_TRUE (size == 0 ? file.create().wasOk() : file.replaceWithData (data.getData(), data.getSize()));

        EXPECT_EQ (Downloader::sha256Hex (file), juce::SHA256 (data).toHexString());
    }

    file.replaceWithText ("abc");
    // A fixed expected value checks the lower-case hex form without relying on JUCE's SHA256.
    EXPECT_EQ (Downloader::sha256Hex (file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // A missing file and a folder both give an empty string.
    EXPECT_EQ (Downloader::sha256Hex (home.folder().getChildFile ("missing")), "");
    EXPECT_EQ (Downloader::sha256Hex (home.folder()), "");
}

/** Points $TMPDIR, which the system's temporary folder follows on Linux, at a folder for the object's lifetime. */
class ScopedTmpDir
{
public:
    explicit ScopedTmpDir (const juce::File& folder)
    {
        // Remembers TMPDIR only if it was set, so the destructor can tell "unset" apart from
        // "set".
        if (const char* current = std::getenv ("TMPDIR"))
            previous = current;
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    // Restores the earlier value, or removes the variable if there was none, so later tests see
    // the environment as it was.
    ~ScopedTmpDir()
    {
        if (previous.has_value())
            ::setenv ("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

private:
    // Left empty when TMPDIR was unset at construction.
    std::optional<std::string> previous;
};

TEST (DownloaderTemporaryDirectory, IsTheProductFolderInsideTheSystemTemporaryFolderAndIsCreated)
{
    test::TempHome home;
    const auto named = home.folder().getChildFile ("OSTREVALDA Trovik");

    // When TMPDIR is the home folder, the named child is created inside it. When TMPDIR is already
    // that named folder, the same folder is returned and no second level is added.
    for (const auto& [tmp, expected] : { std::pair { home.folder(), named }, std::pair { named, named } })
    {
        // Deleted before each case, so the call is also checked to create the folder.
        named.deleteRecursively();
        ScopedTmpDir scoped (tmp);
        EXPECT_EQ (Downloader::temporaryDirectory(), expected);
        EXPECT_TRUE (expected.isDirectory());
    }
}

#if JUCE_LINUX
TEST (DownloaderTemporaryDirectory, IsPrivateOnLinuxAndAFolderOthersCouldChangeGetsNothing)
{
    test::TempHome home;
    test::TestPortal portal;
    portal.on ("GET", "/x.pkg", test::Reply::generated (fileSize));
    ScopedTmpDir scoped (home.folder());
    const auto digest = patternSha256 (fileSize);
    const CancelSwitch cancel;

    // lstat reports a symbolic link's own mode, not its target's. The mask keeps the permission,
    // set-id and sticky bits, and a missing path gives 0.
    const auto modeOf = [] (const juce::File& file)
    {
        struct stat info
        {
        };
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0u;
    };

    const auto folder = Downloader::temporaryDirectory();
    // The folder is created readable, writable and searchable by its owner only.
    EXPECT_EQ (modeOf (folder), 0700u);

    const auto elsewhere = home.folder().getChildFile ("elsewhere");
    // Builds a spoiler that sets the given mode on the folder.
    const auto changeMode = [] (mode_t mode)
    { return [mode] (const juce::File& f) { ::chmod (f.getFullPathName().toRawUTF8(), mode); }; };

    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> spoil;
        bool refused;
        bool onlyRootCanSetUp = false;
    };
    // Owner-only and owner-writable modes are accepted. Group or world write access is refused,
    // even with the sticky bit, as is a link to a private folder or a folder owned by another
    // user.
    const Case cases[] = {
        { "created by us", [] (const juce::File&) {}, false },
        { "ours, readable by all (an earlier version made it so)", changeMode (0755), false },
        { "writable by everyone", changeMode (0777), true },
        { "writable by everyone, sticky like /tmp", changeMode (01777), true },
        { "writable by its group", changeMode (0770), true },
        { "a link to a private folder of ours",
          [&elsewhere] (const juce::File& f)
          {
              f.deleteRecursively();
              elsewhere.createDirectory();
              ::chmod (elsewhere.getFullPathName().toRawUTF8(), 0700);
              ::symlink (elsewhere.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8());
          },
          true },
        // Only root can give a folder away; other users skip this case.
        { "another user's",
          [] (const juce::File& f) { (void) ::chown (f.getFullPathName().toRawUTF8(), 65534, 65534); }, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Changing a folder's owner needs root, so the last case is skipped for other users.
        if (c.onlyRootCanSetUp && ::geteuid() != 0)
            continue;

        // Both calls run because the previous case may have left a folder or a symbolic link at
        // this path.
        folder.deleteRecursively();
        folder.deleteFile();
        elsewhere.deleteRecursively();
        // Each case starts from a freshly created folder, which the spoiler then changes.
        ASSERT_EQ (Downloader::temporaryDirectory(), folder);
        c.spoil (folder);

        const auto requestsBefore = portal.requests().size();
        // The destination lies inside the checked folder, which the download must refuse to use
        // when it is spoiled.
        const auto destination = folder.getChildFile ("Produto 1.2.3.pkg");
        const auto result = Downloader::download (portal.url ("/x.pkg"), destination, digest, fileSize, {}, cancel, {});

        EXPECT_EQ (result.ok, ! c.refused);

        if (c.refused)
        {
            EXPECT_EQ (result.error,
                       utf8 ("A pasta ") + folder.getFullPathName()
                           + utf8 (" pode ser alterada por outros usuários; por segurança, o instalador "
                                   "não foi baixado."));
            // A refusal happens before any request reaches the portal, and no file is created.
            EXPECT_EQ (portal.requests().size(), requestsBefore);
            EXPECT_FALSE (destination.exists());
            EXPECT_FALSE (partFileOf (destination).exists());
        }
    }
}
#endif

} // namespace
} // namespace trovik
