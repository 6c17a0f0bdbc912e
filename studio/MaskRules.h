#pragma once

#include "CentredFrames.h"
#include "FrameWindows.h"

/** The sines of a long-frame spectrum: a bin is tonal where its median along time, over a window
    centred on the frame, stands above both its median along frequency (broadband events) and
    the noise floor (the median along time of a narrower median along frequency). Wiener-style
    masks from the three estimates. */
class SinesMaskRule final : public FrameMaskRule
{
public:
    struct Shape
    {
        int tonalFrames = 25;  // odd
        int verticalBins = 47; // odd
        int floorBins = 29;    // odd
        int floorFrames = 5;   // odd, at most tonalFrames
    };

    void prepare(int numBins, const Shape& shape);

    int getLookahead() const override { return shape.tonalFrames / 2; }
    int getPriming() const override { return shape.tonalFrames; }
    void reset() override;
    void enter(int64_t frame, const float* magnitudes) override;
    void mask(int64_t frame, float* gains) override;

private:
    Shape shape;
    int numBins = 0;
    FrameRing spectra;       // magnitudes
    FrameRing vertical;      // their medians along frequency
    FrameRing floorVertical; // the same over the floor's narrower band
    TimeWindows tonalWindows, floorWindows;
    FrequencyMedian frequencyMedian;
    std::vector<float> tonal, floor;
};

/** The transients of a short-frame spectrum (of what the sines left): a broadband event's level
    in a bin is the median along frequency; the steady level is that median's own median along
    time, over a window centred on the frame. The event's estimate is its rise above the steady
    level, and it decays from its peak rather than falling at once, so that the tails of struck
    sounds follow it. */
class TransientsMaskRule final : public FrameMaskRule
{
public:
    struct Shape
    {
        int verticalBins = 17;  // odd
        int steadyFrames = 275; // odd
        int steadyStride = 2;   // the steady level hears every this many frames: it is slow
        float steadyGain = 1.5f;
        float decayPerFrame = 0.0f; // of the event's estimate; 0: none
    };

    void prepare(int numBins, const Shape& shape);

    int getLookahead() const override { return steadyLength * shape.steadyStride / 2; }
    int getPriming() const override { return steadyLength * shape.steadyStride + 1; }
    void reset() override;
    void enter(int64_t frame, const float* magnitudes) override;
    void mask(int64_t frame, float* gains) override;

private:
    Shape shape;
    int numBins = 0;
    FrameRing events; // medians along frequency
    TimeWindows steadyWindows;
    int steadyLength = 0; // entries in each steady window
    FrequencyMedian frequencyMedian;
    std::vector<float> steady, held;
};
