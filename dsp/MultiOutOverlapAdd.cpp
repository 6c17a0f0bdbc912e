#include "MultiOutOverlapAdd.h"

#include "SampleBuffers.h"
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

MultiOutOverlapAdd::MultiOutOverlapAdd(int fftSize_, int overlap_, int numOutputs_)
    : overlap(overlap_), numOutputs(numOutputs_)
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
        q.setCapacity(queueCapacity());
    restart();
}

void MultiOutOverlapAdd::setSpread(bool shouldSpread, int newLane, int newNumLanes, double newShift)
{
    spread = shouldSpread;
    numLanes = std::max(newNumLanes, 1);
    lane = std::clamp(newLane, 0, numLanes - 1);
    shift = std::clamp(newShift, 0.0, 1.0);
    resetStreams();
}

void MultiOutOverlapAdd::setMaxBlockSize(int n)
{
    maxBlockSize = n;
    for (auto& q : outQueues)
        q.setCapacity(queueCapacity());
}

int MultiOutOverlapAdd::queueCapacity() const
{
    // After a take, less than two hops stay queued; a feed adds at most a block and a hop.
    return fftSize + maxBlockSize + 3 * getHop();
}

void MultiOutOverlapAdd::makeWindows()
{
    Window::makeOverlapAddWindows(fftSize, overlap, &analysisWindow, &synthesisWindow);

    // Each output sample is the sum of the window products of the frames over it, times the
    // forward scaling 2 / hop: dividing by exactly that sum, position by position, gives an
    // unchanged spectrum back at unity.
    const int hop = getHop();
    resynthesisGain.assign((size_t)std::max(hop, 0), 0.0f);
    for (int j = 0; j < hop; ++j)
    {
        double sum = 0.0;
        for (int i = j; i < fftSize; i += hop)
            sum += (double)analysisWindow[(size_t)i] * (double)synthesisWindow[(size_t)i];
        resynthesisGain[(size_t)j] = sum > 0.0 ? (float)((double)hop / (2.0 * sum)) : 0.0f;
    }
}

void MultiOutOverlapAdd::feed(SampleSpan samples)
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
        samplesFed += n;

        // A frame needs strictly more than fftSize waiting samples. The one before it is due
        // by then at the latest.
        while (inputBuffer.getAvailable() > fftSize)
        {
            finishFrame();
            captureFrame();
            if (!spread)
                finishFrame();
        }
    }
    advanceFrame();
}

int MultiOutOverlapAdd::getStepsPerFrame() const
{
    // The transform, its scaling, the slices, and per output an inverse transform and an
    // overlap-add.
    return 2 + getNumSlices() + 2 * numOutputs;
}

long long MultiOutOverlapAdd::getStepWork(int step) const
{
    // Measured: a transform costs about as much as fftSize bins of slices; sharing the spectrum
    // and an overlap-add about a quarter of that.
    const int slices = getNumSlices();
    if (step == 0)
        return fftSize;
    if (step == 1)
        return std::max(fftSize / 4, 1);
    if (step < 2 + slices)
        return std::max(2LL * fftSize / slices, 1LL);
    if (step < 2 + slices + numOutputs)
        return fftSize;
    return std::max(fftSize / 4, 1);
}

long long MultiOutOverlapAdd::getWorkPerFrame() const
{
    long long work = 0;
    for (int step = 0; step < getStepsPerFrame(); ++step)
        work += getStepWork(step);
    return work;
}

int MultiOutOverlapAdd::getNumSlices() const
{
    return processor != nullptr ? processor->getNumSlices() : 0;
}

void MultiOutOverlapAdd::captureFrame()
{
    inputBuffer.peek(inputFrame.data(), fftSize);
    inputBuffer.advance(getHop());
    ++framesCaptured;
    framePending = true;
    frameSteps = getStepsPerFrame();
    frameStepsDone = 0;
    frameWork = getWorkPerFrame();
    frameWorkDone = 0;
}

void MultiOutOverlapAdd::finishFrame()
{
    while (framePending)
        runStep(frameStepsDone);
}

