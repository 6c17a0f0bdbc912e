/*
 * Declares a FilterRBJ made of a single biquad section whose coefficients follow its type, rate,
 * cutoff and Q.
 */
#pragma once

#include "FilterRBJ.h"

/** One biquad section. */
class FilterRBJ1X : public FilterRBJ
{
public:
    FilterRBJ1X(int type, float sampleRate, float cutoffFreq);

    void setCutoffFreq(float freq) override;
    void setQFactor(float q) override;
    void setSampleRate(float sampleRate) override;
    float process(float sample) override { return section.process(sample); }
    void process(std::vector<float>* samples) override;

private:
    void calcFilterCoeffs() { section.setCoeffs(type, sampleRate, cutoffFreq, qFactor); }

    int type;
    float sampleRate;
    float cutoffFreq;
    /* Q starts at this value until setQFactor replaces it; each later coefficient computation uses
       the stored value. */
    float qFactor = 0.707f;
    RBJSection section;
};
