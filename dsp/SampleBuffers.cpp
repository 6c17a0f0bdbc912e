#include "SampleBuffers.h"

#include "ParamSmoother.h"
#include "VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace SampleBuffers
{
void fillValue(std::vector<float>* buf, float value)
{
    std::fill(buf->begin(), buf->end(), value);
}

void multValue(std::vector<float>* buf, float factor)
{
    multValue(buf->data(), (int)buf->size(), factor);
}

void multValue(float* samples, int numSamples, float factor)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= factor;
}

void applyGain(float* samples, int numSamples, ParamSmoother& smoother)
{
    int i = 0;
    float gain = smoother.getValue();
    while (i < numSamples)
    {
        const float before = gain;
        gain = smoother.process();
        samples[i] *= gain;
        ++i;
        // A step that changed nothing will change nothing again: the rest is one constant gain.
        if (gain == before)
            break;
    }
    for (; i < numSamples; ++i)
        samples[i] *= gain;
}

XQZEV_VECTOR_CLONES
void complexToMagn(const std::complex<float>* spectrum, float* magns, int count)
{
    const auto n = (size_t)std::max(count, 0);
    // In double the squares cannot overflow, and the result is what glibc's hypotf returns for
    // finite parts, but the loop runs on vectors. hypotf knows that inf beats NaN.
    const float* __restrict parts = reinterpret_cast<const float*>(spectrum);
    float* __restrict out = magns;
    for (size_t i = 0; i < n; ++i)
    {
        const double re = parts[2 * i];
        const double im = parts[2 * i + 1];
        out[i] = (float)std::sqrt(re * re + im * im);
    }
    // Checked as one vector reduction first, on the bits (a float compare would not vectorise):
    // a spectrum is finite nearly always, and only infinities and NaNs have every exponent bit.
    uint32_t largest = 0;
    for (size_t i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, out + i, sizeof bits);
        largest = std::max(largest, bits & 0x7fffffffu);
    }
    if (largest < 0x7f800000u)
        return;
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(out[i]))
            out[i] = std::abs(spectrum[i]);
}

int replaceNonFinite(float* samples, int numSamples)
{
    int replaced = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        if (!std::isfinite(samples[i]))
        {
            samples[i] = 0.0f;
            ++replaced;
        }
    }
    return replaced;
}
} // namespace SampleBuffers
