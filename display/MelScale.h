#pragma once

#include <vector>

/** Hertz–mel conversions (2595 · log10(1 + f / 700)) and mel resampling of linear spectra. */
class MelScale
{
public:
    MelScale() = default;
    virtual ~MelScale() = default;

    static float hzToMel(float hz);
    static float melToHz(float mel);

    /** Resamples n linear bins (0 Hz … sampleRate / 2) onto n mel-spaced points, interpolating
        linearly. result is resized to n. */
    static void hzToMel(std::vector<float>* result, const std::vector<float>& magns,
                        float sampleRate);
    /** The reverse resampling: n mel-spaced values onto n linearly spaced bins. */
    static void melToHz(std::vector<float>* result, const std::vector<float>& magns,
                        float sampleRate);
};
