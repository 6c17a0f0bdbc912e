#include "FilterRBJ.h"

#include <algorithm>
#include <cmath>

void RBJSection::setCoeffs(int type, float sampleRate, float cutoffFreq, float q)
{
    const float freq = std::min(cutoffFreq, FilterRBJ::kMaxCutoffRatio * sampleRate);
    const float twoPi = 6.2831855f;
    const float w = (float)((double)twoPi * (double)freq / (double)sampleRate);
    const float sn = std::sin(w);
    const float cs = std::cos(w);
    const float alpha = (float)((double)sn / (2.0 * (double)q));

    float nb0 = 1.0f, nb1 = 0.0f, nb2 = 0.0f;
    const float na0 = 1.0f + alpha;
    const float na1 = -2.0f * cs;
    const float na2 = 1.0f - alpha;

    switch (type)
    {
    case FilterRBJ::LOW_PASS:
        nb0 = (float)((1.0 - (double)cs) / 2.0);
        nb1 = 1.0f - cs;
        nb2 = nb0;
        break;
    case FilterRBJ::HIGH_PASS:
        nb0 = (float)((1.0 + (double)cs) / 2.0);
        nb1 = -(1.0f + cs);
        nb2 = nb0;
        break;
    case FilterRBJ::BAND_PASS_CONSTANT_SKIRT:
        nb0 = sn / 2.0f;
        nb1 = 0.0f;
        nb2 = -sn / 2.0f;
        break;
    case FilterRBJ::BAND_PASS_CONSTANT_PEAK:
        nb0 = alpha;
        nb1 = 0.0f;
        nb2 = -alpha;
        break;
    case FilterRBJ::NOTCH:
        nb0 = 1.0f;
        nb1 = -2.0f * cs;
        nb2 = 1.0f;
        break;
    case FilterRBJ::ALL_PASS:
        nb0 = 1.0f - alpha;
        nb1 = -2.0f * cs;
        nb2 = 1.0f + alpha;
        break;
    default:
        // Peaking and shelves with a gain of 0 dB: numerator equals denominator.
        nb0 = na0;
        nb1 = na1;
        nb2 = na2;
        break;
    }

    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}
