#pragma once

#include <mutex>
#include <vector>

/** Real-only FFT of a power-of-two size on FFTW, single precision.
    Plans are out of place and made when the size is set, so transforms never allocate.
    Layout and scaling follow juce::dsp::FFT's real-only transforms: the forward transform
    writes bins 0 … n/2 as interleaved (re, im), unscaled; the inverse scales by 1/n. */
class RealFFT
{
public:
    explicit RealFFT(int order);
    ~RealFFT();

    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    int getSize() const { return size; }

    /** in: size samples; out: size + 2 floats. */
    void performRealOnlyForwardTransform(const float* in, float* out) const;
    /** in: size + 2 floats; out: size samples. */
    void performRealOnlyInverseTransform(const float* in, float* out) const;

private:
    int size;
    float* timeBuf = nullptr;
    float* freqBuf = nullptr;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};

/** FFTW's planner is not thread-safe: every plan anywhere is made and destroyed under this lock. */
std::mutex& fftwPlannerLock();

/** The power of two nearest n, a tie going to the larger: FFT sizes from rates. n >= 1. */
int nearestPowerOfTwo(int n);
