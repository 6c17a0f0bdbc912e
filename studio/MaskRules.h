#pragma once

#include "CentredFrames.h"
#include "FrameWindows.h"

/** The sines of a long-frame spectrum: a bin is tonal where its median along time (over a long
    and a short window, whichever is higher, so that glides and vibrato keep their level) stands
    above both its median along frequency (broadband events) and the noise floor (the frequency
    median's own median along time). Wiener-style masks from the three estimates. */
class SinesMaskRule final : public FrameMaskRule
{
public:
    struct Shape
    {
        int longFrames = 21;   // odd
        int shortFrames = 7;   // odd, at most longFrames; 0: none
        int verticalBins = 47; // odd
        int floorBins = 29;    // odd
        int floorFrames = 5;   // odd, at most longFrames
        float floorGain = 1.0f;
    };

    void prepare(int numBins, const Shape& shape);

    int getLookahead() const override { return shape.longFrames / 2; }
    int getPriming() const override { return shape.longFrames; }
    void restart() override;
    void enter(int64_t frame, const float* magnitudes) override;
    void mask(int64_t frame, float* gains) override;

private:
    Shape shape;
    int numBins = 0;
    FrameRing spectra;  // magnitudes
    FrameRing vertical; // their medians along frequency
    FrameRing floorVertical; // the same over the floor's narrower band
    TimeWindows longWindows, shortWindows, floorWindows;
    SortedWindow scratch;
    std::vector<float> tonal, shortTonal, floor;
    int64_t newest = 0;
};

/** The transients of a short-frame spectrum (of what the sines left): a bin's level in a
    broadband event is its median along frequency; the steady level it is compared with is that
    median's median along time, over a window centred on the frame. The event's estimate decays
    from its peak rather than falling at once, so that the tails of struck sounds follow it. */
class TransientsMaskRule final : public FrameMaskRule
{
public:
    struct Shape
    {
        int verticalBins = 35; // odd
        int steadyFrames = 103; // odd
        float steadyGain = 1.5f;
        float decayPerFrame = 0.0f; // of the event's estimate; 0: none
    };

    void prepare(int numBins, const Shape& shape);

    int getLookahead() const override { return shape.steadyFrames / 2; }
    int getPriming() const override { return shape.steadyFrames; }
    void restart() override;
    void enter(int64_t frame, const float* magnitudes) override;
    void mask(int64_t frame, float* gains) override;

private:
    Shape shape;
    int numBins = 0;
    FrameRing events; // medians along frequency
    TimeWindows steadyWindows;
    SortedWindow scratch;
    std::vector<float> steady, held;
};
