#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** Running median of the last L values, quantised into numBins bins over [minValue, maxValue].
    The median is the centre of the bin of the value of rank count / 2 among those held (the
    upper middle value for an even count), exactly what a scan of a per-bin count table finds.
    Short windows keep their values sorted; longer ones keep 8-bit bin counts with a median
    pointer that moves only as far as the median does, skipping empty stretches 64 bins at a
    time, so no scan is needed. */
class HistogramMedianFilter
{
public:
    HistogramMedianFilter(int numBins, int windowLength, float minValue, float maxValue);

    /** Forgets every value held; keeps the storage. */
    void clear();

    void addValue(float v)
    {
        const auto q = (uint16_t)quantise(v);
        if (count < windowLength)
        {
            if (useHistogram)
                addToHistogram(q);
            else
                insertSorted(q);
            ++count;
        }
        else if (useHistogram)
        {
            removeFromHistogram(ring[(std::size_t)writePos]);
            addToHistogram(q);
        }
        else
        {
            replaceSorted(ring[(std::size_t)writePos], q);
        }
        ring[(std::size_t)writePos] = q;
        if (++writePos == windowLength)
            writePos = 0;
        if (useHistogram)
            moveMedianPointer();
    }

    float getMedian() const
    {
        if (count == 0)
            return maxValue;
        const int k = useHistogram ? medianBin : sorted[(std::size_t)(count / 2)];
        return binCentre(k, binWidth, minValue);
    }

    /** The value a median of bin k reports: the centre of the bin. */
    static float binCentre(int k, float binWidth, float minValue)
    {
        return ((float)k + 0.5f) * binWidth + minValue;
    }

    int getWindowLength() const { return windowLength; }
    int getCount() const { return count; }

    /** The bin of v: truncated toward zero and clamped; NaN and values below the range give 0. */
    int quantise(float v) const { return quantise(v, minValue, recipBinWidth, numBins); }

    static int quantise(float v, float minValue, float recipBinWidth, int numBins)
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
    static void quantiseRow(const float* values, int n, float minValue, float recipBinWidth,
                            int numBins, int16_t* bins);

private:
    static constexpr int kBlockShift = 6;

    /** An 8-bit count. A store through unsigned char may alias anything, so after each count
        update the compiler would reload every field of the filter; a type of its own may not. */
    enum class Count : uint8_t
    {
    };
    static void add(Count& c, int d) { c = (Count)((int)c + d); }

    void insertSorted(uint16_t q);

    /** Replaces old by q, shifting only the values between their two slots. */
    void replaceSorted(uint16_t old, uint16_t q)
    {
        uint16_t* s = sorted.data();
        int i = 0;
        while (s[i] != old)
            ++i;
        if (q > old)
        {
            for (; i + 1 < count && s[i + 1] < q; ++i)
                s[i] = s[i + 1];
        }
        else
        {
            for (; i > 0 && s[i - 1] > q; --i)
                s[i] = s[i - 1];
        }
        s[i] = q;
    }
    void addToHistogram(uint16_t q)
    {
        add(counts[q], 1);
        add(blockCounts[(std::size_t)(q >> kBlockShift)], 1);
        if (q < medianBin)
            ++below;
    }

    void removeFromHistogram(uint16_t q)
    {
        add(counts[q], -1);
        add(blockCounts[(std::size_t)(q >> kBlockShift)], -1);
        if (q < medianBin)
            --below;
    }
    void moveMedianPointer();

    int numBins;
    int windowLength;
    int writePos = 0;
    int count = 0;
    float minValue;
    float maxValue;
    float binWidth;
    float recipBinWidth;
    bool useHistogram;
    std::vector<uint16_t> ring; // bins in arrival order

    std::vector<uint16_t> sorted; // short windows: the held bins, ascending

    std::vector<Count> counts;      // long windows: values per bin
    std::vector<Count> blockCounts; // and per block of 64 bins
    int medianBin = 0;
    int below = 0; // values held in bins under medianBin
};
