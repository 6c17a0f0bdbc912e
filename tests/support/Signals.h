#pragma once

#include "BlockRunner.h"
#include "Delay.h"
#include "LinkwitzRileyFilter.h"
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

/** Test signals and the references the plug-in's output is held against. */
namespace fixture
{
using blocks::Blocks;
using blocks::Channels;

/** Steady tones at the given frequencies. */
inline std::vector<float> tones(int n, double sampleRate, const std::vector<double>& freqs)
{
    return signals::mixture(signals::Recipe(sampleRate, n).withTones(freqs, 0.15f)).mix;
}

/** Tones at the given frequencies, soft noise and a click every half second. */
inline std::vector<float> music(int n, double sampleRate, const std::vector<double>& freqs,
                                unsigned seed)
{
    return signals::mixture(signals::Recipe(sampleRate, n)
                                .withTones(freqs, 0.15f)
                                .withClicks(0.5, 0.7f, 1.0 / 6.0, 0.0)
                                .withNoise(0.01f)
                                .withSeed(seed))
        .mix;
}

inline double energy(const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to; ++i)
        e += (double)x[i] * x[i];
    return e;
}

/** Residual of output against reference over [from, to) after the best gain, in dB relative to
    the reference; bestGain receives that gain. */
inline double residualDB(const std::vector<float>& reference, const std::vector<float>& output,
                         size_t from, size_t to, double* bestGain = nullptr)
{
    double cross = 0.0;
    for (size_t i = from; i < to; ++i)
        cross += (double)reference[i] * output[i];
    const double refEnergy = energy(reference, from, to);
    const double g = cross / refEnergy;
    double err = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double d = output[i] - g * reference[i];
        err += d * d;
    }
    if (bestGain != nullptr)
        *bestGain = g;
    return 10.0 * std::log10(err / refEnergy + 1e-30);
}

/** The crossover's bands of x at cutoff, the way the plug-in's filters split them, each delayed
    by latency samples: the low band alone, or both summed (the crossover's all-pass). */
inline std::vector<float> delayedBands(const std::vector<float>& x, float cutoff, double sampleRate,
                                       int latency, bool withHighBand)
{
    LinkwitzRileyFilter lowPass(LinkwitzRileyFilter::Type::lowPass, (float)sampleRate, cutoff);
    LinkwitzRileyFilter highPass(LinkwitzRileyFilter::Type::highPass, (float)sampleRate, cutoff);
    std::vector<float> y = x, high = x;
    lowPass.process(y.data(), (int)y.size());
    highPass.process(high.data(), (int)high.size());
    if (withHighBand)
        for (size_t i = 0; i < y.size(); ++i)
            y[i] += high[i];
    Delay delay((float)latency);
    delay.processSamples(y.data(), (int)y.size());
    return y;
}

inline float maxAbsDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float m = 0.0f;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}
/** Holds every sample of the blocks that bypassed(block index) marks against the input
    delayed by latency; returns how many were checked, or -1 - i at the first mismatch i. */
template <typename Bypass>
int checkBypassedIsDelayed(const Channels& input, const Channels& out, int latency, int blockSize,
                           Bypass bypassed)
{
    int checked = 0;
    for (size_t c = 0; c < input.size(); ++c)
        for (int i = 0; i < (int)input[c].size(); ++i)
        {
            if (!bypassed((size_t)(i / blockSize)))
                continue;
            const float expected = i >= latency ? input[c][(size_t)(i - latency)] : 0.0f;
            if (out[c][(size_t)i] != expected)
                return -1 - i;
            ++checked;
        }
    return checked;
}

} // namespace fixture
