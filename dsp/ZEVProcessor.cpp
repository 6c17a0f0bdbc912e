/*
 * Splits one channel into sines, transients and noise with two overlap-add engines in a chain. The
 * first engine uses long frames and splits the input into sines and a rest; the second uses short
 * frames and splits that rest into transients and noise. prepare() sizes both engines, the sines
 * delay and the scratch buffers from the sample rate, and it must run before process(). process()
 * cuts each block into pieces no longer than maxPieceSize and takes every piece through both
 * engines, the delay and the part levels before summing. The part buffers are scratch memory
 * reused by each piece, and the spans that getPart() returns point into them.
 */
#include "ZEVProcessor.h"

#include "RealFFT.h"
#include "SampleBuffers.h"

#include <algorithm>

namespace
{
constexpr int kOverlap = 4;

int longFftSizeFor(double sampleRate)
{
    // At 48 kHz this asks for 9600 samples, about 200 ms, before rounding to a power of two.
    return nearestPowerOfTwo((int)(sampleRate / 5.0));
}

int shortFftSizeFor(double sampleRate)
{
    // At 48 kHz this asks for 558 samples, about 11.6 ms, before rounding.
    return nearestPowerOfTwo((int)(sampleRate / 86.0));
}

// Short frames below this size cost little enough to run whole in the block that completes
// them, which keeps their hop out of the latency.
constexpr int kMinSpreadFftSize = 1024;
} // namespace

ZEVProcessor::ZEVProcessor() = default;

void ZEVProcessor::prepare(double sampleRate, int maxBlockSize, MultiOutOverlapAdd::Spread spread)
{
    const auto sr = (float)sampleRate;
    const int longFftSize = longFftSizeFor(sampleRate);
    const int shortFftSize = shortFftSizeFor(sampleRate);
    // The clamp keeps pieces at least one sample long, so process() still advances when the block
    // size is zero or negative.
    maxPieceSize = std::max(maxBlockSize, 1);

    sinesStep.prepare(longFftSize, kOverlap, sr);
    sinesEngine.prepare(longFftSize, kOverlap, maxPieceSize, spread);
    transientsStep.prepare(shortFftSize, kOverlap, sr);
    auto restSpread = spread;
    // Short frames below kMinSpreadFftSize are never spread, even when spreading is asked for.
    restSpread.on = spread.on && shortFftSize >= kMinSpreadFftSize;
    restEngine.prepare(shortFftSize, kOverlap, maxPieceSize, restSpread);

    // The sines wait for the second stage so that the three parts line up.
    sinesDelay.setDelay((float)(restEngine.getLatency() + transientsStep.getLatency()));
    // Clears any samples the delay holds from before, so no earlier audio reaches the output.
    sinesDelay.reset();

    // The gains stand at their values: no glide follows a preparation.
    for (auto& level : levels)
        level.prepare(sr);

    // The buffers are sized once here for the largest piece, so processPiece() needs no
    // allocation.
    for (auto* buffer : {&partBuffers[Part::sines], &partBuffers[Part::transients],
                         &partBuffers[Part::noise], &rest})
        buffer->assign((size_t)maxPieceSize, 0.0f);
    // Empty spans, so getPart() returns nothing until the next block.
    parts = {};
}

int ZEVProcessor::getLatency() const
{
    // Both paths come to this sum. The rest leaves the first engine and then goes through the
    // second. The sines leave the first engine and then wait in sinesDelay for as long as the
    // second stage takes.
    return sinesEngine.getLatency() + sinesStep.getLatency() + restEngine.getLatency() +
           transientsStep.getLatency();
}

long long ZEVProcessor::getWorkDone() const
{
    return sinesEngine.getWorkDone() + restEngine.getWorkDone();
}

long long ZEVProcessor::getLargestStepWork() const
{
    long long largest = 0;
    // Finds the single costliest step across both engines' frame schedules.
    for (const auto* engine : {&sinesEngine, &restEngine})
        for (int step = 0; step < engine->getStepsPerFrame(); ++step)
            largest = std::max(largest, engine->getStepWork(step));
    return largest;
}

void ZEVProcessor::process(SampleSpan input, float* output)
{
    const int total = (int)input.size();
    for (int done = 0; done < total;)
    {
        // For example, 1000 samples with maxPieceSize 256 go as pieces of 256, 256, 256 and 232.
        const int n = std::min(total - done, maxPieceSize);
        // processPiece() reads all of a piece's input before it writes that piece's output, so
        // output may be the same pointer as input.
        processPiece(input.data() + done, output + done, n);
        done += n;
    }
}

void ZEVProcessor::processPiece(const float* input, float* output, int n)
{
    float* sines = partBuffers[Part::sines].data();
    float* transients = partBuffers[Part::transients].data();
    float* noise = partBuffers[Part::noise].data();

    float* const sinesOutputs[] = {sines, rest.data()};
    // The second output of the first engine is the rest, so this call must come before restEngine
    // reads rest.
    sinesEngine.process({input, (size_t)n}, sinesOutputs);
    float* const restOutputs[] = {transients, noise};
    restEngine.process({rest.data(), (size_t)n}, restOutputs);
    // The sines are delayed only after the second stage, to line up with transients and noise.
    sinesDelay.processSamples(sines, n);

    for (Part part : kParts)
    {
        // Each part is levelled in place, so the span recorded next shows the part as it enters
        // the sum.
        levels[part].process(partBuffers[part].data(), n);
        parts[part] = {partBuffers[part].data(), (size_t)n};
    }

    for (int i = 0; i < n; ++i)
        output[i] = (transients[i] + sines[i]) + noise[i];
}
