/*
 * Derives the one-pole coefficients from a smoothing time in milliseconds and a sample rate.
 */
#include "ParamSmoother.h"

#include <cmath>

ParamSmoother::ParamSmoother(float value, float smoothingTimeMs, float sampleRate)
    : smoothingTimeMs(smoothingTimeMs), sampleRate(sampleRate), value(value), target(value)
{
    computeCoeffs();
}

void ParamSmoother::reset(float newValue, float newSampleRate)
{
    sampleRate = newSampleRate;
    computeCoeffs();
    value = newValue;
    target = newValue;
}

void ParamSmoother::computeCoeffs()
{
    const float samples = 0.001f * smoothingTimeMs * sampleRate;
    // For 140 ms at 44100 Hz, samples is 6174, so a is about 0.99898 and each step closes about
    // 0.1% of the gap.
    a = (float)std::exp(-2.0 * M_PI / (double)samples);
    b = 1.0f - a;
}
