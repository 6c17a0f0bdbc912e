#pragma once

#include "MultiOutOverlapAdd.h"
#include "MultiOutOverlapAddProcessor.h"

#include <vector>

/** The magnitudes of the latest frame of a stream, for the spectrum display: an engine that
    frames, windows and transforms, and resynthesises nothing. Audio thread after setFftSize,
    except where noted. */
class MagnitudeAnalyser : private MultiOutOverlapAddProcessor
{
public:
    MagnitudeAnalyser(int fftSize, int overlap);

    /** Restart the stream with new framing, with room for the frames' magnitudes. Allocates:
        call while preparing. */
    void setFftSize(int fftSize);
    void setOverlap(int overlap) { engine.setOverlap(overlap); }
    /** See MultiOutOverlapAdd::setSpread. Allocates: call while preparing. */
    void setSpread(bool spread, int lane = 0, int numLanes = 1)
    {
        engine.setSpread(spread, lane, numLanes);
    }

    void feed(SampleSpan samples) { engine.feed(samples); }

    /** Back to the start of a stream, no frame taken yet; allocation-free. */
    void restart();

    /** The magnitudes of the latest frame (fftSize / 2 + 1, scaled by 2 / hop); empty before
        the first. */
    void getMagnitudes(std::vector<float>* out) const;

private:
    void processSlice(int slice, const std::vector<std::complex<float>>& spectrum,
                      std::vector<std::vector<std::complex<float>>>* outSpectra) override;

    MultiOutOverlapAdd engine;
    std::vector<float> magnitudes;
};
