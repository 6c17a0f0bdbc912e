#pragma once

#include <complex>
#include <vector>

/** Frame processor of MultiOutOverlapAdd: a frame's work in slices of similar cost, so that
    an engine that spreads its frames can do it a slice at a time, and one that does not runs
    them all at once. */
class MultiOutOverlapAddProcessor
{
public:
    virtual ~MultiOutOverlapAddProcessor() = default;

    virtual int getNumSlices() const { return 1; }

    /** Slices run in order 0 ... getNumSlices() - 1, one frame at a time. outFftBuffers
        arrives holding one copy of fftBuffer per output; by the last slice it holds the spectra
        to resynthesise, at least numOutputs entries of fftSize/2 + 1 bins. */
    virtual void processSlice(int slice, const std::vector<std::complex<float>>& fftBuffer,
                              std::vector<std::vector<std::complex<float>>>* outFftBuffers) = 0;
};
