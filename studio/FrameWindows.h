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

/** Medians along frequency of a frame's magnitudes, over `length` bins (odd, centred, mirrored
    at both ends), of the magnitudes quantised to steps of 3/8 dB: a histogram of the levels in
    the window and a median level that moves only as far as each slide takes it, so a long window
    costs no more than a short one. */
class FrequencyMedian
{
public:
    FrequencyMedian();
    /** Quantises a frame's magnitudes once for the medians that follow. */
    void setFrame(const float* magnitudes, int numBins);
    void median(int length, float* out);

private:
    static constexpr int kLevels = 1024;
    static constexpr int kLevelsPerOctave = 16;
    static constexpr int kLowestOctave = -40;

    std::vector<int> levels; // of the frame, by bin
    std::vector<int> counts; // per level, in the window
    std::vector<float> levelValues;
};
