#pragma once

#include <complex>
#include <vector>

class ParamSmoother;

/** Loops over sample buffers and spectra. Output vectors passed by pointer are resized where
    documented, otherwise written in place. */
namespace SampleBuffers
{
void fillValue(std::vector<float>* buf, float value);
void multValue(std::vector<float>* buf, float factor);
void multValue(float* samples, int numSamples, float factor);

/** In place: steps the smoother once per sample and multiplies that sample by its new value. */
void applyGain(float* samples, int numSamples, ParamSmoother& smoother);
/** |spectrum[i]| for n bins, as std::abs gives it. */
void complexToMagn(const std::complex<float>* spectrum, float* magns, int n);

/** Replaces NaN and infinities by 0; returns how many were replaced. */
int replaceNonFinite(float* samples, int numSamples);
} // namespace SampleBuffers
