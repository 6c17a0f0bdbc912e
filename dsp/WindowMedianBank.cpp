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
      windows((size_t)numChannels_ * (size_t)stride, kPad), medians((size_t)numChannels_)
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
    const auto zero =
        (int16_t)HistogramMedianFilter::quantise(0.0f, minValue, recipBinWidth, numBins);

    for (int k = 0; k < numChannels; ++k)
    {
        int16_t* w = windows.data() + (size_t)k * (size_t)stride;
        const int16_t q =
            values != nullptr
                ? (int16_t)HistogramMedianFilter::quantise(values[k], minValue, recipBinWidth,
                                                           numBins)
                : zero;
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
    for (int k = 0; k < numChannels; ++k)
        out[k] = count == 0 ? maxValue
                            : HistogramMedianFilter::binCentre(medians[(size_t)k].value,
                                                               binWidth, minValue);
}
