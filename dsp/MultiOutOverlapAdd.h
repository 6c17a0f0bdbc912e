#pragma once

#include "CircularBuffer.h"
#include "MultiOutOverlapAddProcessor.h"
#include "RealFFT.h"
#include "SampleQueue.h"

#include <complex>
#include <memory>
#include <vector>

/** Short-time Fourier engine: one input stream, numOutputs resynthesised output streams.

    With resynthesis on, every output sample leaves exactly fftSize samples after its input
    sample, for any sequence of block lengths, provided the caller takes B samples after feeding
    B and flushes the returned count: each output stream starts with fftSize samples of silence
    after every restart (construction, setFftSize, setOverlap). */
class MultiOutOverlapAdd
{
public:
    MultiOutOverlapAdd(int fftSize, int overlap, int numOutputs, bool doFft, bool doIfft);
    virtual ~MultiOutOverlapAdd();

    int getFftSize() const { return fftSize; }
    int getOverlap() const { return overlap; }
    int getNumOutputs() const { return numOutputs; }

    /** Restart the stream with new framing. Allocates: call while preparing. */
    void setFftSize(int fftSize);
    void setOverlap(int overlap);

    /** Longest block the caller feeds at once (65536 by default): the output queues are sized
        for it so that streaming never grows them. Allocates: call while preparing. */
    void setMaxBlockSize(int maxBlockSize);

    /** Not owned; must outlive the engine's use of it. */
    void addProcessor(MultiOutOverlapAddProcessor* processor);

    /** Consumes a block of any length and runs every frame that has become complete. */
    void feed(const std::vector<float>& samples);

    /** Fills numOutputs vectors of numSamples values (zeros first when short); returns the count
        of queued samples copied, to be passed to flushOutSamples. */
    int getOutSamples(std::vector<std::vector<float>>* outSamples, int numSamples) const;
    /** The same for one output, into numSamples floats at dst. */
    int getOutSamples(int output, float* dst, int numSamples) const;
    void flushOutSamples(int numSamples);
    void clearOutSamples();

    /** Back to the start of a stream with the same framing, as after construction. Allocates
        nothing, so the audio thread may call it. */
    void restart();

    void processFFT(const std::vector<std::complex<float>>& fftBuffer,
                    std::vector<std::vector<std::complex<float>>>* outFftBuffers);
    void processSamples(std::vector<std::vector<float>>* ioBuffers);

    void makeWindows();

private:
    int getHop() const { return fftSize / overlap; }
    int queueCapacity() const;
    void resetStreams();
    void processFrame();
    void resynthesise();

    std::vector<MultiOutOverlapAddProcessor*> processors;
    int fftSize = 0;
    int overlap = 1;
    int numOutputs = 0;
    int maxBlockSize = 65536;
    bool doFft = true;
    bool doIfft = true;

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
    std::vector<SampleQueue> outQueues;
    std::unique_ptr<RealFFT> fft;
};
