#pragma once

#include "PageArena.h"

#include <vector>

/** Whole-sample delay line whose length can change while it holds audio:
    growing repeats the newest stored sample, shrinking drops the newest stored samples. */
class Delay
{
public:
    explicit Delay(float delay);
    ~Delay() = default;

    /** Resizes the ring; allocates, so call it while preparing, not per block. */
    void setDelay(float delay);

    /** Clears the stored audio, keeping the length. */
    void reset();

    float processSample(float sample);
    /** In place; the same as processSample on each sample in turn. */
    void processSamples(float* samples, int numSamples);
    /** Enters samples whose delayed output nobody needs: the line ends as processSamples leaves
        it. */
    void write(const float* samples, int numSamples);

private:
    float delay = 0.0f;
    ArenaVector<float> ring;
    int readPos = 0;
    int writePos = 0;
};
