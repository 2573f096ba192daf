#include <benchmark/benchmark.h>

#include "services/DocumentGuard.h"
#include "services/SignedManifest.h"
#include "support/ManifestSigner.h"

namespace trovik
{
namespace
{
/** A signed manifest of exactly the largest size the verifier reads (512 KiB): an envelope around a payload of
    products with long release notes, the shape the portal sends. The payload is also kept, as the verifier decodes it.
*/
struct LargestManifest
{
    juce::String payload;
    juce::String envelope;

    LargestManifest()
    {
        const auto key = test::SigningKey::generate ("ostrevalda-production-2026");
        juce::String products;

        for (int i = 0; products.getNumBytesAsUTF8() < 380 * 1024; ++i)
            products << (i > 0 ? "," : "") << "{\"id\": \"com.ostrevalda.p" << i << "\", \"version\": \"1." << i
                     << ".0\", \"notes\": \"" << juce::String::repeatedString ("Melhorias e correções. ", 40)
                     << "\", \"installers\": {\"mac\": {\"url\": \"https://portal.example.com/p" << i
                     << ".pkg\", \"sha256\": \"" << juce::String::repeatedString ("ab", 32)
                     << "\", \"size\": 123456789}}}";

        payload = "{\"schema\": 1, \"products\": [" + products + "]}";
        envelope = test::makeEnvelope (payload, key);
        // Padded with white space to the limit exactly.
        envelope +=
            juce::String::repeatedString (" ", ManifestVerifier::maxManifestBytes - (int) envelope.getNumBytesAsUTF8());
    }
};

const LargestManifest& manifest()
{
    static const LargestManifest largest;
    return largest;
}

void guardEnvelope (benchmark::State& state)
{
    const auto& text = manifest().envelope;

    for (auto _ : state)
        benchmark::DoNotOptimize (DocumentGuard::jsonPasses (text));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}

void guardPayload (benchmark::State& state)
{
    const auto& text = manifest().payload;

    for (auto _ : state)
        benchmark::DoNotOptimize (DocumentGuard::jsonPasses (text));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}

// For scale: what JUCE's own reader takes for the same payload.
void juceParsePayload (benchmark::State& state)
{
    const auto& text = manifest().payload;

    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::parse (text));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}
} // namespace

BENCHMARK (guardEnvelope)->Unit (benchmark::kMicrosecond);
BENCHMARK (guardPayload)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceParsePayload)->Unit (benchmark::kMicrosecond);

} // namespace trovik
