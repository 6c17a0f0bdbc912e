/*
 * Computes cookbook biquad coefficients in double precision for each FilterRBJ type, dividing them
 * by a0 so that the section's recursion needs no division.
 */
#include "FilterRBJ.h"

#include <algorithm>
#include <cmath>

void RBJSection::setCoeffs(int type, float sampleRate, float cutoffFreq, float q)
{
    // At 48 kHz any cutoff above 23520 Hz is applied as 23520 Hz.
    const double freq = std::min((double)cutoffFreq, (double)FilterRBJ::kMaxCutoffRatio * sampleRate);
    const double w = 2.0 * M_PI * freq / (double)sampleRate;
    const double sn = std::sin(w);
    const double cs = std::cos(w);
    // alpha sets the bandwidth; with the default q of 0.707 it is about 0.707 times sin(w).
    const double alpha = sn / (2.0 * (double)q);

    double nb0 = 1.0, nb1 = 0.0, nb2 = 0.0;
    const double na0 = 1.0 + alpha;
    const double na1 = -2.0 * cs;
    const double na2 = 1.0 - alpha;

    switch (type)
    {
    case FilterRBJ::LOW_PASS:
        nb0 = (1.0 - cs) / 2.0;
        nb1 = 1.0 - cs;
        nb2 = nb0;
        break;
    case FilterRBJ::HIGH_PASS:
        nb0 = (1.0 + cs) / 2.0;
        nb1 = -(1.0 + cs);
        nb2 = nb0;
        break;
    case FilterRBJ::BAND_PASS_CONSTANT_SKIRT:
        nb0 = sn / 2.0;
        nb1 = 0.0;
        nb2 = -sn / 2.0;
        break;
    case FilterRBJ::BAND_PASS_CONSTANT_PEAK:
        nb0 = alpha;
        nb1 = 0.0;
        nb2 = -alpha;
        break;
    case FilterRBJ::NOTCH:
        nb0 = 1.0;
        nb1 = -2.0 * cs;
        nb2 = 1.0;
        break;
    case FilterRBJ::ALL_PASS:
        nb0 = 1.0 - alpha;
        nb1 = -2.0 * cs;
        nb2 = 1.0 + alpha;
        break;
    default:
        // Peaking and shelves with a gain of 0 dB: numerator equals denominator.
        nb0 = na0;
        nb1 = na1;
        nb2 = na2;
        break;
    }

    // Normalising by na0 leaves a leading denominator of 1, which is the form that
    // RBJSection::processDouble evaluates.
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}
