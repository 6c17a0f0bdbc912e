#pragma once

#include "MultiOutOverlapAdd.h"
#include "OverlapAddProcessor.h"

#include <complex>
#include <memory>
#include <vector>

/** Short-time Fourier engine for one mono stream with in-place frame processors.
    It is the one-output case of MultiOutOverlapAdd, with the same framing, scaling and exact
    fftSize delay; its processors edit the single spectrum and frame in place. */
class OverlapAdd
{
public:
    OverlapAdd(int fftSize, int overlap, bool doFft, bool doIfft);
    virtual ~OverlapAdd();

    int getFftSize() const { return engine->getFftSize(); }
    int getOverlap() const { return engine->getOverlap(); }

    /** Restart the stream with new framing. Allocates: call while preparing. */
    void setFftSize(int fftSize) { engine->setFftSize(fftSize); }
    void setOverlap(int overlap) { engine->setOverlap(overlap); }
    /** See MultiOutOverlapAdd::setSpread. Allocates: call while preparing. */
    void setSpread(bool spread, int lane = 0, int numLanes = 1)
    {
        engine->setSpread(spread, lane, numLanes);
    }
    int getLatency() const { return engine->getLatency(); }

    /** Not owned; must outlive the engine's use of it. */
    void addProcessor(OverlapAddProcessor* processor) { processors.push_back(processor); }

    void feed(const std::vector<float>& samples) { engine->feed(samples); }

    /** Resizes outSamples to numSamples (zeros first when short); returns the count copied. */
    int getOutSamples(std::vector<float>* outSamples, int numSamples) const;
    void flushOutSamples(int numSamples) { engine->flushOutSamples(numSamples); }
    /** See MultiOutOverlapAdd::restart: allocation-free. */
    void restart() { engine->restart(); }

    void processFFT(std::vector<std::complex<float>>* ioBuffer);

    void makeWindows() { engine->makeWindows(); }

private:
    /** Hands the single output spectrum and frame to the in-place processors. */
    class Bridge : public MultiOutOverlapAddProcessor
    {
    public:
        explicit Bridge(OverlapAdd& owner) : owner(owner) {}
        void processFFT(const std::vector<std::complex<float>>& fftBuffer,
                        std::vector<std::vector<std::complex<float>>>* outFftBuffers) override;

    private:
        OverlapAdd& owner;
    };

    std::vector<OverlapAddProcessor*> processors;
    Bridge bridge{*this};
    std::unique_ptr<MultiOutOverlapAdd> engine;
};
