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
        fft = std::make_unique<SplitRealFFT>(orderOf(newFftSize));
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
    // Sized in place: a temporary to copy from would stay behind in the arena.
    outputFrames.resize(outs);
    for (auto& frame : outputFrames)
        frame.assign(n, 0.0f);
    outputSpectra.resize(outs);
    for (auto& out : outputSpectra)
        out.assign(n / 2 + 1, {});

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
    makeSteps();
    reset();
}

void MultiOutOverlapAdd::addPieces(Step step, int items, long long work)
{
    const auto pieces = (int)std::min<long long>(
        std::max((work + kMaxStepWork - 1) / kMaxStepWork, 1LL), std::max(items, 1));
    for (int i = 0; i < pieces; ++i)
    {
        step.begin = (int)((long long)items * i / pieces);
        step.end = (int)((long long)items * (i + 1) / pieces);
        step.work = std::max(work * step.end / items - work * step.begin / items, 1LL);
        steps.push_back(step);
    }
}

void MultiOutOverlapAdd::makeSteps()
{
    // Costs relative to a transform of fftSize points, measured step by step with blocks at
    // real-time pace (cold caches) and back to back: the separation's slices together about
    // four transforms, sharing the spectrum three eighths of one, an overlap-add half of one.
    using Kind = Step::Kind;
    steps.clear();
    const int passes = fft->getNumPasses();
    for (int pass = 0; pass < passes; ++pass)
        addPieces({Kind::forwardPass, pass, 0, 0, 0, 0}, fft->getPassItems(pass, false),
                  fft->getPassWork(pass, false));

    const int bins = fftSize / 2 + 1;
    addPieces({Kind::share, 0, 0, 0, 0, 0}, bins, std::max(3 * fftSize / 8, 1));

    const int slices = frameStep.getNumSlices();
    for (int slice = 0; slice < slices; ++slice)
        steps.push_back({Kind::slice, slice, 0, 0, 0, std::max(4LL * fftSize / slices, 1LL)});

    for (int k = 0; k < numOutputs; ++k)
        for (int pass = 0; pass < passes; ++pass)
            addPieces({Kind::inversePass, pass, k, 0, 0, 0}, fft->getPassItems(pass, true),
                      fft->getPassWork(pass, true));
    for (int k = 0; k < numOutputs; ++k)
        addPieces({Kind::overlapAdd, 0, k, 0, 0, 0}, fftSize, std::max(fftSize / 2, 1));

    workPerFrame = 0;
    for (const auto& step : steps)
        workPerFrame += step.work;
}

void MultiOutOverlapAdd::makeWindows()
{
    std::vector<float> analysis, synthesis;
    Window::makeOverlapAddWindows(fftSize, overlap, &analysis, &synthesis);
    analysisWindow.assign(analysis.begin(), analysis.end());
    synthesisWindow.assign(synthesis.begin(), synthesis.end());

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

void MultiOutOverlapAdd::captureFrame()
{
    inputBuffer.peek(inputFrame.data(), fftSize);
    inputBuffer.advance(getHop());
    ++framesCaptured;
    framePending = true;
    frameStepsDone = 0;
    frameWork = workPerFrame;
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
    // A step runs once the work due reaches its middle: a block then strays from its share by
    // half a step either way, not by a whole one. The last step is due by the hop's end.
    const long long due = workDueAt(samplesFed - last);
    while (framePending && frameWorkDone + steps[(size_t)frameStepsDone].work / 2 < due)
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

void MultiOutOverlapAdd::runStep(int index)
{
    const Step& step = steps[(size_t)index];
    switch (step.kind)
    {
    case Step::Kind::forwardPass:
        // The leaves read the frame through the analysis window.
        fft->forwardPass(step.index, step.begin, step.end, inputFrame.data(),
                         reinterpret_cast<float*>(spectrum.data()), analysisWindow.data());
        break;
    case Step::Kind::share:
        shareSpectrum(step.begin, step.end);
        break;
    case Step::Kind::slice:
        frameStep.processSlice(step.index, spectrum, outputSpectra.data());
        break;
    case Step::Kind::inversePass:
        fft->inversePass(step.index, step.begin, step.end,
                         reinterpret_cast<const float*>(outputSpectra[(size_t)step.output].data()),
                         outputFrames[(size_t)step.output].data());
        break;
    case Step::Kind::overlapAdd:
        overlapAdd(step.output, step.begin, step.end);
        break;
    }

    workDoneInAll += step.work;
    frameWorkDone += step.work;
    if (++frameStepsDone == (int)steps.size())
        framePending = false;
}

void MultiOutOverlapAdd::shareSpectrum(int begin, int end)
{
    const float scale = (float)(2.0 / (double)getHop());
    for (int i = begin; i < end; ++i)
    {
        auto& bin = spectrum[(size_t)i];
        bin = {bin.real() * scale, bin.imag() * scale};
    }
    if (frameStep.writesEveryOutputBin())
        return;
    for (auto& out : outputSpectra)
        std::copy(spectrum.begin() + begin, spectrum.begin() + end, out.begin() + begin);
}

void MultiOutOverlapAdd::overlapAdd(int k, int begin, int end)
{
    auto& acc = accumBuffers[(size_t)k];
    acc.addProducts(outputFrames[(size_t)k].data() + begin, synthesisWindow.data() + begin,
                    end - begin, begin);
    if (end < fftSize)
        return;

    // The frame is in: the hop at the front of the sum is complete.
    const int hop = getHop();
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
