#pragma once

#include <complex>
#include <vector>

/** Frame processor of OverlapAdd: works in place and must not change sizes. */
class OverlapAddProcessor
{
public:
    virtual ~OverlapAddProcessor() = default;

    /** The engine's half spectrum (fftSize/2 + 1 bins, scaled by 2/hop). */
    virtual void processFFT(std::vector<std::complex<float>>* ioBuffer) { (void)ioBuffer; }};
