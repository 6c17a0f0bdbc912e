#pragma once

#include <memory>

/** Running medians of the last L values of many channels, fed a row (one value per channel) at
    a time: the median along time of every frequency bin. Each channel's median is exactly what
    a HistogramMedianFilter fed the same values gives. */
class MedianFilterBank
{
public:
    virtual ~MedianFilterBank() = default;

    /** Forgets every value held; keeps the storage. */
    virtual void clear() = 0;

    /** Enters one value per channel; a null row enters zeros. */
    virtual void addRow(const float* values) = 0;

    /** The median of every channel; maxValue while nothing is held. */
    virtual void getMedians(float* out) = 0;

    virtual int getWindowLength() const = 0;
    virtual int getNumChannels() const = 0;

    /** The fastest structure for the window length. */
    static std::unique_ptr<MedianFilterBank> create(int numChannels, int windowLength, int numBins,
                                                    float minValue, float maxValue);
};
