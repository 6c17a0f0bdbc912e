#pragma once

#include <random>
#include <vector>

/** Noise the tests generate rather than read: the same samples for the same seed. */
namespace signals
{
/** Gaussian white noise of the given standard deviation. */
inline std::vector<float> gaussianNoise(int n, unsigned seed, float deviation)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, deviation);
    std::vector<float> x((size_t)n);
    for (auto& v : x)
        v = gauss(rng);
    return x;
}

/** White noise spread evenly over [-1, 1). */
inline std::vector<float> uniformNoise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x((size_t)n);
    for (auto& v : x)
        v = dist(rng);
    return x;
}
} // namespace signals
