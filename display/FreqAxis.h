#pragma once

#include "Scale.h"

class Axis;

/** Fills a horizontal Axis with frequency ticks (10 Hz … 300 kHz, labels up to Nyquist). */
class FreqAxis
{
public:
    FreqAxis(bool displayLines, Scale::Type scaleType);
    virtual ~FreqAxis() = default;

    /** The axis is not owned. bufferSize is taken as an FFT size: labels stop at the frequency
        of its highest bin, (sampleRate / bufferSize) * (bufferSize / 2). */
    void init(Axis* axis, int bufferSize, float sampleRate);
    /** As init, on the axis already held; rebuilds the ticks. */
    void reset(int bufferSize, float sampleRate);
    void update();

private:
    Axis* axis = nullptr;
    int fftSize = 2048;
    float sampleRate = 44100.0f;
    bool displayLines;
    Scale::Type scaleType;
};
