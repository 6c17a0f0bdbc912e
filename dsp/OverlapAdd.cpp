/*
 * Wraps a one-output engine and adapts its frame hook: the bridge, registered at construction,
 * hands output 0's spectrum to every added in-place processor, in the order they were added.
 */
#include "OverlapAdd.h"

OverlapAdd::OverlapAdd(int fftSize, int overlap, bool doFft, bool doIfft)
    : engine(std::make_unique<MultiOutOverlapAdd>(fftSize, overlap, 1, doFft, doIfft))
{
    engine->addProcessor(&bridge);
}

OverlapAdd::~OverlapAdd() = default;

int OverlapAdd::getOutSamples(std::vector<float>* outSamples, int numSamples) const
{
    outSamples->resize((size_t)numSamples);
    return engine->getOutSamples(0, outSamples->data(), numSamples);
}

void OverlapAdd::processFFT(std::vector<std::complex<float>>* ioBuffer)
{
    for (auto* p : processors)
        p->processFFT(ioBuffer);
}

void OverlapAdd::Bridge::processFFT(const std::vector<std::complex<float>>& fftBuffer,
                                    std::vector<std::vector<std::complex<float>>>* outFftBuffers)
{
    (void)fftBuffer;
    // fftBuffer is ignored; output 0's buffer is edited in place, so the processors' changes are
    // what gets resynthesised.
    owner.processFFT(&(*outFftBuffers)[0]);
}
