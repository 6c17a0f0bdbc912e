#pragma once

#include "PageArena.h"
#include "SampleSpan.h"

#include "MedianFilterBank.h"
#include "MedianQuantiser.h"
#include "TrackedMedian.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

/** Median-filter decomposition: per-bin transientness of a frame from a median along time
    (running filters that each frame enters) and one along frequency, and the soft masks. A
    frame's medians are taken in ranges of bins, so that a step can spread a frame over several
    blocks. */
class MedianDecomposition
{
public:
    /** Median window lengths: along time in frames, about 200 ms (always even); along
        frequency in bins, about 500 Hz. */
    struct WindowLengths
    {
        int alongTime = 0;
        int alongFrequency = 0;
    };
    static WindowLengths windowLengthsFor(int fftSize, int overlap, float sampleRate);

    /** Sizes everything for frames of numBins values, so that no later call allocates, and
        starts from a silent history: the filters along time hold alongTime - 1 rows of zeros,
        and each frame then enters its newest row alone. Allocates. */
    void prepare(int numBins, WindowLengths lengths);

    /** Enters bins [begin, end) of the newest frame into the medians along time and writes
        their medians. Once every bin of the frame is in, finishFrameAlongTime closes the row. */
    void mediansAlongTime(const float* newest, int begin, int end, float* out);
    void finishFrameAlongTime();

    /** Quantises a frame of numBins values; then mediansAlongFrequency writes the medians of
        part `part` of numParts of its bins, called for parts 0, 1, ... numParts - 1 in turn. A
        part is not one range: each part goes on from where the one before stopped. */
    void startFrameAlongFrequency(SampleSpan frame);
    void mediansAlongFrequency(int part, int numParts, float* out);

    /** Per-bin F / (T + F) over [begin, end), of the medians along frequency F and along time
        T; 0 where the sum vanishes. */
    static void transientnessRange(const float* alongFrequency, const float* alongTime, int begin,
                                   int end, float* out);

    /** Soft masks of n transientness values: sines for low values, transients for high ones,
        noise in between; the three sum to 1. Requires threshold0 < threshold1. */
    static void softMasks(const float* transientness, int n, float threshold0, float threshold1,
                          float* sines, float* transients, float* noise);

    /** A spectrum of n bins split in two by the masks of its transientness, in one pass: first
        gets the sines alone (or, unless sinesAlone, the transients alone), second the other two
        parts. The same bits as the three functions above, applied in turn. */
    static void maskedSpectra(const float* alongFrequency, const float* alongTime,
                              const std::complex<float>* spectrum, int n, float threshold0,
                              float threshold1, bool sinesAlone, std::complex<float>* first,
                              std::complex<float>* second);

private:
    WindowLengths lengths;
    // 8192 levels over [0, 1]: the medians' resolution, not frequency bins.
    const MedianQuantiser quantiser{8192, 0.0f, 1.0f};
    std::unique_ptr<MedianFilterBank> alongTime; // one running median per bin
    ArenaVector<int16_t> frameLevels; // a frame's levels, padded with the zeros around it
    ArenaVector<int16_t> windowScratch;
    ArenaVector<int16_t> frequencyMedians;

    /** Bins [begin, end) of a frame, taken in parts by one running median. */
    struct Stretch
    {
        int begin = 0;
        int end = 0;
        int next = 0; // the first bin no part has taken yet
        TrackedMedian median;

        int endOfPart(int part, int numParts) const
        {
            return begin + (int)((long long)(end - begin) * (part + 1) / numParts);
        }
    };
    Stretch stretches[2];
};
