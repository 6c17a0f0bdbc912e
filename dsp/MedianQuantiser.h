#pragma once

#include <cstdint>

/** The exact medians' quantisation: values over [minValue, maxValue] fall into numLevels equal
    levels, and a median reports the centre of the level of the value of rank count / 2 among
    those held (the upper middle value for an even count), exactly what a scan of a per-level
    count table finds. */
namespace MedianQuantiser
{
/** The level of v: truncated toward zero and clamped; NaN and values below the range give 0. */
inline int quantise(float v, float minValue, float recipLevelWidth, int numLevels)
{
    const float x = (v - minValue) * recipLevelWidth;
    if (!(x > 0.0f))
        return 0;
    if (x >= (float)(numLevels - 1))
        return numLevels - 1;
    return (int)x;
}

/** quantise() over a row of n values, into 16-bit levels (numLevels <= 32768). The same levels,
    computed without branches so that the loop runs on vectors. */
void quantiseRow(const float* values, int n, float minValue, float recipLevelWidth, int numLevels,
                 int16_t* levels);

/** The value a median at level k reports: the centre of the level. */
inline float levelCentre(int k, float levelWidth, float minValue)
{
    return ((float)k + 0.5f) * levelWidth + minValue;
}
} // namespace MedianQuantiser