void MultiOutOverlapAdd::advanceFrame()
{
    if (!framePending)
        return;
    // The pending frame's last sample is stream sample fftSize + (k - 1) hops, counted from 0.
    const long long last = (long long)fftSize + (framesCaptured - 1) * getHop();
    const long long due = workDueAt(samplesFed - last);
    while (framePending && frameWorkDone < due)
        runStep(frameStepsDone);
}

long long MultiOutOverlapAdd::workDueAt(long long progress) const
{
    // Progress runs from 1 (the block that completed the frame) to hop (its output is due
    // next); over this lane's share of that span the work falls due in proportion. A shifted
    // lane that passes the hop's end covers the hop's start instead.
    const long long hop = getHop();
    const long long width = hop * (lane + 1) / numLanes - hop * lane / numLanes;
    const long long begin = hop * lane / numLanes + (long long)(shift * (double)width);
    const long long end = begin + width;
    progress = std::clamp(progress, 0LL, hop);
    if (width <= 0)
        return progress >= begin ? frameWork : 0;
    const long long covered = std::clamp(progress, begin, std::min(end, hop)) - begin +
                              std::clamp(progress, 0LL, std::max(end - hop, 0LL));
    if (covered <= 0)
        return 0;
    if (covered >= width)
        return frameWork;
    return (frameWork * covered + width - 1) / width;
}

void MultiOutOverlapAdd::runStep(int step)
{
    const int slices = frameSteps - 2 - 2 * numOutputs;
    if (step == 0)
        transformForward();
    else if (step == 1)
        shareSpectrum();
    else if (step < 2 + slices)
        processSlice(step - 2);
    else if (step < 2 + slices + numOutputs)
        transformInverse(step - 2 - slices);
    else
        overlapAdd(step - 2 - slices - numOutputs);

    const long long work = getStepWork(step);
    workDoneInAll += work;
    frameWorkDone += work;
    if (++frameStepsDone == frameSteps)
        framePending = false;
}

void MultiOutOverlapAdd::transformForward()
{
    for (int i = 0; i < fftSize; ++i)
        inputFrame[(size_t)i] *= analysisWindow[(size_t)i];
    // Bins 0 ... n/2 as (re, im) pairs: the layout of the spectrum itself.
    fft->performRealOnlyForwardTransform(inputFrame.data(),
                                         reinterpret_cast<float*>(spectrum.data()));
}

void MultiOutOverlapAdd::shareSpectrum()
{
    const float scale = (float)(2.0 / (double)getHop());
    for (auto& bin : spectrum)
        bin = {bin.real() * scale, bin.imag() * scale};

    outputSpectra.resize((size_t)numOutputs);
    for (auto& out : outputSpectra)
        out = spectrum;
}

void MultiOutOverlapAdd::processSlice(int slice)
{
    processor->processSlice(slice, spectrum, &outputSpectra);
}

void MultiOutOverlapAdd::transformInverse(int k)
{
    auto& frame = outputFrames[(size_t)k];
    // A processor that left fewer spectra than outputs silences the missing ones.
    if ((size_t)k >= outputSpectra.size() || outputSpectra[(size_t)k].size() < spectrum.size())
    {
        SampleBuffers::fillZero(&frame);
        return;
    }
    const auto& outSpectrum = outputSpectra[(size_t)k];
    fft->performRealOnlyInverseTransform(reinterpret_cast<const float*>(outSpectrum.data()),
                                         frame.data());
}

void MultiOutOverlapAdd::overlapAdd(int k)
{
    const int hop = getHop();
    auto& frame = outputFrames[(size_t)k];
    auto& acc = accumBuffers[(size_t)k];
    for (int i = 0; i < fftSize; ++i)
        frame[(size_t)i] *= synthesisWindow[(size_t)i];

    acc.add(frame.data(), fftSize);
    acc.peek(accumScratch.data(), hop);
    acc.advance(hop);
    for (int j = 0; j < hop; ++j)
        accumScratch[(size_t)j] *= resynthesisGain[(size_t)j];
    acc.push(zeroHop.data(), hop);

    outQueues[(size_t)k].append(accumScratch.data(), hop);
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
        q.appendZeros(getLatency());
    }
    samplesFed = 0;
    framesCaptured = 0;
    workDoneInAll = 0;
    framePending = false;
    frameStepsDone = 0;
    frameWorkDone = 0;
}
