/*
 * Stateless helpers for float buffers and complex spectra: filling and scaling, decibel conversion
 * and its mapping to [0, 1], smoothed gain, magnitudes, ring-buffer removal and insertion, and
 * scrubbing of non-finite samples. Each call touches only the buffers and smoother it is handed.
 */
#include "Utils.h"

#include "ParamSmoother.h"
#include "VectorClones.h"

#include <algorithm>
#include <cmath>

void Utils::fillZero(std::vector<float>* buf)
{
    std::fill(buf->begin(), buf->end(), 0.0f);
}

void Utils::fillValue(std::vector<float>* buf, float value)
{
    std::fill(buf->begin(), buf->end(), value);
}

void Utils::multValue(std::vector<float>* buf, float factor)
{
    for (auto& v : *buf)
        v *= factor;
}

float Utils::ampToDB(float amp)
{
    // log(|amp|) times 20 / ln 10 equals 20·log10(|amp|); the product is taken in double before
    // rounding to float.
    return (float)((double)std::log(std::fabs(amp)) * 8.685889638065037);
}

float Utils::DBToAmp(float dB)
{
    // The inverse of ampToDB, exp(dB · ln 10 / 20): 20 dB gives about 10.
    return std::exp(dB * 0.115129255f);
}

void Utils::normalizedYTodB(const std::vector<float>& amps, float minDB, float maxDB,
                            std::vector<float>* out)
{
    out->resize(amps.size());
    const float r = 1.0f / (maxDB - minDB);
    for (size_t i = 0; i < amps.size(); ++i)
    {
        // Magnitudes under 1e-15 skip the logarithm, which would give -infinity, and map to 0, the
        // place of minDB.
        const float a = std::fabs(amps[i]);
        (*out)[i] = ((double)a < 1e-15) ? (minDB - minDB) * r : (ampToDB(a) - minDB) * r;
    }
}

float Utils::normalizedYTodBInv(float y, float minDB, float maxDB)
{
    return std::exp(0.115129255f * ((maxDB - minDB) * y + minDB));
}

int Utils::nearestPowerOfTwo(int n)
{
    const double l = std::log2((double)n);
    const int lower = (int)std::pow(2.0, std::floor(l));
    const int upper = (int)std::pow(2.0, std::ceil(l));
    // For n = 6, 4 and 8 are both 2 away and the strict < picks 8; n = 5 picks 4; a power of two
    // has lower equal to upper.
    return (std::abs(n - lower) < std::abs(n - upper)) ? lower : upper;
}

void Utils::applyGain(const std::vector<float>& in, std::vector<float>* out,
                      ParamSmoother* smoother)
{
    const size_t n = in.size();
    size_t i = 0;
    float gain = smoother->getValue();
    while (i < n)
    {
        const float before = gain;
        gain = smoother->process();
        (*out)[i] = in[i] * gain;
        ++i;
        // A step that changed nothing will change nothing again: the rest is one constant gain.
        if (gain == before)
            break;
    }
    // Once a step changes nothing, the smoother is not stepped again and the rest of the buffer
    // gets that gain.
    for (; i < n; ++i)
        (*out)[i] = in[i] * gain;
}

void Utils::addBuffers(std::vector<float>* out, const std::vector<float>& a,
                       const std::vector<float>& b)
{
    out->resize(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        (*out)[i] = a[i] + b[i];
}

void Utils::complexToMagn(std::vector<float>* magns,
                          const std::vector<std::complex<float>>& spectrum)
{
    magns->resize(spectrum.size());
    complexToMagn(spectrum.data(), magns->data(), (int)spectrum.size());
}

XQZEV_VECTOR_CLONES
void Utils::complexToMagn(const std::complex<float>* spectrum, float* magns, int count)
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
    // Only bins whose double result is inf or NaN are recomputed with std::abs, whose rules then
    // decide them.
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(out[i]))
            out[i] = std::abs(spectrum[i]);
}

void Utils::removeValuesCyclic(std::vector<float>* buf, int index, int count)
{
    const int n = (int)buf->size();
    // Compared unsigned, a negative count also lands here and clears the buffer.
    if ((unsigned)count >= (unsigned)n)
    {
        buf->clear();
        return;
    }

    const int m = n - count;
    std::vector<float> kept((size_t)m, 0.0f);
    if (index < 0)
        index += n;

    // src starts just after the last removed element and dst is its new place. For n = 6, index 3,
    // count 2: m = 4, buf[4] and buf[5] go to kept[2] and kept[3], then buf[0] and buf[1] wrap to
    // kept[0] and kept[1].
    int src = index + 1;
    int dst = src - count;
    while (dst < 0)
        dst += m;

    for (int i = 0; i < m; ++i)
    {
        src %= n;
        dst %= m;
        kept[(size_t)dst] = (*buf)[(size_t)src];
        ++src;
        ++dst;
    }
    buf->swap(kept);
}

void Utils::insertValues(std::vector<float>* buf, int index, int count, float value)
{
    buf->insert(buf->begin() + index, (size_t)count, value);
}

int Utils::replaceNonFinite(float* samples, int numSamples)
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
