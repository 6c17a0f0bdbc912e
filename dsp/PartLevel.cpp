#include "PartLevel.h"

#include "SampleBuffers.h"

void PartLevel::process(float* samples, int numSamples)
{
    // A muted part does not step its smoother: the gain resumes where it stood.
    if (mute)
        SampleBuffers::multValue(samples, numSamples, 0.0f);
    else
        SampleBuffers::applyGain(samples, numSamples, smoother);
}
