#pragma once

#include "SortedWindow.h"

#include <cstdint>
#include <vector>

/** Per-frame values of the last frames, by frame number, in a ring. */
class FrameRing
{
public:
    void prepare(int numFrames, int numBins);
    void clear();
    float* operator[](int64_t frame) { return frames[slot(frame)].data(); }
    const float* operator[](int64_t frame) const { return frames[slot(frame)].data(); }

private:
    size_t slot(int64_t frame) const
    {
        const auto n = (int64_t)frames.size();
        return (size_t)(((frame % n) + n) % n);
    }
    std::vector<std::vector<float>> frames;
};

/** One sliding window along time per bin: each frame enters one value per bin and, once the
    windows are full, the values that entered `length` frames before leave. */
class TimeWindows
{
public:
    void prepare(int numBins, int length);
    void clear();
    /** `leaving` may be null until the windows are full. */
    void slide(const float* entering, const float* leaving);
    bool isFull() const { return count == length; }
    void quantile(float q, float* out) const;

private:
    std::vector<SortedWindow> windows;
    int length = 0;
    int count = 0;
};

/** Sliding quantile along frequency of one frame, mirrored at both ends; `length` odd and
    centred. */
void frequencyQuantile(const float* in, int numBins, int length, float q, SortedWindow* scratch,
                       float* out);
