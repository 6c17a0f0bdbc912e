#pragma once

/** One direct-form-I cookbook (RBJ) biquad, coefficients and recursion in double precision.
    For cutoffs far below the sample rate (the 20 Hz split at 192 kHz and above) single
    precision misplaces the poles, and the bands no longer sum to an all-pass: an audible
    low-frequency error at the default settings. */
struct BiquadSection
{
    enum class Type
    {
        lowPass,
        highPass
    };

    /** Cutoffs are applied at most at this fraction of the sample rate, so that a cutoff at or
        above Nyquist can never give an unstable filter. */
    static constexpr float kMaxCutoffRatio = 0.49f;

    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double out1 = 0.0, out2 = 0.0, in1 = 0.0, in2 = 0.0;

    /** Sets the coefficients, keeping the history. */
    void setCoeffs(Type type, float sampleRate, float cutoffFreq, float q);

    double process(double x)
    {
        const double y = b0 * x + b1 * in1 + b2 * in2 - a1 * out1 - a2 * out2;
        in2 = in1;
        in1 = x;
        out2 = out1;
        out1 = y;
        return y;
    }
};
