#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// As in the tests, the main thread becomes the message thread, so a benchmark may use any part of JUCE.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
