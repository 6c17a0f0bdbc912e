#pragma once

#include "PageArena.h"

#include "CircularBuffer.h"
#include "FrameStep.h"
#include "SplitRealFFT.h"
#include "SampleQueue.h"
#include "SampleSpan.h"

#include <memory>
#include <vector>

/** Short-time Fourier engine: one input stream, numOutputs resynthesised output streams, each
    frame handed to a FrameStep between the transforms.

    Every output sample leaves exactly getLatency() samples after its input sample, for any
    sequence of block lengths: each output starts with getLatency() samples of silence after
    prepare() or reset().

    A frame's work is a list of steps: the forward transform's passes (SplitRealFFT), sharing
    the spectrum among the outputs, each slice of the frame step, each output's inverse
    transform's passes and its overlap-add; every step that is not indivisible is cut into
    pieces of at most kMaxStepWork. By default a frame's whole work runs in the block that
    completes it. Spread, the steps run over the hop that follows it: each starts when the
    samples fed since the frame cover its middle in the frame's work, so that no block carries a
    whole frame; the output then leaves one hop later. The arithmetic is the same either way.
    What a block does depends only on the stream position and the block's length. */
class MultiOutOverlapAdd
{
public:
    /** Whether each frame's work is spread over the hop that follows it, and over which part of
        that hop: lane `lane` of numLanes equal parts, so that engines working side by side (the
        channels of a processor) take turns, moved later by `shift` (0 … 1) of a lane, the part
        past the hop's end wrapping round to its start, so that processors that start together
        (the instances of a project) do not all work in the same blocks. */
    struct Spread
    {
        bool on = false;
        int lane = 0;
        int numLanes = 1;
        double shift = 0.0;
    };

    /** frameStep does each frame's work; it must outlive the engine's use of it. */
    MultiOutOverlapAdd(int numOutputs, FrameStep& frameStep);
    ~MultiOutOverlapAdd();

    /** Sizes everything for frames of fftSize samples every fftSize / overlap, blocks of up to
        maxBlockSize samples (longer ones go in pieces), then starts the stream. Allocates: call
        while preparing. */
    void prepare(int fftSize, int overlap, int maxBlockSize, Spread spread);
    void prepare(int fftSize, int overlap, int maxBlockSize)
    {
        prepare(fftSize, overlap, maxBlockSize, Spread{});
    }

    /** Back to the start of the stream with the same framing. Allocates nothing, so the audio
        thread may call it. */
    void reset();

    /** Consumes a block of any length, runs the frame work that has fallen due and writes the
        next input.size() samples of output k to outputs[k]. */
    void process(SampleSpan input, float* const* outputs);

    /** Samples between two frames. */
    int getHop() const { return fftSize / overlap; }

    /** Samples from input to output: fftSize, plus one hop when spread. */
    int getLatency() const { return fftSize + (spread.on ? getHop() : 0); }

    /** The most work a step that can be cut is given: a leaf transform's. */
    static constexpr long long kMaxStepWork = 1LL << SplitRealFFT::kMaxLeafOrder;

    /** Steps of one frame's work, with the frame step's slices as it was when prepared. */
    int getStepsPerFrame() const { return (int)steps.size(); }
    /** A frame's work, in units of about one bin's worth of a step (a transform of n points
        counts n): steps are taken when the share of the hop covered reaches their middle. */
    long long getWorkPerFrame() const { return workPerFrame; }
    long long getStepWork(int step) const { return steps[(size_t)step].work; }
    /** Work of the steps done since the last reset: what a block did is the difference. */
    long long getWorkDone() const { return workDoneInAll; }

private:
    /** One step of a frame's work: what it runs, on which items, and its cost. */
    struct Step
    {
        enum class Kind
        {
            forwardPass, // pass `index` of the forward transform
            share,       // the scaled spectrum into every output's, bins [begin, end)
            slice,       // slice `index` of the frame step
            inversePass, // pass `index` of output `output`'s inverse transform
            overlapAdd   // output `output`'s frame samples [begin, end) into its sum
        };
        Kind kind;
        int index;
        int output;
        int begin, end;
        long long work;
    };

    void makeSteps();
    /** Appends `work` worth of items [0, items) as pieces of at most kMaxStepWork. */
    void addPieces(Step step, int items, long long work);
    void makeWindows();
    void feed(const float* samples, int numSamples);
    void captureFrame();
    void runStep(int step);
    void finishFrame();
    /** Runs the pending frame's steps that are due at the current stream position. */
    void advanceFrame();
    long long workDueAt(long long progress) const;
    void shareSpectrum(int begin, int end);
    void overlapAdd(int output, int begin, int end);

    FrameStep& frameStep;
    const int numOutputs;
    int fftSize = 0;
    int overlap = 1;
    int maxBlockSize = 0;
    Spread spread;

    // Stream position and the frame in progress: the work is owed from the moment its last
    // sample arrives until one hop later.
    long long samplesFed = 0;
    long long framesCaptured = 0;
    long long workDoneInAll = 0;
    bool framePending = false;
    int frameStepsDone = 0;
    long long frameWork = 0;
    long long frameWorkDone = 0;

    CircularBuffer<float> inputBuffer;
    ArenaVector<CircularBuffer<float>> accumBuffers;
    ArenaVector<float> inputFrame;
    ArenaVector<ArenaVector<float>> outputFrames;
    ArenaVector<float> accumScratch;
    Spectrum spectrum;
    ArenaVector<Spectrum> outputSpectra;
    ArenaVector<float> zeroHop;
    ArenaVector<float> analysisWindow;
    ArenaVector<float> synthesisWindow;
    ArenaVector<float> resynthesisGain; // per position in a hop
    ArenaVector<SampleQueue> outQueues;
    std::unique_ptr<SplitRealFFT> fft;
    ArenaVector<Step> steps;
    long long workPerFrame = 0;
};
