#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// JUCE's parameter state and plug-in hosting post to a message manager: this thread is the
// message thread for every test.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
