#include "MedianQuantiser.h"

#include "VectorClones.h"

namespace
{
XQZEV_VECTOR_CLONES
void quantiseValues(const float* values, int n, float minValue, float recipLevelWidth,
                    int numLevels, int16_t* levels)
{
    // NaN and values at or below the range fail the first test and become 0; the top level holds
    // everything from its lower edge up, +inf included.
    const auto top = (float)(numLevels - 1);
    for (int i = 0; i < n; ++i)
    {
        float x = (values[i] - minValue) * recipLevelWidth;
        x = x > 0.0f ? x : 0.0f;
        x = x < top ? x : top;
        levels[i] = (int16_t)(int)x;
    }
}
} // namespace

void MedianQuantiser::quantiseRow(const float* values, int n, int16_t* levels) const
{
    quantiseValues(values, n, minValue, recipLevelWidth, numLevels, levels);
}
