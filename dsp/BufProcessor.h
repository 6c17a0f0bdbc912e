#pragma once

#include "OverlapAddProcessor.h"

/** Keeps the magnitudes of the latest frame, for the spectrum display. */
class BufProcessor : public OverlapAddProcessor
{
public:
    BufProcessor() = default;

    void processFFT(std::vector<std::complex<float>>* fftBuffer) override;

    /** Replaces magns with the magnitudes of the last frame taken (empty before the first). */
    void getMagnsBuffer(std::vector<float>* magns) const;

private:
    std::vector<float> magnitudes;
};
