#include "MultiOutOverlapAdd.h"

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

MultiOutOverlapAdd::MultiOutOverlapAdd(int numOutputs_, FrameStep& frameStep_)
    : frameStep(frameStep_), numOutputs(std::max(numOutputs_, 0))
{
}

MultiOutOverlapAdd::~MultiOutOverlapAdd() = default;

void MultiOutOverlapAdd::prepare(int newFftSize, int newOverlap, int newMaxBlockSize,
                                 Spread newSpread)
{
    if (fft == nullptr || newFftSize != fftSize)
        fft = std::make_unique<RealFFT>(orderOf(newFftSize));
    fftSize = newFftSize;
    overlap = newOverlap;
    maxBlockSize = std::max(newMaxBlockSize, 1);
    spread = newSpread;
    spread.numLanes = std::max(spread.numLanes, 1);
    spread.lane = std::clamp(spread.lane, 0, spread.numLanes - 1);
    spread.shift = std::clamp(spread.shift, 0.0, 1.0);

    const auto n = (size_t)fftSize;
    const auto outs = (size_t)numOutputs;
    inputFrame.assign(n, 0.0f);
    accumScratch.assign(n, 0.0f);
    spectrum.assign(n / 2 + 1, {});
    outputFrames.assign(outs, std::vector<float>(n, 0.0f));
    outputSpectra.assign(outs, Spectrum(n / 2 + 1));

    // The input ring holds at most fftSize waiting samples plus one piece of a block.
    inputBuffer.reset(2 * fftSize);
    accumBuffers.resize(outs);
    for (auto& acc : accumBuffers)
        acc.reset(fftSize);
    zeroHop.assign((size_t)getHop(), 0.0f);

    // After a take, less than two hops stay queued; a piece adds at most its length and a hop.
    outQueues.resize(outs);
    for (auto& q : outQueues)
        q.setCapacity(fftSize + maxBlockSize + 3 * getHop());

    makeWindows();
    reset();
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

void MultiOutOverlapAdd::process(SampleSpan input, float* const* outputs)
{
    // Pieces no longer than the output queues were sized for; frames are the same either way.
    const float* src = input.data();
    for (int done = 0, total = (int)input.size(); done < total;)
    {
        const int n = std::min(total - done, maxBlockSize);
        feed(src + done, n);
        for (int k = 0; k < numOutputs; ++k)
        {
            outQueues[(size_t)k].read(outputs[k] + done, n);
            outQueues[(size_t)k].flush(n);
        }
        done += n;
    }
}

void MultiOutOverlapAdd::feed(const float* src, int remaining)
{
    // Pieces that the input ring can hold.
    const int maxPiece = inputBuffer.getCapacity() - 1 - fftSize;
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
            if (!spread.on)
                finishFrame();
        }
    }
    advanceFrame();
}

int MultiOutOverlapAdd::getStepsPerFrame() const
{
    // The transform, its scaling, the slices, and per output an inverse transform and an
    // overlap-add.
    return 2 + frameStep.getNumSlices() + 2 * numOutputs;
}

long long MultiOutOverlapAdd::getStepWork(int step) const
{
    // Measured: a transform costs about as much as fftSize bins of slices; sharing the spectrum
    // and an overlap-add about a quarter of that.
    const int slices = frameStep.getNumSlices();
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
    const long long laneStart = hop * spread.lane / spread.numLanes;
    const long long width = hop * (spread.lane + 1) / spread.numLanes - laneStart;
    const long long begin = laneStart + (long long)(spread.shift * (double)width);
    const long long end = begin + width;
    progress = std::clamp(progress, 0LL, hop);
    if (width <= 0)
        return progress >= begin ? frameWork : 0;
    const long long covered = std::clamp(progress, begin, std::min(end, hop)) - begin +
                              std::clamp(progress, 0LL, std::max(end - hop, 0LL));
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
        frameStep.processSlice(step - 2, spectrum, outputSpectra.data());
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

    for (auto& out : outputSpectra)
        out = spectrum;
}

void MultiOutOverlapAdd::transformInverse(int k)
{
    fft->performRealOnlyInverseTransform(
        reinterpret_cast<const float*>(outputSpectra[(size_t)k].data()),
        outputFrames[(size_t)k].data());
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

void MultiOutOverlapAdd::reset()
{
    // Same sizes as prepare gave them: the buffers are refilled in place.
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
