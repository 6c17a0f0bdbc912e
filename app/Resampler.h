#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Converts whole signals between sample rates with SoX's resampler at its very-high quality. */
class Resampler
{
public:
    /** The signal at toRate, as long as the input lasts (rounded to the nearest sample). The
        same buffer, copied, when the rates are equal. Throws std::runtime_error. */
    static juce::AudioBuffer<float> resample(const juce::AudioBuffer<float>& input, double fromRate,
                                             double toRate);
};
