#pragma once

#include "FilterRBJ.h"

/** Two identical biquad sections in cascade: with Q 0.707 a low-pass and a high-pass at the same
    frequency form a fourth-order Linkwitz-Riley pair whose sum is an all-pass. */
class FilterRBJ2X : public FilterRBJ
{
public:
    FilterRBJ2X(int type, float sampleRate, float cutoffFreq);

    void setCutoffFreq(float freq) override;
    void setQFactor(float q) override;
    void setSampleRate(float sampleRate) override;
    float process(float sample) override
    {
        return (float)second.processDouble(first.processDouble(sample));
    }
    void process(std::vector<float>* samples) override;

private:
    void calcFilterCoeffs();

    int type;
    float sampleRate;
    float cutoffFreq;
    float qFactor = 0.707f;
    RBJSection first;
    RBJSection second;
};
