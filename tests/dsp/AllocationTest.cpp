#include "AllocationCounter.h"
#include "LinkwitzRileyFilter.h"
#include "Delay.h"
#include "MultiOutOverlapAdd.h"
#include "MagnitudeAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>

// Once buffers have their size for a block length, steady processing touches no heap.
TEST(Allocation, SteadyProcessingAllocatesNothing)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    for (int blockLength : {1, 100, 512, 4096})
    {
        MultiOutOverlapAdd engine(8192, 4, 2);
        MultiOutOverlapAdd small(512, 4, 2);
        MagnitudeAnalyser analyser(2048, 4);
        LinkwitzRileyFilter lowPass(LinkwitzRileyFilter::Type::lowPass, 44100.0f, 1000.0f);
        Delay delay(2048);
        delay.setDelay(15104);

        std::vector<float> block((size_t)blockLength);
        std::vector<std::vector<float>> outs, smallOuts;
        std::vector<float> low;
        low.reserve((size_t)blockLength);
        std::vector<float> magnsCopy;

        auto runBlock = [&](int i)
        {
            for (size_t j = 0; j < block.size(); ++j)
                block[j] = std::sin(0.01f * (float)(i * blockLength + (int)j));
            engine.feed(block);
            engine.flushOutSamples(engine.getOutSamples(&outs, blockLength));
            small.feed(outs[1]);
            small.flushOutSamples(small.getOutSamples(&smallOuts, blockLength));
            analyser.feed(block);
            analyser.getMagnitudes(&magnsCopy);
            low.assign(block.begin(), block.end());
            lowPass.process(&low);
            delay.processSamples(&low);
        };

        int i = 0;
        for (; i * blockLength < 40000; ++i)
            runBlock(i);

        AllocationScope scope;
        for (int end = i + 20000 / blockLength + 2; i < end; ++i)
            runBlock(i);
        EXPECT_EQ(scope.getCount(), 0) << "block length " << blockLength;
    }
}

// Reserved for a maximum block, the display's magnitudes need no first block to grow: every
// length up to the maximum comes first, rising, and the analyser takes its first frames
// meanwhile.
TEST(Allocation, ReservedPartsAllocateNothingFromTheFirstBlock)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    constexpr int maxBlock = 512;
    MagnitudeAnalyser analyser(2048, 4);

    std::vector<float> block;
    block.reserve(maxBlock);
    std::vector<float> magnsCopy(2048 / 2 + 1);

    AllocationScope scope;
    for (int n = 1; n <= maxBlock; ++n)
    {
        block.assign((size_t)n, 0.25f);
        analyser.feed(block);
    }
    analyser.getMagnitudes(&magnsCopy);
    EXPECT_EQ(scope.getCount(), 0);
    EXPECT_EQ(magnsCopy.size(), 2048u / 2 + 1);
}

TEST(Allocation, TheCounterSeesTheCAllocator)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    static void* volatile sink;
    AllocationScope scope;
    sink = malloc(16);
    free(sink);
    sink = new int(3);
    delete static_cast<int*>(sink);
    EXPECT_GE(scope.getCount(), 2);
}
