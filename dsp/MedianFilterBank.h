#pragma once

#include <memory>

/** Running medians of the last L values of many frequency bins, fed a row (a frame: one value
    per bin) at a time: the median along time of every bin. Each bin's median is the exact
    quantised median (MedianQuantiser) of its last L values. A row may be entered in parts (bin
    ranges, in any order, each once) and then closed, so that its work can be spread. */
class MedianFilterBank
{
public:
    virtual ~MedianFilterBank() = default;

    /** Forgets every value held; keeps the storage. */
    virtual void clear() = 0;

    /** Enters the values of bins [begin, end) of the next row; values holds the whole
        row. A null row enters zeros. */
    virtual void addRowRange(const float* values, int begin, int end) = 0;
    /** Closes the row whose bins were entered. */
    virtual void finishRow() = 0;

    /** The medians of bins [begin, end) into out[begin ... end); maxValue while nothing is
        held. */
    virtual void getMediansRange(float* out, int begin, int end) = 0;

    virtual int getWindowLength() const = 0;
    virtual int getNumBins() const = 0;

    /** Enters one value per bin; a null row enters zeros. */
    void addRow(const float* values)
    {
        addRowRange(values, 0, getNumBins());
        finishRow();
    }

    /** The median of every bin. */
    void getMedians(float* out) { getMediansRange(out, 0, getNumBins()); }

    /** The fastest structure for the window length. */
    static std::unique_ptr<MedianFilterBank> create(int numBins, int windowLength, int numLevels,
                                                    float minValue, float maxValue);
};
