/*
 * Helpers for the mask rules. FrameRing stores one vector per frame and finds it by any frame
 * number, negative ones included, modulo its size. TimeWindows keeps one SortedWindow per bin:
 * each grows by insertion until it holds length values, then slides by replacement.
 * FrequencyMedian turns one frame into logarithmic levels and runs a histogram median across the
 * bins. setFrame must come before median, which may then run several times with different lengths
 * on the same frame.
 */
#include "FrameWindows.h"

#include <algorithm>
#include <cmath>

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
    // One spare slot of room, so the inserts that fill a window never reallocate.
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
    // Fullness is read before the slide, so the frame that fills a window is inserted and only
    // later frames replace.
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

FrequencyMedian::FrequencyMedian() : counts(kLevels, 0), levelValues(kLevels)
{
    for (int l = 0; l < kLevels; ++l)
        levelValues[(size_t)l] = (float)std::exp2((l + 0.5) / kLevelsPerOctave + kLowestOctave);
}

void FrequencyMedian::setFrame(const float* magnitudes, int numBins)
{
    levels.resize((size_t)numBins);
    for (int k = 0; k < numBins; ++k)
    {
        // Silence and anything below the lowest level share level 0.
        const float m = magnitudes[k];
        // A magnitude of 1 gives 40 octaves, which is level 640; magnitudes above 2^24 clamp to
        // level 1023.
        const double octaves = m > 0.0f ? std::log2((double)m) - kLowestOctave : 0.0;
        levels[(size_t)k] = std::clamp((int)(octaves * kLevelsPerOctave), 0, kLevels - 1);
    }
}

void FrequencyMedian::median(int length, float* out)
{
    const int numBins = (int)levels.size();
    const int half = length / 2;
    // Mirrored at both ends: zeros beyond them would pull the medians of the lowest bins
    // down, and steep low-frequency noise would pass for tones.
    auto at = [&](int k)
    {
        if (k < 0)
            k = std::min(numBins - 1, -k);
        if (k >= numBins)
            k = std::max(0, 2 * (numBins - 1) - k);
        return levels[(size_t)k];
    };
    std::fill(counts.begin(), counts.end(), 0);
    // The window holds 2·half + 1 bins, which equals length when length is odd.
    for (int k = -half; k <= half; ++k)
        ++counts[(size_t)at(k)];

    // `median` is the level holding rank `half`; `below` counts the values under it.
    int median = 0;
    int below = 0;
    for (int k = 0; k < numBins; ++k)
    {
        // Afterwards below ≤ half < below + counts[median]: rank half falls in the median level.
        // Each step moves only as far as the last slide shifted it.
        while (below > half)
            below -= counts[(size_t)--median];
        while (below + counts[(size_t)median] <= half)
            below += counts[(size_t)median++];
        out[k] = levelValues[(size_t)median];

        // Sliding to the next bin only adjusts below for levels under the current median. A change
        // at the median level itself only alters its count, and the loops correct that on the next
        // bin.
        const int leaving = at(k - half);
        const int entering = at(k + half + 1);
        --counts[(size_t)leaving];
        below -= leaving < median ? 1 : 0;
        ++counts[(size_t)entering];
        below += entering < median ? 1 : 0;
    }
}
