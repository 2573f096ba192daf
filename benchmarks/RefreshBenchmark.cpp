#include <benchmark/benchmark.h>

#include "support/ControllerHarness.h"
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// A full refresh against the local test portal: the four built-in lines, each with a signed manifest of all its
// products, one installed bundle per line, and ten saved orders, each known to the portal. Besides the wall time it
// reports the requests made and the longest stretch the message thread was busy at once.
namespace trovik
{
namespace
{
constexpr int savedOrderCount = 10;

/** Records the longest time the message thread took to deliver a message: a thread of its own posts a stamped
    message every millisecond, and each delivery notes how long it waited. The longest wait is the longest stretch the
    message thread was busy at once (the scheduler's own pauses included, so an upper bound).

    Two easier probes fail here. A 1 ms juce::Timer: JUCE's timer thread itself wakes up tens of milliseconds late on
    a loaded machine. A message that re-posts itself: on Linux one dispatch pass drains the whole queue, messages
    posted during the pass included, so it never returns to the loop.
*/
class BusyStretch
{
public:
    BusyStretch()
        : poster (
            [s = state]
            {
                while (s->running)
                {
                    const auto posted = juce::Time::getMillisecondCounterHiRes();
                    juce::MessageManager::callAsync (
                        [s, posted]
                        {
                            const auto waited = juce::Time::getMillisecondCounterHiRes() - posted;
                            s->longest = juce::jmax (s->longest.load(), waited);
                        });
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            })
    {
    }

    ~BusyStretch()
    {
        state->running = false;
        poster.join();
    }

    double longestMs() const { return state->longest; }

private:
    struct State
    {
        std::atomic<bool> running { true };
        std::atomic<double> longest { 0 }; // written on the message thread only
    };

    std::shared_ptr<State> state = std::make_shared<State>();
    std::thread poster;
};

void prepare (test::ControllerHarness& h)
{
    for (const auto& line : h.catalog.lines)
    {
        std::vector<test::ManifestEntry> entries;
        for (const auto& product : line.products)
            entries.push_back ({ product.id, "2.0.0", h.portal.url ("/instaladores/" + product.id + ".pkg"),
                                 test::fakeSha256(), 1 << 20, "Correções." });

        h.serveManifest (line.key, entries);
        h.installBundle (line.products.front().name + ".vst3", line.products.front().id, "1.0.0");
    }

    for (int i = 0; i < savedOrderCount; ++i)
    {
        const auto number = juce::String (1001 + i);
        const auto email = "cliente" + juce::String (i) + "@example.com";
        const auto& line = h.catalog.lines[(size_t) i % h.catalog.lines.size()];
        h.addPortalOrder (number, email, "Cliente " + juce::String (i),
                          R"([ { "id": 1, "scopeType": "line", "scopeId": ")" + line.line.id + R"(" } ])");
        h.settings.addOrUpdateOrder ({ number, email, {} });
    }
}

void refreshAll (benchmark::State& state)
{
    test::ControllerHarness h;
    prepare (h);
    h.controller();

    double longestBusy = 0;
    size_t requests = 0;

    for (auto _ : state)
    {
        const auto before = h.portal.requests().size();
        BusyStretch busy;
        h.refreshAndWait();
        longestBusy = juce::jmax (longestBusy, busy.longestMs());
        requests = h.portal.requests().size() - before;
    }

    if (h.controller().orders.size() != savedOrderCount || h.controller().rows.empty())
        state.SkipWithError ("the refresh did not gather what was served");

    state.counters["requests"] = (double) requests;
    state.counters["rows"] = (double) h.controller().rows.size();
    state.counters["longest_busy_ms"] = longestBusy;
}

/** The same measure on an idle message loop: the noise of this machine. */
void idleMessageLoop (benchmark::State& state)
{
    double longestBusy = 0;

    for (auto _ : state)
    {
        BusyStretch busy;
        const auto end = juce::Time::getMillisecondCounterHiRes() + 1000;
        test::pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() >= end; });
        longestBusy = juce::jmax (longestBusy, busy.longestMs());
    }

    state.counters["longest_busy_ms"] = longestBusy;
}

BENCHMARK (refreshAll)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (idleMessageLoop)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

} // namespace
} // namespace trovik
