#pragma once

#include "PageArena.h"

#include "FrameHistory.h"
#include "FrameStep.h"
#include "MedianDecomposition.h"

#include <vector>

/** A separation step: the frame step of a two-output engine. It keeps a history of frames as
    long as the median window along time, masks the middle one and writes two spectra that sum
    to it. The two steps differ only in their thresholds and in which masks go to which output. */
class SeparationStep : public FrameStep
{
public:
    /** Sizes the history, the median filters and the per-frame scratch, and starts from a
        silent history. Allocates. */
    void prepare(int fftSize, int overlap, float sampleRate);

    /** The delay the step adds: the middle of the history, in samples. */
    int getLatency() const;

    /** Four phases (magnitudes, medians along frequency, medians along time, masks), each in
        ranges of bins. */
    int getNumSlices() const override { return 4 * numRanges; }
    /** The masks' slices write both outputs over all bins. */
    bool writesEveryOutputBin() const override { return true; }
    void processSlice(int slice, const Spectrum& spectrum, Spectrum* outSpectra) override;

protected:
    /** The mask output 0 takes; output 1 takes the other two. */
    enum class FirstOutput
    {
        sines,
        transients
    };

    SeparationStep(float threshold0, float threshold1, FirstOutput firstOutput);
    ~SeparationStep() = default;

private:
    /** First bin of range r; range numRanges ends at numBins. */
    int rangeStart(int r) const;

    const float threshold0;
    const float threshold1;
    const FirstOutput firstOutput;
    int hop = 0;
    int numBins = 0;
    int numRanges = 1;
    MedianDecomposition::WindowLengths windowLengths;

    FrameHistory<Spectrum> spectrumHistory;
    FrameHistory<ArenaVector<float>> magnitudeHistory;
    MedianDecomposition decomposition;

    ArenaVector<float> alongFrequency, alongTime;
    // The newest frame's slots in the histories, taken by the first slice of a frame.
    float* newestMagnitudes = nullptr;
    std::complex<float>* newestSpectrum = nullptr;
};
