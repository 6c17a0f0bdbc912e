#pragma once

#include "SeparationStep.h"

/** Second step, on the short transform of what the first step left: transients (output 0)
    against noise (output 1), with thresholds 0.75 and 0.85. Tonal leftovers go to the noise. */
class TransientsStep final : public SeparationStep
{
public:
    TransientsStep() : SeparationStep(0.75f, 0.85f, FirstOutput::transients) {}
};
