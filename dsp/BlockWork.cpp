/*
 * Runs stereo processors on silent blocks and reads their work counters around each block,
 * recording the largest single step, the largest block and the mean per block after a warm-up.
 */
#include "BlockWork.h"

#include "ZEVProcessor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

BlockWork measureBlockWork(double sampleRate, int blockLength, int numInstances)
{
    constexpr int kChannels = 2;
    std::vector<std::unique_ptr<ZEVProcessor>> processors;
    for (int i = 0; i < numInstances; ++i)
    {
        // The fractional part spreads the shifts: instance 1 gets about 0.618, instance 2 about
        // 0.236.
        const double golden = 0.6180339887498949 * (double)i;
        for (int c = 0; c < kChannels; ++c)
        {
            processors.push_back(std::make_unique<ZEVProcessor>());
            processors.back()->prepare(sampleRate, blockLength,
                                       {true, c, kChannels, golden - std::floor(golden)});
        }
    }

    // The schedule repeats with the long frames' hop: past the first frames, a few of them
    // hold every pattern the blocks meet, and the mean is exact.
    const int period = std::max(processors[0]->getWorkPeriod(), blockLength);
    // E.g. a latency of 4096 with blocks of 512 skips 17 blocks; at least one instance is needed,
    // since processors[0] is read.
    const long long warmUp = 2LL * processors[0]->getLatency() / blockLength + 1;
    // Never fewer than four blocks, because period is at least blockLength.
    const long long measured = 4LL * period / blockLength;

    BlockWork result;
    for (const auto& p : processors)
        result.largestStep = std::max(result.largestStep, p->getLargestStepWork());

    const std::vector<float> silence((size_t)blockLength, 0.0f);
    std::vector<float> out((size_t)blockLength);
    long long total = 0;
    for (long long b = 0; b < warmUp + measured; ++b)
    {
        long long before = 0, after = 0;
        for (auto& p : processors)
        {
            // Counters are summed over every processor, so after - before is the block's cost
            // across all instances.
            before += p->getWorkDone();
            p->process(silence, out.data());
            after += p->getWorkDone();
        }
        if (b < warmUp)
            continue;
        total += after - before;
        result.largestBlock = std::max(result.largestBlock, after - before);
    }
    result.meanPerBlock = (double)total / (double)measured;
    return result;
}
