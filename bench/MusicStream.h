#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

/** 10 s of music-like material (a tone with harmonics, hits every quarter second, a noise floor),
    read block after block: a repeated block would keep the medians' state unrealistically still.
    Each seed gives another take of the same material, for another channel. */
class MusicStream
{
public:
    MusicStream(double rate, int blockSize, unsigned seed = 1)
        : signal((size_t)(rate * 10.0)), block((size_t)blockSize)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        const int beat = (int)(rate * 0.25);
        for (size_t i = 0; i < signal.size(); ++i)
        {
            const double t = (double)i / rate;
            float v = 0.01f * noise(rng);
            for (int h = 1; h <= 6; ++h)
                v += (float)(0.05 / h * std::sin(2.0 * M_PI * 196.0 * h * t));
            const int sinceHit = (int)(i % (size_t)beat);
            v += 0.5f * noise(rng) * std::exp(-(float)sinceHit / (float)(rate * 0.01));
            signal[i] = v;
        }
    }

    const std::vector<float>& next()
    {
        if (pos + block.size() > signal.size())
            pos = 0;
        std::copy_n(signal.begin() + (long)pos, block.size(), block.begin());
        pos += block.size();
        return block;
    }

private:
    std::vector<float> signal;
    std::vector<float> block;
    size_t pos = 0;
};
