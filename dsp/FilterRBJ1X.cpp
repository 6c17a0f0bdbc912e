/*
 * Wraps one RBJSection. Each setter stores its parameter and recomputes the coefficients at once,
 * keeping the section's history, so filtering continues without a reset.
 */
#include "FilterRBJ1X.h"

FilterRBJ1X::FilterRBJ1X(int type_, float sampleRate_, float cutoffFreq_)
    : type(type_), sampleRate(sampleRate_), cutoffFreq(cutoffFreq_)
{
    calcFilterCoeffs();
}

void FilterRBJ1X::setCutoffFreq(float freq)
{
    cutoffFreq = freq;
    calcFilterCoeffs();
}

void FilterRBJ1X::setQFactor(float q)
{
    qFactor = q;
    calcFilterCoeffs();
}

void FilterRBJ1X::setSampleRate(float sr)
{
    sampleRate = sr;
    calcFilterCoeffs();
}

void FilterRBJ1X::process(std::vector<float>* samples)
{
    for (auto& s : *samples)
        s = section.process(s);
}
