#pragma once

#include "FrameStep.h"

/** A frame step that leaves every output's spectrum as the frame's own: the engine alone. */
class PassThroughStep final : public FrameStep
{
public:
    void processSlice(int, const Spectrum&, Spectrum*) override {}
};
