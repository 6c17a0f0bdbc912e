#pragma once

#include <cstdint>

/** The exact medians' quantisation: values over [minValue, maxValue] fall into numLevels equal
    levels, and a median reports the centre of the level of the value of rank count / 2 among
    those held (the upper middle value for an even count), exactly what a scan of a per-level
    count table finds. */
class MedianQuantiser
{
public:
    /** numLevels <= 32768, so that levels fit 16 bits. */
    MedianQuantiser(int numLevels, float minValue, float maxValue)
        : numLevels(numLevels), minValue(minValue), maxValue(maxValue),
          levelWidth((maxValue - minValue) / (float)numLevels), recipLevelWidth(1.0f / levelWidth)
    {
    }

    float getMaxValue() const { return maxValue; }

    /** The level of v: truncated toward zero and clamped; NaN and values below the range give
        0. */
    int quantise(float v) const
    {
        const float x = (v - minValue) * recipLevelWidth;
        if (!(x > 0.0f))
            return 0;
        if (x >= (float)(numLevels - 1))
            return numLevels - 1;
        return (int)x;
    }

    /** quantise() over n values: the same levels, computed without branches so that the loop
        runs on vectors. */
    void quantiseRow(const float* values, int n, int16_t* levels) const;

    /** The value a median at level k reports: the centre of the level. */
    float levelCentre(int k) const { return ((float)k + 0.5f) * levelWidth + minValue; }

private:
    int numLevels;
    float minValue;
    float maxValue;
    float levelWidth;
    float recipLevelWidth;
};
