#pragma once

#include "OverlapAddProcessor.h"

/** Keeps the magnitudes of the latest frame, for the spectrum display. */
class BufProcessor : public OverlapAddProcessor
{
public:
    BufProcessor() = default;

    /** Room for numBins magnitudes, so that taking frames of that size allocates nothing. */
    void reserve(int numBins);

    void processFFT(std::vector<std::complex<float>>* fftBuffer) override;

    /** Forgets the last frame, as before the first; allocation-free. */
    void clear() { magnitudes.clear(); }

    /** Replaces magns with the magnitudes of the last frame taken (empty before the first). */
    void getMagnsBuffer(std::vector<float>* magns) const;

private:
    std::vector<float> magnitudes;
};
