/*
 * Computes cookbook low-pass or high-pass coefficients from the sample rate, cutoff and Q,
 * normalised by a0, and leaves the history untouched.
 */
#include "BiquadSection.h"

#include <algorithm>
#include <cmath>

void BiquadSection::setCoeffs(Type type, float sampleRate, float cutoffFreq, float q)
{
    // E.g. at 48000 Hz a 30000 Hz cutoff becomes 0.49 * 48000 = 23520 Hz.
    const double freq = std::min((double)cutoffFreq, (double)kMaxCutoffRatio * sampleRate);
    const double w = 2.0 * M_PI * freq / (double)sampleRate;
    const double sn = std::sin(w);
    const double cs = std::cos(w);
    const double alpha = sn / (2.0 * (double)q);

    const double na0 = 1.0 + alpha;
    const double na1 = -2.0 * cs;
    const double na2 = 1.0 - alpha;
    const bool low = type == Type::lowPass;
    const double nb0 = low ? (1.0 - cs) / 2.0 : (1.0 + cs) / 2.0;
    const double nb1 = low ? 1.0 - cs : -(1.0 + cs);
    const double nb2 = nb0;

    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}
