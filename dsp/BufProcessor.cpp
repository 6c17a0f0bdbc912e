/*
 * Replaces its stored magnitudes with each frame's and copies them out for the display.
 */
#include "BufProcessor.h"

#include "Utils.h"

#include <algorithm>

void BufProcessor::reserve(int numBins)
{
    magnitudes.reserve((size_t)std::max(numBins, 0));
}

void BufProcessor::processFFT(std::vector<std::complex<float>>* fftBuffer)
{
    Utils::complexToMagn(&magnitudes, *fftBuffer);
}

void BufProcessor::getMagnsBuffer(std::vector<float>* magns) const
{
    magns->assign(magnitudes.begin(), magnitudes.end());
}
