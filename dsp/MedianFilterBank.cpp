#include "MedianFilterBank.h"

#include "ShortWindowMedian.h"
#include "WindowMedianBank.h"

std::unique_ptr<MedianFilterBank> MedianFilterBank::create(int numBins, int windowLength,
                                                           int numLevels, float minValue,
                                                           float maxValue)
{
    if (windowLength >= 1 && windowLength <= ShortWindowMedian::kMaxWindowLength)
        return std::make_unique<ShortWindowMedianBank>(numBins, windowLength, numLevels, minValue,
                                                       maxValue);
    return std::make_unique<WindowMedianBank>(numBins, windowLength, numLevels, minValue, maxValue);
}
