/*
 * Builds a test signal as the exact sum of three parts that are kept separately, so a separator's
 * output for each part can be scored against its true source. make() fills the tones, then the
 * clicks, then the noise, and adds them into mix.
 */
#pragma once

#include "Part.h"

#include <cmath>
#include <random>
#include <vector>

/** A mixture whose parts are known: steady harmonic partials, decaying clicks and white noise. */
struct KnownMixture
{
    PerPart<std::vector<float>> parts;
    std::vector<float> mix;

    static KnownMixture make(double sampleRate, double seconds, unsigned seed)
    {
        /* The length is truncated, so 44100 * 2.5 gives 110250 samples. */
        const int n = (int)(sampleRate * seconds);
        KnownMixture m;
        for (auto& part : m.parts)
            part.assign((size_t)n, 0.0f);
        m.mix.assign((size_t)n, 0.0f);
        auto& sines = m.parts[Part::sines];
        auto& transients = m.parts[Part::transients];
        auto& noise = m.parts[Part::noise];

        std::mt19937 rng(seed);
        std::normal_distribution<float> gauss(0.0f, 1.0f);

        /* Two fundamentals with six harmonics each give twelve partials at amplitude 0.08/h. */
        for (double f0 : {220.0, 330.0})
            for (int h = 1; h <= 6; ++h)
                for (int i = 0; i < n; ++i)
                    sines[(size_t)i] +=
                        (float)(0.08 / h * std::sin(2.0 * M_PI * f0 * h * i / sampleRate));

        const int spacing = (int)(sampleRate * 0.5);
        /* A click starts every half second from a quarter second in. Each lasts 30 ms, decays with
           a 4 ms time constant and is cut at the end of the signal. */
        for (int start = spacing / 2; start < n; start += spacing)
        {
            const int len = (int)(sampleRate * 0.03);
            for (int i = 0; i < len && start + i < n; ++i)
                transients[(size_t)(start + i)] =
                    0.8f * gauss(rng) * (float)std::exp(-(double)i / (sampleRate * 0.004));
        }

        /* The noise draws from the same generator after the clicks, so changing the click count
           changes the noise too. */
        for (auto& v : noise)
            v = 0.02f * gauss(rng);

        for (int i = 0; i < n; ++i)
            m.mix[(size_t)i] = sines[(size_t)i] + transients[(size_t)i] + noise[(size_t)i];
        return m;
    }
};
