#include "WindowMedianBank.h"

#include "HistogramMedianFilter.h"

#include <algorithm>

namespace
{
// Fills the unused slots of a window: above every bin, so never below or at a median.
constexpr int16_t kPad = 0x7fff;
constexpr int kLanes = 8;
} // namespace

WindowMedianBank::WindowMedianBank(int numChannels_, int windowLength_, int numBins_,
                                   float minValue_, float maxValue_)
    : numChannels(numChannels_), windowLength(windowLength_),
      stride((windowLength_ + kLanes - 1) / kLanes * kLanes), numBins(numBins_),
      minValue(minValue_), maxValue(maxValue_),
      binWidth((maxValue_ - minValue_) / (float)numBins_), recipBinWidth(1.0f / binWidth),
      windows((size_t)numChannels_ * (size_t)stride, kPad), medians((size_t)numChannels_), rowBins((size_t)numChannels_)
{
}

void WindowMedianBank::clear()
{
    std::fill(windows.begin(), windows.end(), kPad);
    count = 0;
    writeSlot = 0;
}

void WindowMedianBank::addRow(const float* values)
{
    const bool full = count == windowLength;
    const int newCount = full ? count : count + 1;
    const int rank = newCount / 2;

    int16_t* row = rowBins.data();
    if (values != nullptr)
        HistogramMedianFilter::quantiseRow(values, numChannels, minValue, recipBinWidth, numBins,
                                           row);
    else
        std::fill(rowBins.begin(), rowBins.end(),
                  (int16_t)HistogramMedianFilter::quantise(0.0f, minValue, recipBinWidth,
                                                           numBins));

    int16_t* w = windows.data();
    for (int k = 0; k < numChannels; ++k, w += stride)
    {
        const int16_t q = row[k];
        const int16_t old = w[writeSlot];
        w[writeSlot] = q;

        auto& median = medians[(size_t)k];
        if (count == 0)
            median = {q, 0, 1};
        else
            median.update(q, full, old, w, stride, rank);
    }

    count = newCount;
    if (++writeSlot == windowLength)
        writeSlot = 0;
}

void WindowMedianBank::getMedians(float* out)
{
    if (count == 0)
    {
        std::fill(out, out + numChannels, maxValue);
        return;
    }
    // Locals: out may alias nothing of ours, but the compiler cannot know that.
    const float width = binWidth;
    const float low = minValue;
    const TrackedMedian* m = medians.data();
    for (int k = 0; k < numChannels; ++k)
        out[k] = HistogramMedianFilter::binCentre(m[k].value, width, low);
}
