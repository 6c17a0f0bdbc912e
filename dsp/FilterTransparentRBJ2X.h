#pragma once

#include "FilterRBJ1X.h"

#include <memory>

/** All-pass with the phase of a FilterRBJ2X low-pass plus high-pass at the same frequency;
    gives a band the phase of bands that were split at that frequency. */
class FilterTransparentRBJ2X : public FilterRBJ
{
public:
    FilterTransparentRBJ2X(float sampleRate, float cutoffFreq);

    void setCutoffFreq(float freq) override;
    void setQFactor(float q) override { filter->setQFactor(q); }
    void setSampleRate(float sampleRate) override;
    float process(float sample) override { return filter->process(sample); }
    void process(std::vector<float>* samples) override { filter->process(samples); }

private:
    float sampleRate;
    float cutoffFreq;
    std::unique_ptr<FilterRBJ1X> filter;
};
