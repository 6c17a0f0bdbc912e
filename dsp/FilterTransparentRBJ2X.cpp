/*
 * Forwards the cutoff and rate to an inner single-section all-pass, which starts at the same
 * values, and keeps its own copies of both.
 */
#include "FilterTransparentRBJ2X.h"

FilterTransparentRBJ2X::FilterTransparentRBJ2X(float sampleRate_, float cutoffFreq_)
    : sampleRate(sampleRate_), cutoffFreq(cutoffFreq_),
      filter(std::make_unique<FilterRBJ1X>(FilterRBJ::ALL_PASS, sampleRate_, cutoffFreq_))
{
}

void FilterTransparentRBJ2X::setCutoffFreq(float freq)
{
    cutoffFreq = freq;
    filter->setCutoffFreq(freq);
}

void FilterTransparentRBJ2X::setSampleRate(float sr)
{
    sampleRate = sr;
    filter->setSampleRate(sr);
}
