#include "BlockWork.h"

#include <gtest/gtest.h>

// Spread over the hop, a frame's work is a ramp that the blocks follow step by step, and no
// step is larger than a leaf transform: no block of 64 samples or more carries more than three
// times the mean block's work, at any rate the plug-in runs at. The steps' costs are the
// engines' own work units, so this holds on any machine (xqzev_block_bench work prints them).
TEST(BlockWork, NoBlockCarriesMoreThanThreeMeanBlocks)
{
    for (double rate : kBlockWorkRates)
        for (int block : {64, 128})
        {
            const auto work = measureBlockWork(rate, block);
            EXPECT_LE((double)work.largestBlock, 3.0 * work.meanPerBlock)
                << rate << " Hz, blocks of " << block;
            EXPECT_LT((double)work.largestStep, 1.5 * work.meanPerBlock)
                << rate << " Hz, blocks of " << block;
        }
}
