#include "support/InChild.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The main thread becomes the message thread, so tests can pump the message loop and post to it.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    trovik::test::prepareInChild (argc, argv);
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
