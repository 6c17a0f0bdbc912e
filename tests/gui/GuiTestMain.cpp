#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Components, timers and the parameter state need a message manager: this thread is the
// message thread for every test.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
