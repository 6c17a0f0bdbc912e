/*
 * Counts heap allocations with AllocationScope while DSP objects process audio. The first test
 * checks that none happen once everything is prepared; the second that the counter sees malloc and
 * new at all. For each block length, the first test builds two chained MultiOutOverlapAdd engines,
 * a MagnitudeAnalyser, a low-pass filter and a delay. It then runs about 60000 samples of a sine
 * through them inside the scope.
 */
#include "AllocationCounter.h"
#include "Delay.h"
#include "LinkwitzRileyFilter.h"
#include "MagnitudeAnalyser.h"
#include "MultiOutOverlapAdd.h"
#include "PassThroughStep.h"

#include <gtest/gtest.h>

#include <cmath>

// Everything is sized in prepare: from the first block on, nothing touches the heap, whatever
// the block length up to the prepared maximum.
TEST(Allocation, NothingAllocatesFromTheFirstBlockAfterPrepare)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    for (int blockLength : {1, 100, 512, 4096})
    {
        PassThroughStep step;
        MultiOutOverlapAdd engine(2, step);
        // The first engine splits each block into sines and rest, and the second splits that rest
        // into transients and noise.
        engine.prepare(8192, 4, blockLength, {true});
        MultiOutOverlapAdd small(2, step);
        small.prepare(512, 4, blockLength);
        MagnitudeAnalyser analyser;
        analyser.prepare(2048, 4);
        LinkwitzRileyFilter lowPass(LinkwitzRileyFilter::Type::lowPass, 44100.0f, 1000.0f);
        Delay delay(2048);
        delay.setDelay(15104);

        const auto n = (size_t)blockLength;
        std::vector<float> block(n), sines(n), rest(n), transients(n), noise(n), low(n);
        std::vector<float> magnsCopy(2048 / 2 + 1);

        // The scope opens only after every object and buffer is built, so only the processing loop
        // is counted.
        AllocationScope scope;
        // Runs until about 60000 samples have passed: 118 blocks of 512, or 15 blocks of 4096.
        for (int i = 0; i * blockLength < 60000; ++i)
        {
            for (size_t j = 0; j < n; ++j)
                block[j] = std::sin(0.01f * (float)((size_t)i * n + j));
            float* const first[] = {sines.data(), rest.data()};
            engine.process(block, first);
            float* const second[] = {transients.data(), noise.data()};
            small.process(rest, second);
            analyser.process(block);
            // The target was sized in advance to 2048/2 + 1 = 1025 entries.
            analyser.getMagnitudes(&magnsCopy);
            // Assigning a vector of equal size reuses its existing storage.
            low = block;
            lowPass.process(low.data(), blockLength);
            delay.processSamples(low.data(), blockLength);
        }
        EXPECT_EQ(scope.getCount(), 0) << "block length " << blockLength;
    }
}

TEST(Allocation, TheCounterSeesTheCAllocator)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    // Storing each pointer in a volatile static keeps the allocations from being dropped as
    // unused.
    static void* volatile sink;
    AllocationScope scope;
    sink = malloc(16);
    free(sink);
    sink = new int(3);
    delete static_cast<int*>(sink);
    // At least two are counted, one from malloc and one from new.
    EXPECT_GE(scope.getCount(), 2);
}
