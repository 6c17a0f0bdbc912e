#pragma once

#include "FrameHistory.h"
#include "MedianDecomposition.h"
#include "MultiOutOverlapAddProcessor.h"

#include <complex>
#include <memory>
#include <vector>

/** A separation step: the frame processor of a two-output engine. It keeps a history of
    nMedianH spectra, masks the middle one and writes two spectra that sum to it. The two
    steps differ only in their thresholds and in which masks go to which output. */
class SeparationStep : public MultiOutOverlapAddProcessor
{
public:
    /** Allocates the history, the median filters and the per-frame scratch. */
    void reset(int fftSize, int overlap, float sampleRate);
    void reset();

    /** The delay the step adds: the middle of the history, in samples. */
    int getLatency() const;

    /** Four phases (magnitudes, medians along frequency, medians along time, masks), each in
        ranges of bins. */
    int getNumSlices() const override { return 4 * numRanges; }
    void processSlice(int slice, const std::vector<std::complex<float>>& spectrum,
                      std::vector<std::vector<std::complex<float>>>* outSpectra) override;

protected:
    /** Output 0 takes the sines mask (sinesFirst) or the transients mask; output 1 the rest. */
    SeparationStep(int fftSize, int overlap, float sampleRate, float threshold0, float threshold1,
                   bool sinesFirst);

private:
    int fftSize;
    int overlap;
    float sampleRate;
    float threshold0;
    float threshold1;
    bool sinesFirst;
    int nMedianH = 0;
    int nMedianV = 0;
    int numBins = 0;
    int numRanges = 1;

    /** First bin of range r; range numRanges ends at numBins. */
    int rangeStart(int r) const;

    FrameHistory<std::vector<std::complex<float>>> spectrumHistory;
    FrameHistory<std::vector<float>> magnitudeHistory;
    std::unique_ptr<MedianDecomposition> algo;

    std::vector<float> vertical, horizontal, transientness, sinesMask, transientsMask, noiseMask;
    // The newest frame's slots in the histories, taken by the first slice of a frame.
    float* newestMagnitudes = nullptr;
    std::complex<float>* newestSpectrum = nullptr;
};
