#pragma once

#include "ParamSmoother.h"

/** A part's level in a separation's sum: its linear gain, gliding to a new value along a 140 ms
    smoother, and whether it is muted. A muted part enters the sum as silence; its gain glides
    on from where it stood once unmuted. */
class PartLevel
{
public:
    void setGain(float gain) { smoother.setTargetValue(gain); }
    void setMute(bool shouldMute) { mute = shouldMute; }

    /** The gain stands at its target: no glide follows a preparation. */
    void prepare(float sampleRate) { smoother.reset(smoother.getTargetValue(), sampleRate); }

    /** In place. */
    void process(float* samples, int numSamples);

private:
    ParamSmoother smoother{1.0f, 140.0f, 44100.0f};
    bool mute = false;
};
