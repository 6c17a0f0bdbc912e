/*
 * Wraps FFTW single-precision real plans around buffers the object owns: each transform copies its
 * input in, runs the stored plan and copies the result out, so the caller's arrays need no FFTW
 * alignment.
 */
#include "RealFFT.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fftw3.h>

std::mutex& fftwPlannerLock()
{
    static std::mutex m;
    return m;
}

RealFFT::RealFFT(int order) : size(1 << order)
{
    std::lock_guard<std::mutex> lock(fftwPlannerLock());
    timeBuf = fftwf_alloc_real((size_t)size);
    // size + 2 floats hold the n/2 + 1 complex bins, interleaved.
    freqBuf = fftwf_alloc_real((size_t)size + 2);
    std::fill_n(timeBuf, size, 0.0f);
    std::fill_n(freqBuf, size + 2, 0.0f);
    // FFTW_ESTIMATE plans without trial runs, so the zeroed buffers stay as filled.
    forwardPlan = fftwf_plan_dft_r2c_1d(size, timeBuf, reinterpret_cast<fftwf_complex*>(freqBuf),
                                        FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d(size, reinterpret_cast<fftwf_complex*>(freqBuf), timeBuf,
                                        FFTW_ESTIMATE);
}

RealFFT::~RealFFT()
{
    std::lock_guard<std::mutex> lock(fftwPlannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan));
    fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan));
    fftwf_free(timeBuf);
    fftwf_free(freqBuf);
}

void RealFFT::performRealOnlyForwardTransform(const float* in, float* out) const
{
    std::copy_n(in, size, timeBuf);
    fftwf_execute(static_cast<fftwf_plan>(forwardPlan));
    std::copy_n(freqBuf, size + 2, out);
}

void RealFFT::performRealOnlyInverseTransform(const float* in, float* out) const
{
    // A c2r plan may overwrite its input array, so working on this copy leaves in unchanged.
    std::copy_n(in, size + 2, freqBuf);
    fftwf_execute(static_cast<fftwf_plan>(inversePlan));
    // FFTW's inverse is unnormalised: scaling by 1/n makes forward then inverse return the input.
    const float scale = 1.0f / (float)size;
    for (int i = 0; i < size; ++i)
        out[i] = timeBuf[i] * scale;
}

int nearestPowerOfTwo(int n)
{
    const double l = std::log2((double)n);
    const int lower = (int)std::pow(2.0, std::floor(l));
    const int upper = (int)std::pow(2.0, std::ceil(l));
    // n = 6 gives lower 4 and upper 8, both 2 away, so 8; a power of two returns itself.
    return (std::abs(n - lower) < std::abs(n - upper)) ? lower : upper;
}
