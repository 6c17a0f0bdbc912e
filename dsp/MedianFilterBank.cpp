/*
 * Keeps the row bookkeeping shared by every bank and leaves the values to a subclass chosen by
 * window length. addRowRange opens a row and passes bin ranges to enterRange; finishRow counts the
 * row, up to the window length, and moves writeRow on cyclically. getMediansRange reports the
 * quantiser's maximum until a row is held or open, and otherwise turns the subclass's median
 * levels into level centres.
 */
#include "MedianFilterBank.h"

#include "ShortWindowMedian.h"
#include "WindowMedianBank.h"

#include <algorithm>

MedianFilterBank::MedianFilterBank(int numBins_, int windowLength_,
                                   const MedianQuantiser& quantiser_)
    : numBins(numBins_), windowLength(windowLength_), quantiser(quantiser_)
{
}

std::unique_ptr<MedianFilterBank> MedianFilterBank::create(int numBins, int windowLength,
                                                           const MedianQuantiser& quantiser)
{
    // Lengths below 1, like those above the short limit, go to WindowMedianBank.
    if (windowLength >= 1 && windowLength <= ShortWindowMedian::kMaxWindowLength)
        return std::make_unique<ShortWindowMedianBank>(numBins, windowLength, quantiser);
    return std::make_unique<WindowMedianBank>(numBins, windowLength, quantiser);
}

void MedianFilterBank::clear()
{
    rowsHeld = 0;
    writeRow = 0;
    rowOpen = false;
    clearValues();
}

void MedianFilterBank::addRowRange(const float* values, int begin, int end)
{
    rowOpen = true;
    enterRange(values, begin, end);
}

void MedianFilterBank::finishRow()
{
    rowOpen = false;
    // With a window of 3, successive rows give rowsHeld 1, 2, 3, 3 and writeRow 1, 2, 0, 1.
    rowsHeld = std::min(rowsHeld + 1, windowLength);
    if (++writeRow == windowLength)
        writeRow = 0;
}

void MedianFilterBank::getMediansRange(float* out, int begin, int end)
{
    // An open row counts as held, so a partly entered first row already gets medians from the
    // subclass.
    if (rowsHeld == 0 && !rowOpen)
    {
        std::fill(out + begin, out + end, quantiser.getMaxValue());
        return;
    }
    // A local copy: the compiler cannot know that out aliases nothing of ours.
    const MedianQuantiser q = quantiser;
    const int16_t* levels = medianLevels(begin, end);
    for (int k = begin; k < end; ++k)
        out[k] = q.levelCentre(levels[k]);
}

void MedianFilterBank::quantiseRange(const float* values, int begin, int end, int16_t* levels) const
{
    if (values != nullptr)
        quantiser.quantiseRow(values + begin, end - begin, levels + begin);
    else
        std::fill(levels + begin, levels + end, (int16_t)quantiser.quantise(0.0f));
}
