#pragma once

#include "FrameStep.h"
#include "MultiOutOverlapAdd.h"

#include <vector>

/** The magnitudes of the latest frame of a stream, for the spectrum display: an engine that
    frames, windows and transforms, and resynthesises nothing. Audio thread after prepare(). */
class MagnitudeAnalyser final : private FrameStep
{
public:
    MagnitudeAnalyser();

    /** Frames of fftSize samples every fftSize / overlap, with room for their magnitudes; starts
        the stream. Allocates: call while preparing. */
    void prepare(int fftSize, int overlap, MultiOutOverlapAdd::Spread spread);
    void prepare(int fftSize, int overlap)
    {
        prepare(fftSize, overlap, MultiOutOverlapAdd::Spread{});
    }

    /** Back to the start of a stream, no frame taken yet; allocation-free. */
    void reset();

    void process(SampleSpan samples) { engine.process(samples, nullptr); }

    /** The magnitudes of the latest frame (fftSize / 2 + 1, scaled by 2 / hop); empty before
        the first. */
    void getMagnitudes(std::vector<float>* out) const;

private:
    void processSlice(int slice, const Spectrum& spectrum, Spectrum* outSpectra) override;

    MultiOutOverlapAdd engine;
    std::vector<float> magnitudes;
};
