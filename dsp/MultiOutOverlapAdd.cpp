#include "MultiOutOverlapAdd.h"

#include "Utils.h"
#include "Window.h"

#include <algorithm>
#include <cmath>

namespace
{
int orderOf(int n)
{
    return (int)std::log2((double)n);
}
} // namespace

MultiOutOverlapAdd::MultiOutOverlapAdd(int fftSize_, int overlap_, int numOutputs_, bool doFft_,
                                       bool doIfft_)
    : overlap(overlap_), numOutputs(numOutputs_), doFft(doFft_), doIfft(doIfft_)
{
    outQueues.resize((size_t)std::max(numOutputs, 0));
    setFftSize(fftSize_);
}

MultiOutOverlapAdd::~MultiOutOverlapAdd() = default;

void MultiOutOverlapAdd::setFftSize(int n)
{
    fftSize = n;
    fft = std::make_unique<RealFFT>(orderOf(n));

    const size_t outs = (size_t)std::max(numOutputs, 0);
    inputFrame.assign((size_t)n, 0.0f);
    accumScratch.assign((size_t)n, 0.0f);
    spectrum.assign((size_t)(n / 2 + 1), {});
    outputFrames.assign(outs, std::vector<float>((size_t)n, 0.0f));
    outputSpectra.assign(outs, std::vector<std::complex<float>>((size_t)(n / 2 + 1)));

    resetStreams();
    makeWindows();
}

void MultiOutOverlapAdd::setOverlap(int k)
{
    overlap = k;
    resetStreams();
    makeWindows();
}

void MultiOutOverlapAdd::resetStreams()
{
    // The input ring holds at most fftSize waiting samples plus one piece of a block.
    inputBuffer.reset(2 * fftSize);
    accumBuffers.resize((size_t)std::max(numOutputs, 0));
    for (auto& acc : accumBuffers)
        acc.reset(fftSize);
    zeroHop.assign((size_t)std::max(getHop(), 0), 0.0f);

    for (auto& q : outQueues)
    {
        q.clear();
        q.setCapacity(queueCapacity());
        if (doIfft)
            q.appendZeros(fftSize);
    }
}

void MultiOutOverlapAdd::setMaxBlockSize(int n)
{
    maxBlockSize = n;
    for (auto& q : outQueues)
        q.setCapacity(queueCapacity());
}

int MultiOutOverlapAdd::queueCapacity() const
{
    // After a take, less than a hop stays queued; a feed adds at most a block and a hop.
    return fftSize + maxBlockSize + 2 * getHop();
}

void MultiOutOverlapAdd::makeWindows()
{
    Window::makeOverlapAddWindows(fftSize, overlap, &analysisWindow, &synthesisWindow);
}

void MultiOutOverlapAdd::addProcessor(MultiOutOverlapAddProcessor* processor)
{
    processors.push_back(processor);
}

void MultiOutOverlapAdd::feed(const std::vector<float>& samples)
{
    // Larger blocks go in pieces that the input ring can hold; frames are the same either way.
    const int maxPiece = inputBuffer.getCapacity() - 1 - fftSize;
    const float* src = samples.data();
    int remaining = (int)samples.size();
    while (remaining > 0)
    {
        const int n = std::min(remaining, maxPiece);
        inputBuffer.push(src, n);
        src += n;
        remaining -= n;

        // A frame needs strictly more than fftSize waiting samples.
        while (inputBuffer.getAvailable() > fftSize)
            processFrame();
    }
}

void MultiOutOverlapAdd::processFrame()
{
    const int hop = getHop();
    inputBuffer.peek(inputFrame.data(), fftSize);
    inputBuffer.advance(hop);

    if (doFft)
    {
        for (int i = 0; i < fftSize; ++i)
            inputFrame[(size_t)i] *= analysisWindow[(size_t)i];
        // Bins 0 ... n/2 as (re, im) pairs: the layout of the spectrum itself.
        fft->performRealOnlyForwardTransform(inputFrame.data(),
                                             reinterpret_cast<float*>(spectrum.data()));
    }

    const float scale = (float)(2.0 / (double)hop);
    for (auto& bin : spectrum)
        bin = {bin.real() * scale, bin.imag() * scale};

    outputSpectra.resize((size_t)numOutputs);
    for (auto& out : outputSpectra)
        out = spectrum;

    processFFT(spectrum, &outputSpectra);

    if (doIfft)
        resynthesise();
}

void MultiOutOverlapAdd::resynthesise()
{
    const int hop = getHop();
    const float gain = (float)((double)fftSize * 0.66 * 0.5);

    for (int k = 0; k < numOutputs; ++k)
    {
        auto& frame = outputFrames[(size_t)k];
        // A processor that left fewer spectra than outputs silences the missing ones.
        if ((size_t)k >= outputSpectra.size() ||
            outputSpectra[(size_t)k].size() < spectrum.size())
        {
            Utils::fillZero(&frame);
            continue;
        }
        const auto& spec = outputSpectra[(size_t)k];
        fft->performRealOnlyInverseTransform(reinterpret_cast<const float*>(spec.data()),
                                             frame.data());
        Utils::multValue(&frame, gain);
    }

    processSamples(&outputFrames);

    for (int k = 0; k < numOutputs; ++k)
    {
        auto& frame = outputFrames[(size_t)k];
        auto& acc = accumBuffers[(size_t)k];
        for (int i = 0; i < fftSize; ++i)
            frame[(size_t)i] *= synthesisWindow[(size_t)i];

        acc.add(frame.data(), fftSize);
        acc.peek(accumScratch.data(), hop);
        acc.advance(hop);
        acc.push(zeroHop.data(), hop);

        outQueues[(size_t)k].append(accumScratch.data(), hop);
    }
}

int MultiOutOverlapAdd::getOutSamples(std::vector<std::vector<float>>* outSamples,
                                      int numSamples) const
{
    outSamples->resize((size_t)numOutputs);
    int count = numSamples;
    for (int k = 0; k < numOutputs; ++k)
    {
        auto& out = (*outSamples)[(size_t)k];
        out.resize((size_t)numSamples);
        count = getOutSamples(k, out.data(), numSamples);
    }
    return count;
}

int MultiOutOverlapAdd::getOutSamples(int output, float* dst, int numSamples) const
{
    return outQueues[(size_t)output].read(dst, numSamples);
}

void MultiOutOverlapAdd::flushOutSamples(int numSamples)
{
    for (auto& q : outQueues)
        q.flush(numSamples);
}

void MultiOutOverlapAdd::restart()
{
    // Same sizes as resetStreams gave them: the buffers are refilled in place.
    inputBuffer.reset(inputBuffer.getCapacity());
    for (auto& acc : accumBuffers)
        acc.reset(acc.getCapacity());
    for (auto& q : outQueues)
    {
        q.clear();
        if (doIfft)
            q.appendZeros(fftSize);
    }
}

void MultiOutOverlapAdd::clearOutSamples()
{
    for (auto& q : outQueues)
        q.clear();
}

void MultiOutOverlapAdd::processFFT(const std::vector<std::complex<float>>& fftBuffer,
                                    std::vector<std::vector<std::complex<float>>>* outFftBuffers)
{
    for (auto* p : processors)
        p->processFFT(fftBuffer, outFftBuffers);
}

void MultiOutOverlapAdd::processSamples(std::vector<std::vector<float>>* ioBuffers)
{
    for (auto* p : processors)
        p->processSamples(ioBuffers);
}
