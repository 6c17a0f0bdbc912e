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

    /** A frame's work in slices of similar cost, so that an engine that spreads its frames can
        do it a slice at a time. Slices run in order 0 ... getNumSlices() - 1, one frame at a
        time, with the same arguments as processFFT; together they do what processFFT does. */
    virtual int getNumSlices() const { return 1; }
    virtual void processSlice(int slice, const std::vector<std::complex<float>>& fftBuffer,
                              std::vector<std::vector<std::complex<float>>>* outFftBuffers)
    {
        if (slice == 0)
            processFFT(fftBuffer, outFftBuffers);
    }
};
