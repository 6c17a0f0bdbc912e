#pragma once

#include "MedianFilterBank.h"
#include "MedianQuantiser.h"

#include <memory>
#include <vector>

/** Median-filter decomposition: per-bin transientness of a frame from a median along time
    (horizontal, running filters that each frame enters) and one along frequency (vertical),
    and the soft masks. */
class MedianDecomposition
{
public:
    MedianDecomposition();
    ~MedianDecomposition();

    /** Discards the horizontal filters; the next horizontal median primes new ones. */
    void reset();

    /** Sizes the horizontal filters and the scratch for frames of numBins
        values, so that no later call allocates; startHorizontal primes the filters. */
    void prepare(int numBins, int nMedianH, int nMedianV);

    /** Window lengths: about 200 ms of frames (always even) and about 500 Hz of bins. */
    static void medianWindowLengths(int fftSize, int overlap, float sampleRate, int* nMedianH,
                                    int* nMedianV);

    /** A frame's medians in parts, so that a step can spread a frame over several blocks. */

    /** Horizontal filters for numBins values that hold windowLength - 1 rows of zeros: the state
        the first frame of a silent history primes. Each frame then enters its newest row alone,
        and the medians equal medianAlongTime's over a history that started silent. Allocates. */
    void startHorizontal(int numBins, int windowLength);
    /** Enters bins [begin, end) of the newest frame and writes their medians along time. Once
        every bin of the frame is in, finishHorizontal closes the row. */
    void horizontalRange(const float* newest, int begin, int end, float* out);
    void finishHorizontal();

    /** Quantises a frame for the vertical medians; then verticalRange writes the medians of
        its bins [begin, end), as medianAlongFrequency does for the whole frame. */
    void prepareVertical(const std::vector<float>& frame, int windowLength);
    void verticalRange(int windowLength, int begin, int end, float* out);

    /** Per-bin V / (H + V) over [begin, end); 0 where the sum vanishes. */
    static void transientnessRange(const float* vertical, const float* horizontal, int begin,
                                   int end, float* out);

    /** Soft masks of n transientness values: sines for low values, transients for high ones,
        noise in between; the three sum to 1. Requires threshold0 < threshold1. */
    static void softMasks(const float* transientness, int n, float threshold0, float threshold1,
                          float* sines, float* transients, float* noise);

private:
    // Quantisation levels of the medians' histograms over [0, 1]; not frequency bins.
    static constexpr int kNumLevels = 8192;

    void createHorizontalFilters(int numBins, int windowLength);
    bool hasHorizontalFilters(int numBins, int windowLength) const;

    std::unique_ptr<MedianFilterBank> horizontalFilters; // one running median per bin
    std::vector<int16_t> verticalBins; // a frame's quantised bins, padded with the zeros around it
    std::vector<int16_t> verticalScratch;
    std::vector<int16_t> verticalMedians;
    std::vector<float> vertical;
    std::vector<float> horizontal;
};
