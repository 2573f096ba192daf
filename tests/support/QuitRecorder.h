#pragma once

#include <juce_events/juce_events.h>

namespace trovik::test
{

/** Stands in for the application object while it exists, so that a quit request has someone to reach; records when
    the request came.
*/
class QuitRecorder : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "Trovik (teste)"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { requestedAtMs = juce::Time::currentTimeMillis(); }
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    juce::int64 requestedAtMs = 0;
};

} // namespace trovik::test
