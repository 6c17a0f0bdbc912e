#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A stereo mixture of about 10 s that shows what the separation does: steady tones, drum-like
    hits and a noise bed, generated with a fixed seed. */
juce::AudioBuffer<float> makeDemoSignal(double sampleRate);
