#pragma once

#include <vector>

/** Second-order cookbook (RBJ) filter interface; coefficients in single precision. */
class FilterRBJ
{
public:
    /** Cookbook filter types. */
    enum Type
    {
        LOW_PASS = 0,
        HIGH_PASS = 1,
        BAND_PASS_CONSTANT_SKIRT = 2,
        BAND_PASS_CONSTANT_PEAK = 3,
        NOTCH = 4,
        ALL_PASS = 5,
        PEAKING_EQ = 6,
        LOW_SHELF = 7,
        HIGH_SHELF = 8
    };

    /** Cutoffs are applied at most at this fraction of the sample rate, so that a cutoff at or
        above Nyquist can never give an unstable filter. */
    static constexpr float kMaxCutoffRatio = 0.49f;

    virtual ~FilterRBJ() = default;

    virtual void setCutoffFreq(float freq) = 0;
    virtual void setQFactor(float q) = 0;
    virtual void setSampleRate(float sampleRate) = 0;
    virtual float process(float sample) = 0;
    /** In place, sample by sample in index order. */
    virtual void process(std::vector<float>* samples) = 0;
};

/** One direct-form-I biquad section, coefficients and recursion in double precision.
    For cutoffs far below the sample rate (the 20 Hz split at 192 kHz and above) single
    precision misplaces the poles, and the bands no longer sum to an all-pass: an audible
    low-frequency error at the default settings. */
struct RBJSection
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double out1 = 0.0, out2 = 0.0, in1 = 0.0, in2 = 0.0;

    /** Sets the coefficients of a cookbook filter, keeping the history. */
    void setCoeffs(int type, float sampleRate, float cutoffFreq, float q);

    double processDouble(double x)
    {
        const double y = b0 * x + b1 * in1 + b2 * in2 - a1 * out1 - a2 * out2;
        in2 = in1;
        in1 = x;
        out2 = out1;
        out1 = y;
        return y;
    }

    float process(float x) { return (float)processDouble(x); }
};
