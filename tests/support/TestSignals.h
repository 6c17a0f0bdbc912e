#pragma once

#include "Part.h"

#include <cmath>
#include <random>
#include <utility>
#include <vector>

/** Signals the tests generate rather than read: the same samples for the same seed. */
namespace signals
{
enum class Spread
{
    gaussian, // level is the standard deviation
    uniform   // spread evenly over [-level, level)
};

/** White noise. */
inline std::vector<float> noise(int n, unsigned seed, float level, Spread spread = Spread::gaussian)
{
    std::mt19937 rng(seed);
    std::vector<float> x((size_t)n, 0.0f);
    if (level == 0.0f)
        return x;
    if (spread == Spread::gaussian)
    {
        std::normal_distribution<float> gauss(0.0f, level);
        for (auto& v : x)
            v = gauss(rng);
    }
    else
    {
        std::uniform_real_distribution<float> even(-level, level);
        for (auto& v : x)
            v = even(rng);
    }
    return x;
}

/** What goes into a mixture: steady tones with their harmonics, clicks at a steady pace and
    white noise, each left out until asked for. */
struct Recipe
{
    Recipe(double rate, int length) : sampleRate(rate), frames(length) {}

    /** Tones at these fundamentals (Hz), with harmonics partials each, the h-th at level / h. */
    Recipe& withTones(std::vector<double> fundamentals, float level, int partials = 1)
    {
        tones = std::move(fundamentals);
        toneLevel = level;
        harmonics = partials;
        return *this;
    }
    /** A click every so many seconds from first on: a burst of Gaussian noise decaying over decay
        seconds, or a single sample at level if decay is 0. */
    Recipe& withClicks(double every, float level, double first = 0.0, double decay = 0.004)
    {
        clickEvery = every;
        clickLevel = level;
        firstClick = first;
        clickDecay = decay;
        return *this;
    }
    /** Gaussian white noise of this standard deviation. */
    Recipe& withNoise(float level)
    {
        noiseLevel = level;
        return *this;
    }
    Recipe& withSeed(unsigned s)
    {
        seed = s;
        return *this;
    }

    double sampleRate;
    int frames;
    std::vector<double> tones;
    float toneLevel = 0.0f;
    int harmonics = 1;
    double clickEvery = 0.0; // 0: no clicks
    float clickLevel = 0.0f;
    double firstClick = 0.0;
    double clickDecay = 0.0;
    double clickLength = 0.03; // seconds a decaying click lasts
    float noiseLevel = 0.0f;
    unsigned seed = 1;
};

/** A mixture and the parts it was made of, each as long as the mixture. */
struct Mixture
{
    PerPart<std::vector<float>> parts;
    std::vector<float> mix;
};

inline Mixture mixture(const Recipe& r)
{
    const int n = r.frames;
    Mixture m;
    auto& sines = m.parts[Part::sines];
    auto& transients = m.parts[Part::transients];
    auto& noisePart = m.parts[Part::noise];
    sines.assign((size_t)n, 0.0f);
    transients.assign((size_t)n, 0.0f);

    for (double f0 : r.tones)
        for (int h = 1; h <= r.harmonics; ++h)
            for (int i = 0; i < n; ++i)
                sines[(size_t)i] += (float)((double)r.toneLevel / h *
                                            std::sin(2.0 * M_PI * f0 * h * i / r.sampleRate));

    if (r.clickEvery > 0.0)
    {
        std::mt19937 rng(r.seed);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        const int spacing = (int)(r.sampleRate * r.clickEvery);
        const int length = r.clickDecay > 0.0 ? (int)(r.sampleRate * r.clickLength) : 1;
        for (int start = (int)(r.sampleRate * r.firstClick); start < n; start += spacing)
            for (int i = 0; i < length && start + i < n; ++i)
                transients[(size_t)(start + i)] =
                    r.clickDecay > 0.0
                        ? r.clickLevel * gauss(rng) *
                              (float)std::exp(-(double)i / (r.sampleRate * r.clickDecay))
                        : r.clickLevel;
    }

    noisePart = noise(n, r.seed + 1, r.noiseLevel);
    m.mix.resize((size_t)n);
    for (size_t i = 0; i < m.mix.size(); ++i)
        m.mix[i] = sines[i] + transients[i] + noisePart[i];
    return m;
}
/** A single steady tone starting at phase 0. */
inline std::vector<float> tone(int n, double sampleRate, double freq, float level)
{
    return mixture(Recipe(sampleRate, n).withTones({freq}, level)).mix;
}
} // namespace signals
