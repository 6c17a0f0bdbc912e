#include "FrameWindows.h"

#include <algorithm>

void FrameRing::prepare(int numFrames, int numBins)
{
    frames.assign((size_t)numFrames, std::vector<float>((size_t)numBins, 0.0f));
}

void FrameRing::clear()
{
    for (auto& f : frames)
        std::fill(f.begin(), f.end(), 0.0f);
}

void TimeWindows::prepare(int numBins, int windowLength)
{
    length = windowLength;
    windows.assign((size_t)numBins, SortedWindow());
    for (auto& w : windows)
        w.reserve(length + 1);
    count = 0;
}

void TimeWindows::clear()
{
    for (auto& w : windows)
        w.clear();
    count = 0;
}

void TimeWindows::slide(const float* entering, const float* leaving)
{
    const bool full = isFull();
    for (size_t k = 0; k < windows.size(); ++k)
    {
        if (full)
            windows[k].replace(leaving[k], entering[k]);
        else
            windows[k].insert(entering[k]);
    }
    count = std::min(length, count + 1);
}

void TimeWindows::quantile(float q, float* out) const
{
    for (size_t k = 0; k < windows.size(); ++k)
        out[k] = windows[k].quantile(q);
}

void frequencyQuantile(const float* in, int numBins, int length, float q, SortedWindow* w,
                       float* out)
{
    const int half = length / 2;
    // Mirrored at both ends: zeros beyond them would pull the medians of the lowest bins
    // down, and steep low-frequency noise would pass for tones.
    auto at = [&](int k)
    {
        if (k < 0)
            k = std::min(numBins - 1, -k);
        if (k >= numBins)
            k = std::max(0, 2 * (numBins - 1) - k);
        return in[k];
    };
    w->clear();
    for (int k = -half; k <= half; ++k)
        w->insert(at(k));
    for (int k = 0; k < numBins; ++k)
    {
        out[k] = w->quantile(q);
        w->replace(at(k - half), at(k + half + 1));
    }
}
