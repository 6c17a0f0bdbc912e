#include "LinkwitzRileyFilter.h"

LinkwitzRileyFilter::LinkwitzRileyFilter(Type type_, float sampleRate_, float cutoffFreq_)
    : type(type_), sampleRate(sampleRate_), cutoffFreq(cutoffFreq_)
{
    updateCoeffs();
}

void LinkwitzRileyFilter::updateCoeffs()
{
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

void LinkwitzRileyFilter::process(std::vector<float>* samples)
{
    for (auto& s : *samples)
        s = (float)second.process(first.process(s));
}
