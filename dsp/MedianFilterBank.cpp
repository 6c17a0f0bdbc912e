#include "MedianFilterBank.h"

#include "ShortWindowMedian.h"
#include "WindowMedianBank.h"

std::unique_ptr<MedianFilterBank> MedianFilterBank::create(int numChannels, int windowLength,
                                                           int numBins, float minValue,
                                                           float maxValue)
{
    if (windowLength >= 1 && windowLength <= ShortWindowMedian::kMaxWindowLength)
        return std::make_unique<ShortWindowMedianBank>(numChannels, windowLength, numBins,
                                                       minValue, maxValue);
    return std::make_unique<WindowMedianBank>(numChannels, windowLength, numBins, minValue,
                                              maxValue);
}
