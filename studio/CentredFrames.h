#pragma once

#include "RealFFT.h"

#include <cstdint>
#include <memory>
#include <vector>

/** What decides a frame's mask: it sees every frame's magnitudes as the frame is analysed, and
    is asked for the mask of the frame `lookahead` frames older, so it may look that far ahead and
    as far back as it keeps. Frames before the first are silence, entered at each reset. */
class FrameMaskRule
{
public:
    virtual ~FrameMaskRule() = default;
    /** Frames look ahead this many frames; fixed between resets. */
    virtual int getLookahead() const = 0;
    /** Silent frames entered before the first one, so that every window starts full. */
    virtual int getPriming() const = 0;
    /** Back to the state before any frame. */
    virtual void reset() = 0;
    /** Frame `frame`'s magnitudes, numBins of them, in frame order. */
    virtual void enter(int64_t frame, const float* magnitudes) = 0;
    /** The mask (0 … 1 per bin) of frame `frame`, the newest minus the lookahead. */
    virtual void mask(int64_t frame, float* gains) = 0;
};

/** Short-time Fourier framing with a look-ahead: Hann frames of fftSize samples every
    fftSize / 4, each masked by the rule once its look-ahead has been analysed, then overlap-added.
    Its two outputs lag the input by exactly getLatency() samples, for any block lengths: the
    masked signal, and the input itself, so that what the mask leaves is their difference. With
    every mask 1 the masked signal is the input, up to rounding. */
class CentredFrames
{
public:
    static constexpr int kOverlap = 4;

    /** Sizes everything for fftSize (a power of two) and the rule, and resets. Allocates. */
    void prepare(int fftSize, FrameMaskRule* rule);
    /** Silence in every buffer and the rule's windows. */
    void reset();

    int getLatency() const { return fftSize + rule->getLookahead() * hop; }
    int getFftSize() const { return fftSize; }
    int getHop() const { return hop; }

    /** masked and delayed receive n samples each. */
    void process(const float* input, float* masked, float* delayed, int n);

private:
    /** Samples in order, read from the front: a ring of fixed capacity. */
    struct Queue
    {
        std::vector<float> ring;
        int64_t head = 0; // read count
        int64_t tail = 0; // write count

        void reset(int capacity, int zeros);
        void push(float v) { ring[(size_t)(tail++ % (int64_t)ring.size())] = v; }
        float pop() { return ring[(size_t)(head++ % (int64_t)ring.size())]; }
    };

    void runFrame();

    int fftSize = 0;
    int hop = 0;
    int numBins = 0;
    FrameMaskRule* rule = nullptr;
    std::unique_ptr<RealFFT> fft;
    std::vector<float> window;  // periodic Hann, analysis and synthesis
    float synthesisGain = 1.0f; // 1 / the overlapped squared windows
    std::vector<float> frameIn; // the last fftSize input samples, in order
    int fillCount = 0;          // samples fed since the last frame
    int64_t nextFrame = 0;
    std::vector<float> scratch;              // fftSize samples
    std::vector<float> spectrum;             // fftSize + 2 floats
    std::vector<std::vector<float>> spectra; // the look-ahead's spectra, by frame
    std::vector<float> magnitudes;
    std::vector<float> gains;
    std::vector<float> accumulator; // fftSize samples of overlap-added output
    Queue maskedOut;
    Queue dryOut;
};
