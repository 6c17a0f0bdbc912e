/*
 * Median-filters a history of spectral frames two ways: across bins within the centre frame, and
 * across frames within each bin through per-bin histogram filters that persist between calls.
 * transientness forms vertical / (horizontal + vertical), and decZEV turns that ratio into three
 * soft masks summing to 1. The per-bin filters are primed on the first call after prepare or reset
 * and then take one frame per call, so the history must advance by one frame between calls.
 */
#include "ZEVAlgo.h"

#include <juce_dsp/maths/juce_FastMathApproximations.h>

#include <cmath>

ZEVAlgo::ZEVAlgo() = default;
ZEVAlgo::~ZEVAlgo() = default;

void ZEVAlgo::reset()
{
    horizontalFilters.clear();
    // Clearing primed makes the next horizontal pass refill whole windows.
    primed = false;
}

void ZEVAlgo::prepare(int numBins, int nMedianH, int nMedianV)
{
    createHorizontalFilters(numBins, nMedianH);
    verticalFilter = std::make_unique<HistogramMedianFilter>(kNumBins, nMedianV, 0.0f, 1.0f);
    vertical.assign((size_t)numBins, 0.0f);
    horizontal.assign((size_t)numBins, 0.0f);
}

void ZEVAlgo::createHorizontalFilters(int numBins, int windowLength)
{
    horizontalFilters.clear();
    horizontalFilters.reserve((size_t)numBins);
    for (int k = 0; k < numBins; ++k)
        horizontalFilters.emplace_back(kNumBins, windowLength, 0.0f, 1.0f);
    primed = false;
}

void ZEVAlgo::computeNMedian(int fftSize, int overlap, float sampleRate, int* nMedianH,
                             int* nMedianV)
{
    const int hop = fftSize / overlap;
    // Frames in 0.2 s, rounded up to even: fftSize 2048, overlap 4, 48000 Hz give hop 512, 18.75,
    // 19, then 20; nMedianV is round(2048 · 500 / 48000) = 21.
    const int d = (int)std::round(sampleRate * 0.2f / (float)hop);
    *nMedianH = (d % 2 == 0) ? d : d + 1;
    *nMedianV = (int)std::round((float)fftSize * 500.0f / sampleRate);
}

void ZEVAlgo::transientness(const xq_queue<std::vector<float>>& history, int nMedianH,
                            int nMedianV, std::vector<float>* out)
{
    // Both use frame nMedianH / 2, so the two medians describe the same frame.
    medfilt1_v(history, nMedianV, nMedianH / 2, &vertical);
    medfilt1_h(history, nMedianH, nMedianH / 2, &horizontal);

    out->resize(vertical.size());
    for (size_t i = 0; i < vertical.size(); ++i)
    {
        // A sum near zero gives 0 instead of a division.
        const float s = horizontal[i] + vertical[i];
        (*out)[i] = (std::fabs((double)s) > 1e-15) ? vertical[i] / s : 0.0f;
    }
}

void ZEVAlgo::medfilt1_v(const xq_queue<std::vector<float>>& history, int windowLength,
                         int frameIndex, std::vector<float>* out)
{
    if (history.size() == 0)
        return;
    // A centre past the history gives zeros sized like frame 0.
    if (frameIndex >= history.size())
    {
        out->assign(history[0].size(), 0.0f);
        return;
    }

    const auto& x = history[frameIndex];
    const int m = (int)x.size();
    out->resize((size_t)m);

    if (!verticalFilter || verticalFilter->getWindowLength() != windowLength)
        verticalFilter = std::make_unique<HistogramMedianFilter>(kNumBins, windowLength, 0.0f, 1.0f);
    auto& filter = *verticalFilter;
    filter.clear();

    auto valueAt = [&](int pos) { return (pos >= 0 && pos < m) ? x[(size_t)pos] : 0.0f; };

    const int half = windowLength / 2;
    // Bins outside the frame count as 0; bin 0's median enters -half to half, and each later bin j
    // enters j + half.
    for (int pos = -half; pos <= half; ++pos)
        filter.addValue(valueAt(pos));
    if (m > 0)
        (*out)[0] = filter.getMedian();
    for (int j = 1; j < m; ++j)
    {
        filter.addValue(valueAt(j + half));
        (*out)[(size_t)j] = filter.getMedian();
    }
}

void ZEVAlgo::medfilt1_h(const xq_queue<std::vector<float>>& history, int windowLength,
                         int centreIndex, std::vector<float>* out)
{
    if (history.size() == 0)
        return;

    const int m = (int)history[0].size();
    out->resize((size_t)m);
    const int half = windowLength / 2;

    auto valueAt = [&](int frame, int bin) {
        return (frame >= 0 && frame < history.size()) ? history[frame][(size_t)bin] : 0.0f;
    };

    if (horizontalFilters.empty() || !primed)
    {
        if (horizontalFilters.size() != (size_t)m ||
            horizontalFilters[0].getWindowLength() != windowLength)
            createHorizontalFilters(m, windowLength);

        // Enter the whole window around the centre, so the first result already spans it.
        for (int k = 0; k < m; ++k)
        {
            auto& filter = horizontalFilters[(size_t)k];
            filter.clear();
            // Frames centre - half to centre + half - 1, windowLength values when it is even;
            // frames outside the history enter as 0.
            for (int pos = centreIndex - half; pos <= centreIndex + half - 1; ++pos)
                filter.addValue(valueAt(pos, k));
            (*out)[(size_t)k] = filter.getMedian();
        }
        primed = true;
        return;
    }

    // Once primed, each call enters one new frame: the newest when the history is one window.
    const int newest = centreIndex + half - 1;
    if (newest >= history.size())
    {
        for (int k = 0; k < m; ++k)
        {
            auto& filter = horizontalFilters[(size_t)k];
            filter.addValue(0.0f);
            (*out)[(size_t)k] = filter.getMedian();
        }
        return;
    }
    const auto& frame = history[newest];
    for (int k = 0; k < m; ++k)
    {
        auto& filter = horizontalFilters[(size_t)k];
        filter.addValue(frame[(size_t)k]);
        (*out)[(size_t)k] = filter.getMedian();
    }
}

void ZEVAlgo::decZEV(const std::vector<float>& transientness, float threshold0, float threshold1,
                     std::vector<float>* sines, std::vector<float>* transients,
                     std::vector<float>* noise)
{
    const float a = threshold0;
    const float b = threshold1;
    // k maps [a, b) onto a quarter turn: with a 0.75 and b 0.85, v = 0.8 gives π/4 and sin² = 0.5.
    const float k = (float)(M_PI / (2.0 * ((double)b - (double)a)));

    auto softStep = [&](float v) {
        if (v < a)
            return 0.0f;
        if (v >= b)
            return 1.0f;
        const float s = juce::dsp::FastMathApproximations::sin((v - a) * k);
        return s * s;
    };

    const size_t n = transientness.size();
    sines->resize(n);
    transients->resize(n);
    noise->resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        // noise takes what is left; with threshold0 above 0.5, sines and transients are never both
        // nonzero, since 1 - r and r cannot both reach it.
        const float r = transientness[i];
        (*sines)[i] = softStep(1.0f - r);
        (*transients)[i] = softStep(r);
        (*noise)[i] = (float)(1.0 - (double)(*sines)[i] - (double)(*transients)[i]);
    }
}
