#pragma once

#include <cstdint>
#include <vector>

/** Running median of the last L values, quantised into numBins bins over [minValue, maxValue].
    The median is the centre of the bin of the value of rank count / 2 among those held (the
    upper middle value for an even count), exactly as a scan of a per-bin count table would find
    it; a sorted window of the quantised values finds it without the table's memory. */
class HistogramMedianFilter
{
public:
    HistogramMedianFilter(int numBins, int windowLength, float minValue, float maxValue);

    /** Forgets every value held; keeps the storage. */
    void clear();

    void addValue(float v);
    float getMedian() const;

    int getWindowLength() const { return windowLength; }
    int getCount() const { return count; }

    /** The bin of v: truncated toward zero and clamped; NaN and values below the range give 0. */
    int quantise(float v) const
    {
        const float x = (v - minValue) * recipBinWidth;
        if (!(x > 0.0f))
            return 0;
        if (x >= (float)(numBins - 1))
            return numBins - 1;
        return (int)x;
    }

private:
    int numBins;
    int windowLength;
    int writePos = 0;
    int count = 0;
    float minValue;
    float maxValue;
    float binWidth;
    float recipBinWidth;
    std::vector<uint16_t> ring;   // bins in arrival order
    std::vector<uint16_t> sorted; // the same bins, ascending
};
