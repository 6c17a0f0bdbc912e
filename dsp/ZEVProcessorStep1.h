#pragma once

#include "ZEVProcessorStep.h"

/** Second step, on the short transform of what the first step left: transients (output 0)
    against noise (output 1), with thresholds 0.75 and 0.85. Tonal leftovers go to the noise. */
class ZEVProcessorStep1 : public ZEVProcessorStep
{
public:
    ZEVProcessorStep1(int fftSize, int overlap, float sampleRate)
        : ZEVProcessorStep(fftSize, overlap, sampleRate, 0.75f, 0.85f, false)
    {
    }
};
