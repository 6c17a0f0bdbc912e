#include "HistogramMedianFilter.h"

#include <algorithm>

HistogramMedianFilter::HistogramMedianFilter(int numBins_, int windowLength_, float minValue_,
                                             float maxValue_)
    : numBins(numBins_), windowLength(windowLength_), minValue(minValue_), maxValue(maxValue_),
      binWidth((maxValue_ - minValue_) / (float)numBins_), recipBinWidth(1.0f / binWidth),
      ring((size_t)windowLength_, 0), sorted((size_t)windowLength_, 0)
{
}

void HistogramMedianFilter::clear()
{
    writePos = 0;
    count = 0;
}

void HistogramMedianFilter::addValue(float v)
{
    const auto q = (uint16_t)quantise(v);
    uint16_t* s = sorted.data();

    if (count < windowLength)
    {
        uint16_t* at = std::upper_bound(s, s + count, q);
        std::copy_backward(at, s + count, s + count + 1);
        *at = q;
        ++count;
    }
    else
    {
        // Replace the oldest value in place, shifting only the values between the two slots.
        const uint16_t old = ring[(size_t)writePos];
        int i = (int)(std::lower_bound(s, s + count, old) - s);
        if (q > old)
        {
            while (i + 1 < count && s[i + 1] < q)
            {
                s[i] = s[i + 1];
                ++i;
            }
        }
        else
        {
            while (i > 0 && s[i - 1] > q)
            {
                s[i] = s[i - 1];
                --i;
            }
        }
        s[i] = q;
    }

    ring[(size_t)writePos] = q;
    writePos = (writePos + 1) % windowLength;
}

float HistogramMedianFilter::getMedian() const
{
    if (count == 0)
        return maxValue;
    const int k = sorted[(size_t)(count / 2)];
    return ((float)k + 0.5f) * binWidth + minValue;
}
