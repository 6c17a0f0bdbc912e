/*
 * Keeps two sections with the same type, rate, cutoff and Butterworth Q, recomputing both on every
 * change. The block path runs the single-sample cascade in index order.
 */
#include "LinkwitzRileyFilter.h"

LinkwitzRileyFilter::LinkwitzRileyFilter(Type type_, float sampleRate_, float cutoffFreq_)
    : type(type_), sampleRate(sampleRate_), cutoffFreq(cutoffFreq_)
{
    updateCoeffs();
}

void LinkwitzRileyFilter::updateCoeffs()
{
    // The cascade of two identical Butterworth sections is what gives the fourth-order response.
    first.setCoeffs(type, sampleRate, cutoffFreq, kButterworthQ);
    second.setCoeffs(type, sampleRate, cutoffFreq, kButterworthQ);
}

void LinkwitzRileyFilter::setCutoffFreq(float freq)
{
    cutoffFreq = freq;
    updateCoeffs();
}

void LinkwitzRileyFilter::setSampleRate(float sr)
{
    sampleRate = sr;
    updateCoeffs();
}

void LinkwitzRileyFilter::process(float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = process(samples[i]);
}
