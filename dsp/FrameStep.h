#pragma once

#include "PageArena.h"

#include <complex>
#include <vector>

using Spectrum = ArenaVector<std::complex<float>>;

/** A frame's work inside MultiOutOverlapAdd, in slices of similar cost, so that an engine that
    spreads its frames can do it a slice at a time, and one that does not runs them all at once.
    The engine calls its step; it does not own it. */
class FrameStep
{
public:
    virtual int getNumSlices() const { return 1; }

    /** Whether the slices write every bin of every output: the outputs then arrive as they were
        left, not as copies of the spectrum, which saves copying what would be overwritten. */
    virtual bool writesEveryOutputBin() const { return false; }

    /** Slices run in order 0 ... getNumSlices() - 1, one frame at a time. outSpectra points to
        one spectrum per output of the engine, each arriving as a copy of spectrum (fftSize / 2 + 1
        bins) unless the step writes every bin; what they hold after the last slice is
        resynthesised. */
    virtual void processSlice(int slice, const Spectrum& spectrum, Spectrum* outSpectra) = 0;

protected:
    ~FrameStep() = default;
};
