#pragma once

#include "Scale.h"

class Axis;

/** Fills a horizontal Axis with frequency ticks (10 Hz … 300 kHz, labels up to Nyquist). */
class FreqAxis
{
public:
    FreqAxis(bool displayLines, Scale::Type scaleType);
    virtual ~FreqAxis() = default;

    /** The axis is not owned. numBins is the analysers' bin count (fftSize / 2 + 1): labels
        stop at (sampleRate / numBins) * (numBins / 2), just under Nyquist for an odd count. */
    void init(Axis* axis, int numBins, float sampleRate);
    /** As init, on the axis already held; rebuilds the ticks. */
    void reset(int numBins, float sampleRate);
    void update();

private:
    Axis* axis = nullptr;
    int numBins = 1025;
    float sampleRate = 44100.0f;
    bool displayLines;
    Scale::Type scaleType;
};
