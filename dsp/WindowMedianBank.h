#pragma once

#include "MedianFilterBank.h"
#include "TrackedMedian.h"

#include <cstdint>
#include <vector>

/** The bank for windows longer than a sorting network takes: each channel keeps its last L
    quantised values side by side and a TrackedMedian of them. A few hundred bytes per channel
    instead of a count table, so the whole bank stays in the cache. */
class WindowMedianBank : public MedianFilterBank
{
public:
    WindowMedianBank(int numChannels, int windowLength, int numBins, float minValue,
                     float maxValue);

    void clear() override;
    void addRow(const float* values) override;
    void getMedians(float* out) override;
    int getWindowLength() const override { return windowLength; }
    int getNumChannels() const override { return numChannels; }

private:
    int numChannels;
    int windowLength;
    int stride; // the window rounded up to whole vectors, padded with values above every bin
    int numBins;
    float minValue;
    float maxValue;
    float binWidth;
    float recipBinWidth;
    int count = 0;
    int writeSlot = 0;
    std::vector<int16_t> windows; // numChannels windows of stride values
    std::vector<TrackedMedian> medians;
    std::vector<int16_t> rowBins; // the row being added, quantised
};
