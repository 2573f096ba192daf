#include <benchmark/benchmark.h>

#include "support/ControllerHarness.h"
#include "support/ControllerTestAccess.h"
#include "support/PluginBundles.h"

namespace trovik
{
namespace
{
using Access = TrovikControllerTestAccess;

/** Bundles of the built-in catalogs' products in the user's VST3 folder, every second one with a binary property
    list (read through the converter), at version 1.0.0. */
bool installBundles (test::ControllerHarness& h, int count)
{
    std::vector<juce::String> ids;
    for (const auto& line : h.catalog.lines)
        for (const auto& product : line.products)
            ids.push_back (product.id);

    if (ids.empty())
        return false;

    for (int i = 0; i < count; ++i)
    {
        const auto& id = ids[(size_t) i % ids.size()];
        const auto bundle = h.installBundle ("Bundle " + juce::String (i) + ".vst3", id, "1.0.0");
        const auto xml =
            test::propertyListXml ({ { "CFBundleIdentifier", id }, { "CFBundleShortVersionString", "1.0.0" } });

        if (i % 2 == 0 && ! test::writeBinaryPropertyList (xml, test::infoPlistOf (bundle)))
            return false;
    }

    return true;
}

/** One tick of the install watcher, which runs on the message thread: the time measured is the time the message
    thread is busy. `seen` chooses whether the awaited install is found (then the tick also restarts the Audio Unit
    registrar and reports) or still awaited (the scan alone).
*/
void watcherTick (benchmark::State& state)
{
    const auto bundleCount = (int) state.range (0);
    const bool seen = state.range (1) != 0;

    test::ControllerHarness h;

    if (! installBundles (h, bundleCount))
    {
        state.SkipWithError ("could not build the plug-in folders");
        return;
    }

    auto& c = h.controller();
    auto& pending = Access::pendingInstalls (c);
    const auto target = Version::parse (seen ? "1.0.0" : "9.0.0");
    int reports = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        pending.push_back ({ "com.ostrevalda.nubrellecathedra",
                             target,
                             juce::Time::currentTimeMillis(),
                             [&reports] (bool, juce::String) { ++reports; },
                             false,
                             {} });
        state.ResumeTiming();

        Access::watcherTick (c);

        state.PauseTiming();
        pending.clear();
        state.ResumeTiming();
    }

    if (seen && reports != (int) state.iterations())
        state.SkipWithError ("the install was not seen");
}

BENCHMARK (watcherTick)
    ->ArgNames ({ "bundles", "seen" })
    ->Args ({ 50, 0 })
    ->Args ({ 50, 1 })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace trovik
