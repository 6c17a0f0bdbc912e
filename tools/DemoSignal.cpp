#include "DemoSignal.h"

#include <cmath>
#include <random>

juce::AudioBuffer<float> makeDemoSignal(double sampleRate)
{
    const int n = (int)(sampleRate * 10.0);
    juce::AudioBuffer<float> out(2, n);
    out.clear();
    std::mt19937 rng(2024);
    std::normal_distribution<float> gauss(0.0f, 1.0f);

    // A slow chord: three voices with a few harmonics, panned apart.
    const double chords[][3] = {{220.0, 277.18, 329.63}, {196.0, 246.94, 293.66}};
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const auto& chord = chords[(int)(t / 5.0) % 2];
        for (int v = 0; v < 3; ++v)
        {
            double s = 0.0;
            for (int h = 1; h <= 5; ++h)
                s += std::sin(2.0 * M_PI * chord[v] * h * t) / (h * h);
            const float pan = 0.25f + 0.25f * (float)v;
            out.addSample(0, i, (float)(0.07 * s) * (1.0f - pan));
            out.addSample(1, i, (float)(0.07 * s) * pan);
        }
    }

    // Kick on the beat, snare-like noise bursts on the off-beat, at 120 BPM.
    const int beat = (int)(sampleRate * 0.5);
    for (int start = 0; start < n; start += beat)
    {
        const bool kick = (start / beat) % 2 == 0;
        const int len = (int)(sampleRate * (kick ? 0.25 : 0.12));
        for (int i = 0; i < len && start + i < n; ++i)
        {
            const double t = i / sampleRate;
            float s;
            if (kick)
                s = (float)(0.6 * std::sin(2.0 * M_PI * (50.0 + 120.0 * std::exp(-t * 30.0)) * t) *
                            std::exp(-t * 12.0));
            else
                s = 0.35f * gauss(rng) * (float)std::exp(-t * 35.0);
            out.addSample(0, start + i, s);
            out.addSample(1, start + i, s);
        }
    }

    // A quiet noise bed.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            out.addSample(ch, i, 0.015f * gauss(rng));

    // Headroom: the snare's noise peaks are random, and the crossover's all-pass raises peaks.
    const float peak = out.getMagnitude(0, n);
    if (peak > 0.7f)
        out.applyGain(0.7f / peak);
    return out;
}
