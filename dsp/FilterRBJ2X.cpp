/*
 * Runs two RBJ sections with identical coefficients in cascade. Every setter recomputes both so
 * that they stay equal, and the vector path keeps double precision between the sections, rounding
 * to float only once.
 */
#include "FilterRBJ2X.h"

FilterRBJ2X::FilterRBJ2X(int type_, float sampleRate_, float cutoffFreq_)
    : type(type_), sampleRate(sampleRate_), cutoffFreq(cutoffFreq_)
{
    calcFilterCoeffs();
}

void FilterRBJ2X::calcFilterCoeffs()
{
    first.setCoeffs(type, sampleRate, cutoffFreq, qFactor);
    second.setCoeffs(type, sampleRate, cutoffFreq, qFactor);
}

void FilterRBJ2X::setCutoffFreq(float freq)
{
    cutoffFreq = freq;
    calcFilterCoeffs();
}

void FilterRBJ2X::setQFactor(float q)
{
    qFactor = q;
    calcFilterCoeffs();
}

void FilterRBJ2X::setSampleRate(float sr)
{
    sampleRate = sr;
    calcFilterCoeffs();
}

void FilterRBJ2X::process(std::vector<float>* samples)
{
    for (auto& s : *samples)
        s = (float)second.processDouble(first.processDouble(s));
}
