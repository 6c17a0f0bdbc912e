#include "BufProcessor.h"

#include "Utils.h"

void BufProcessor::processFFT(std::vector<std::complex<float>>* fftBuffer)
{
    Utils::complexToMagn(&magnitudes, *fftBuffer);
}

void BufProcessor::getMagnsBuffer(std::vector<float>* magns) const
{
    magns->assign(magnitudes.begin(), magnitudes.end());
}
