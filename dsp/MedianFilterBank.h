#pragma once

#include "MedianQuantiser.h"

#include <cstdint>
#include <memory>

/** Running medians of the last L values of many frequency bins, fed a row (a frame: one value
    per bin) at a time: the median along time of every bin. Each bin's median is the exact
    quantised median (MedianQuantiser) of its last L values. A row may be entered in parts (bin
    ranges, in any order, each once) and then closed, so that its work can be spread. The bank
    keeps the rows' bookkeeping; each structure below it keeps the values its own way. */
class MedianFilterBank
{
public:
    virtual ~MedianFilterBank() = default;

    /** The fastest structure for the window length. */
    static std::unique_ptr<MedianFilterBank> create(int numBins, int windowLength,
                                                    const MedianQuantiser& quantiser);

    /** Forgets every value held; keeps the storage. */
    void clear();

    /** Enters the values of bins [begin, end) of the next row; values holds the whole row. A
        null row enters zeros. */
    void addRowRange(const float* values, int begin, int end);
    /** Closes the row whose bins were entered. */
    void finishRow();

    /** The medians of bins [begin, end) into out[begin ... end); the quantiser's maximum while
        nothing is held. */
    void getMediansRange(float* out, int begin, int end);

    /** Enters one value per bin; a null row enters zeros. */
    void addRow(const float* values)
    {
        addRowRange(values, 0, numBins);
        finishRow();
    }

    /** The median of every bin. */
    void getMedians(float* out) { getMediansRange(out, 0, numBins); }

    int getWindowLength() const { return windowLength; }
    int getNumBins() const { return numBins; }

protected:
    MedianFilterBank(int numBins, int windowLength, const MedianQuantiser& quantiser);

    /** Levels of bins [begin, end) of values into levels[begin ... end); zeros' for a null row. */
    void quantiseRange(const float* values, int begin, int end, int16_t* levels) const;

    const int numBins;
    const int windowLength;
    int rowsHeld = 0;     // rows closed by finishRow, up to the window length
    bool rowOpen = false; // a row is being entered: its bins count as held
    int writeRow = 0;     // where the row being entered goes, cycling through the window

private:
    virtual void clearValues() {}
    /** Enters bins [begin, end) of the open row. */
    virtual void enterRange(const float* values, int begin, int end) = 0;
    /** The median levels of bins [begin, end), at their bins' indices, with something held. */
    virtual const int16_t* medianLevels(int begin, int end) = 0;

    const MedianQuantiser quantiser;
};
