#include <benchmark/benchmark.h>

#include "services/Downloader.h"
#include "support/TestPortal.h"

// A 256 MiB installer served from 127.0.0.1: the downloader (stream, part file, size check, digest read back) beside
// curl followed by sha256sum, and the digest alone beside sha256sum.
namespace trovik
{
namespace
{
constexpr juce::int64 installerSize = juce::int64 (256) << 20;

/** Runs a tool to its end; its standard output, or an empty text when it fails. */
juce::String runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    return process.getExitCode() == 0 ? output : juce::String();
}

juce::String sha256sumOf (const juce::File& file)
{
    return runTool ({ "sha256sum", file.getFullPathName() }).upToFirstOccurrenceOf (" ", false, false);
}

/** The installer on disk, served by a portal, with its digest; built once and removed when the program ends. */
struct Installer
{
    Installer()
    {
        folder.createDirectory();

        juce::FileOutputStream out (source, 1 << 20);
        juce::HeapBlock<char> piece (1 << 20);
        for (juce::int64 offset = 0; offset < installerSize; offset += 1 << 20)
        {
            test::Reply::fillPattern ((std::uint64_t) offset, piece.get(), 1 << 20);
            out.write (piece.get(), 1 << 20);
        }
        out.flush();

        digest = sha256sumOf (source);
        portal.on ("GET", "/instalador.pkg", test::Reply::file (source));
    }

    ~Installer() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("trovik-benchmark");
    juce::File source = folder.getChildFile ("origem.pkg");
    juce::File destination = folder.getChildFile ("Produto 1.0.0.pkg");
    juce::String digest;
    test::TestPortal portal;
};

Installer& installer()
{
    static Installer shared;
    return shared;
}

void finishIteration (benchmark::State& state, bool ok, const char* failure)
{
    state.PauseTiming();
    installer().destination.deleteFile();
    state.ResumeTiming();

    if (! ok)
        state.SkipWithError (failure);
}

void downloadAndVerify (benchmark::State& state)
{
    auto& in = installer();
    const CancelSwitch cancel;

    for (auto _ : state)
    {
        const auto result = Downloader::download (in.portal.url ("/instalador.pkg"), in.destination, in.digest,
                                                  installerSize, {}, cancel, {});
        finishIteration (state, result.ok, result.error.toRawUTF8());
    }
    state.SetBytesProcessed (state.iterations() * installerSize);
}

void curlThenSha256sum (benchmark::State& state)
{
    auto& in = installer();

    for (auto _ : state)
    {
        runTool ({ "curl", "--silent", "--fail", "-o", in.destination.getFullPathName(),
                   in.portal.url ("/instalador.pkg") });
        finishIteration (state, sha256sumOf (in.destination) == in.digest, "curl or sha256sum failed");
    }
    state.SetBytesProcessed (state.iterations() * installerSize);
}

void verifySha256Hex (benchmark::State& state)
{
    auto& in = installer();

    for (auto _ : state)
        if (Downloader::sha256Hex (in.source) != in.digest)
            state.SkipWithError ("wrong digest");

    state.SetBytesProcessed (state.iterations() * installerSize);
}

void verifySha256sum (benchmark::State& state)
{
    auto& in = installer();

    for (auto _ : state)
        if (sha256sumOf (in.source) != in.digest)
            state.SkipWithError ("sha256sum failed");

    state.SetBytesProcessed (state.iterations() * installerSize);
}

// Real time: the tools' work happens in child processes, outside this process's CPU time.
BENCHMARK (downloadAndVerify)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (curlThenSha256sum)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (verifySha256Hex)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (verifySha256sum)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

} // namespace
} // namespace trovik
