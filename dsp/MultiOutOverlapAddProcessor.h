#pragma once

#include <complex>
#include <vector>

/** Frame processor of MultiOutOverlapAdd. */
class MultiOutOverlapAddProcessor
{
public:
    virtual ~MultiOutOverlapAddProcessor() = default;

    /** outFftBuffers arrives holding one copy of fftBuffer per output; write the spectra to
        resynthesise there, leaving at least numOutputs entries of fftSize/2 + 1 bins. */
    virtual void processFFT(const std::vector<std::complex<float>>& fftBuffer,
                            std::vector<std::vector<std::complex<float>>>* outFftBuffers)
    {
        (void)fftBuffer;
        (void)outFftBuffers;
    }

    /** One frame per output, after the inverse transforms and before the synthesis window. */
    virtual void processSamples(std::vector<std::vector<float>>* ioBuffers) { (void)ioBuffers; }
};
