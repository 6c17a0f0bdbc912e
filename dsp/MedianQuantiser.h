#pragma once

#include <cstdint>

/** The exact medians' quantisation: values over [minValue, maxValue] fall into numBins equal
    bins, and a median reports the centre of the bin of the value of rank count / 2 among those
    held (the upper middle value for an even count), exactly what a scan of a per-bin count
    table finds. */
namespace MedianQuantiser
{
/** The bin of v: truncated toward zero and clamped; NaN and values below the range give 0. */
inline int quantise(float v, float minValue, float recipBinWidth, int numBins)
{
    const float x = (v - minValue) * recipBinWidth;
    if (!(x > 0.0f))
        return 0;
    if (x >= (float)(numBins - 1))
        return numBins - 1;
    return (int)x;
}

/** quantise() over a row of n values, into 16-bit bins (numBins <= 32768). The same bins,
    computed without branches so that the loop runs on vectors. */
void quantiseRow(const float* values, int n, float minValue, float recipBinWidth, int numBins,
                 int16_t* bins);

/** The value a median of bin k reports: the centre of the bin. */
inline float binCentre(int k, float binWidth, float minValue)
{
    return ((float)k + 0.5f) * binWidth + minValue;
}
} // namespace MedianQuantiser
