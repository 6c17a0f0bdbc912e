#pragma once

#include "BiquadSection.h"

/** Fourth-order Linkwitz-Riley low-pass or high-pass: two identical Butterworth sections in
    cascade, such that a low-pass and a high-pass at the same frequency sum to an all-pass
    with a flat magnitude. The memories persist from call to call and across changes of the
    cutoff or rate. */
class LinkwitzRileyFilter
{
public:
    using Type = BiquadSection::Type;

    LinkwitzRileyFilter(Type type, float sampleRate, float cutoffFreq);

    float getCutoffFreq() const { return cutoffFreq; }
    /** In Hz; applied at most at 0.49 times the sample rate. */
    void setCutoffFreq(float freq);
    void setSampleRate(float sampleRate);

    float process(float sample) { return (float)second.process(first.process(sample)); }
    /** In place, sample by sample in index order. */
    void process(float* samples, int numSamples);

private:
    void updateCoeffs();

    static constexpr float kButterworthQ = 0.707f;

    Type type;
    float sampleRate;
    float cutoffFreq;
    BiquadSection first;
    BiquadSection second;
};
