#pragma once

#include "CircularBuffer.h"
#include "MultiOutOverlapAddProcessor.h"
#include "RealFFT.h"
#include "SampleQueue.h"
#include "SampleSpan.h"

#include <complex>
#include <memory>
#include <vector>

/** Short-time Fourier engine: one input stream, numOutputs resynthesised output streams.

    With resynthesis on, every output sample leaves exactly getLatency() samples after its input
    sample, for any sequence of block lengths, provided the caller takes B samples after feeding
    B and flushes the returned count: each output stream starts with getLatency() samples of
    silence after every restart (construction, setFftSize, setOverlap, setSpread).

    By default a frame's whole work runs in the block that completes it. Spread, the work of
    each frame runs in steps (the forward transform, each processor slice, each output's inverse
    transform and overlap-add) over the hop that follows it: each step starts when the samples
    fed since the frame cover its start in the frame's work, so that no block carries a whole
    frame; the output then leaves one hop later. What a block does depends only on the stream
    position and the block's length. */
class MultiOutOverlapAdd
{
public:
    MultiOutOverlapAdd(int fftSize, int overlap, int numOutputs);
    ~MultiOutOverlapAdd();

    int getNumOutputs() const { return numOutputs; }

    /** Samples from input to output: fftSize, plus one hop when spread. */
    int getLatency() const { return fftSize + (spread ? getHop() : 0); }

    /** Spreads each frame's work over the hop that follows it (see above); of that hop, lane
        `lane` of numLanes equal parts, so that engines working side by side (the channels of
        a processor) can take turns, moved later by `shift` (0 … 1) of a lane, the part past the
        hop's end wrapping round to its start, so that processors that start together (the
        instances of a project) do not all work in the same blocks. Restarts the stream.
        Allocates: call while preparing. */
    void setSpread(bool spread, int lane = 0, int numLanes = 1, double shift = 0.0);

    /** Steps of one frame's work with the processors added so far. */
    int getStepsPerFrame() const;
    /** A frame's work, in units of about one bin's worth of a step (a transform counts
        fftSize): steps are taken when the share of the hop covered reaches their start. */
    long long getWorkPerFrame() const;
    long long getStepWork(int step) const;
    /** Work of the steps done since the last restart: what a block did is the difference. */
    long long getWorkDone() const { return workDoneInAll; }

    /** Restart the stream with new framing. Allocates: call while preparing. */
    void setFftSize(int fftSize);
    void setOverlap(int overlap);

    /** Longest block the caller feeds at once (65536 by default): the output queues are sized
        for it so that streaming never grows them. Allocates: call while preparing. */
    void setMaxBlockSize(int maxBlockSize);

    /** The frame processor; not owned, must outlive the engine's use of it. */
    void setProcessor(MultiOutOverlapAddProcessor* processor) { this->processor = processor; }

    /** Consumes a block of any length and runs every frame that has become complete. */
    void feed(SampleSpan samples);

    /** Fills numOutputs vectors of numSamples values (zeros first when short); returns the count
        of queued samples copied, to be passed to flushOutSamples. */
    int getOutSamples(std::vector<std::vector<float>>* outSamples, int numSamples) const;
    /** The same for one output, into numSamples floats at dst. */
    int getOutSamples(int output, float* dst, int numSamples) const;
    void flushOutSamples(int numSamples);

    /** Back to the start of a stream with the same framing, as after construction. Allocates
        nothing, so the audio thread may call it. */
    void restart();

    void makeWindows();

private:
    int getHop() const { return fftSize / overlap; }
    int queueCapacity() const;
    void resetStreams();
    void captureFrame();
    void runStep(int step);
    void finishFrame();
    /** Runs the pending frame's steps that are due at the current stream position. */
    void advanceFrame();
    long long workDueAt(long long progress) const;
    int getNumSlices() const;
    void transformForward();
    void shareSpectrum();
    void processSlice(int slice);
    void transformInverse(int output);
    void overlapAdd(int output);

    MultiOutOverlapAddProcessor* processor = nullptr;
    int fftSize = 0;
    int overlap = 1;
    int numOutputs = 0;
    int maxBlockSize = 65536;
    bool spread = false;
    int lane = 0;
    int numLanes = 1;
    double shift = 0.0;

    // Stream position and the frame in progress: the work is owed from the moment its last
    // sample arrives until one hop later.
    long long samplesFed = 0;
    long long framesCaptured = 0;
    long long workDoneInAll = 0;
    bool framePending = false;
    int frameSteps = 0;
    int frameStepsDone = 0;
    long long frameWork = 0;
    long long frameWorkDone = 0;

    CircularBuffer<float> inputBuffer;
    std::vector<CircularBuffer<float>> accumBuffers;
    std::vector<float> inputFrame;
    std::vector<std::vector<float>> outputFrames;
    std::vector<float> accumScratch;
    std::vector<std::complex<float>> spectrum;
    std::vector<std::vector<std::complex<float>>> outputSpectra;
    std::vector<float> zeroHop;
    std::vector<float> analysisWindow;
    std::vector<float> synthesisWindow;
    std::vector<float> resynthesisGain; // per position in a hop
    std::vector<SampleQueue> outQueues;
    std::unique_ptr<RealFFT> fft;
};
