#pragma once

#include <memory>

/** Running medians of the last L values of many channels, fed a row (one value per channel) at
    a time: the median along time of every frequency bin. Each channel's median is the exact
    quantised median (MedianQuantiser) of its last L values. A row may be entered in parts (channel
    ranges, in any order, each once) and then closed, so that its work can be spread. */
class MedianFilterBank
{
public:
    virtual ~MedianFilterBank() = default;

    /** Forgets every value held; keeps the storage. */
    virtual void clear() = 0;

    /** Enters the values of channels [begin, end) of the next row; values holds the whole
        row. A null row enters zeros. */
    virtual void addRowRange(const float* values, int begin, int end) = 0;
    /** Closes the row whose channels were entered. */
    virtual void finishRow() = 0;

    /** The medians of channels [begin, end) into out[begin ... end); maxValue while nothing is
        held. */
    virtual void getMediansRange(float* out, int begin, int end) = 0;

    virtual int getWindowLength() const = 0;
    virtual int getNumChannels() const = 0;

    /** Enters one value per channel; a null row enters zeros. */
    void addRow(const float* values)
    {
        addRowRange(values, 0, getNumChannels());
        finishRow();
    }

    /** The median of every channel. */
    void getMedians(float* out) { getMediansRange(out, 0, getNumChannels()); }

    /** The fastest structure for the window length. */
    static std::unique_ptr<MedianFilterBank> create(int numChannels, int windowLength, int numBins,
                                                    float minValue, float maxValue);
};
