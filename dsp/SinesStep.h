#pragma once

#include "SeparationStep.h"

/** First step, on the long transform: sines (output 0) against transients plus noise
    (output 1), with thresholds 0.7 and 0.8. */
class SinesStep final : public SeparationStep
{
public:
    SinesStep() : SeparationStep(0.7f, 0.8f, FirstOutput::sines) {}
};
