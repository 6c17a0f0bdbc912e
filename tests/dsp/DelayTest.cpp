/*
 * Checks a sample delay line against hand-traced outputs: whole-sample lag, what a delay change
 * does to samples already queued, and block and write-only paths against the per-sample one. It
 * also checks the cyclic buffer edits and a one-pole smoother. Inputs are mostly the integers 1,
 * 2, 3, so each output names its input.
 */
#include "Delay.h"
#include "DelayRing.h"
#include "ParamSmoother.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Feeds the integers from to to, both included, through one line, which keeps its state between
// calls.
std::vector<float> run(Delay& d, int from, int to)
{
    std::vector<float> out;
    for (int i = from; i <= to; ++i)
        out.push_back(d.processSample((float)i));
    return out;
}
} // namespace

TEST(Delay, DelaysByWholeSamples)
{
    Delay d(5);
    // Input n comes out as n - 5, with zeros until the line fills.
    EXPECT_EQ(run(d, 1, 8), (std::vector<float>{0, 0, 0, 0, 0, 1, 2, 3}));

    Delay zero(0);
    EXPECT_EQ(run(zero, 1, 3), (std::vector<float>{0, 1, 2}));
}

TEST(Delay, GrowingRepeatsTheNewestSample)
{
    Delay d(5);
    run(d, 1, 20);
    d.setDelay(8);
    // Input 21 would give 16 at lag 5. The queued 16 to 20 still come out, 20 repeats for the
    // three added samples, then input 29 gives 29 - 8 = 21.
    EXPECT_EQ(run(d, 21, 29), (std::vector<float>{16, 17, 18, 19, 20, 20, 20, 20, 21}));
}

TEST(Delay, ShrinkingDropsTheNewestSamples)
{
    Delay d(8);
    run(d, 1, 20);
    d.setDelay(5);
    // The queued 13 to 17 come out, the three newest (18 to 20) are dropped, and input 26 gives 26
    // - 5 = 21.
    EXPECT_EQ(run(d, 21, 27), (std::vector<float>{13, 14, 15, 16, 17, 21, 22}));
}

TEST(Delay, ShrinkAndGrowAcrossTheRingEnd)
{
    // Same as above at every ring phase: the output never jumps back in time.
    for (int fed = 20; fed < 40; ++fed)
    {
        Delay d(8);
        run(d, 1, fed);
        d.setDelay(5);
        const auto out = run(d, fed + 1, fed + 7);
        EXPECT_EQ(
            out, (std::vector<float>{(float)fed - 7, (float)fed - 6, (float)fed - 5, (float)fed - 4,
                                     (float)fed - 3, (float)fed + 1, (float)fed + 2}))
            << "after " << fed;
        d.setDelay(8);
        const auto grown = run(d, fed + 8, fed + 12);
        // After the shrink the line holds fed + 3 to fed + 7, and growing by 3 repeats fed + 7 at
        // the new end.
        EXPECT_EQ(grown.front(), (float)fed + 3);
        EXPECT_EQ(grown.back(), (float)fed + 7);
    }
}

TEST(Delay, PipelineLengthFromSilence)
{
    Delay d(2048);
    // Growing a silent line pads it with zeros, so the impulse leaves once, at 100 + 15104 =
    // 15204.
    d.setDelay(15104);
    std::vector<float> buf(20000, 0.0f);
    buf[100] = 1.0f;
    d.processSamples(buf.data(), (int)buf.size());
    for (size_t i = 0; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], i == 15204 ? 1.0f : 0.0f) << i;
}

TEST(ParamSmoother, OnePoleGlide)
{
    ParamSmoother s(0.0f, 140.0f, 44100.0f);
    s.setTargetValue(1.0f);
    EXPECT_EQ(s.getValue(), 0.0f);
    float v = 0.0f;
    for (int i = 0; i < 6174; ++i)
        v = s.process();
    EXPECT_NEAR(v, 0.998f, 5e-4f);

    s.reset(0.25f, 48000.0f);
    // reset sets current and target alike, so there is no glide from the old value.
    EXPECT_EQ(s.process(), 0.25f);
    EXPECT_EQ(s.getTargetValue(), 0.25f);
}

// The block paths against the sample path: any block length (shorter and longer than the ring),
// across length changes that leave the read and write positions at any distance.
TEST(Delay, BlocksActAsSampleAfterSample)
{
    for (const bool writeOnly : {false, true})
    {
        Delay bySample(7), byBlock(7);
        std::vector<float> expected, block;
        float next = 1.0f;
        const int lengths[] = {1, 3, 8, 9, 20, 2, 7, 31, 5};
        const float delays[] = {7, 3, 12, 12, 0, 5, 30, 4, 6};
        // Delays reach 0 and 30 and blocks outrun the ring. Running 1000 to 1040 on both after
        // each block advances them alike and compares their state.
        for (int k = 0; k < 9; ++k)
        {
            bySample.setDelay(delays[k]);
            byBlock.setDelay(delays[k]);
            expected.clear();
            block.clear();
            for (int i = 0; i < lengths[k]; ++i, next += 1.0f)
            {
                expected.push_back(bySample.processSample(next));
                block.push_back(next);
            }
            if (writeOnly)
                byBlock.write(block.data(), (int)block.size());
            else
            {
                byBlock.processSamples(block.data(), (int)block.size());
                EXPECT_EQ(block, expected) << "block " << k;
            }
            // Either way the line goes on from the same state.
            EXPECT_EQ(run(byBlock, 1000, 1040), run(bySample, 1000, 1040)) << "block " << k;
        }
    }
}

TEST(DelayRing, RemoveValuesCyclic)
{
    std::vector<float> buf{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The run ends at the given index and reaches back count elements, so here 3, 4 and 5 go.
    DelayRing::removeValuesCyclic(&buf, 5, 3);
    EXPECT_EQ(buf, (std::vector<float>{0, 1, 2, 6, 7, 8, 9}));

    buf = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // An index of -1 wraps to the last element, so 8 and 9 go.
    DelayRing::removeValuesCyclic(&buf, -1, 2);
    EXPECT_EQ(buf, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));

    // A run that wraps past the end: 9, 0 and 1 go; the ring order of the rest is kept, with
    // the elements after the run moved down by the count.
    buf = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    DelayRing::removeValuesCyclic(&buf, 1, 3);
    EXPECT_EQ(buf, (std::vector<float>{3, 4, 5, 6, 7, 8, 2}));

    for (int count : {10, 11})
    {
        buf = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        DelayRing::removeValuesCyclic(&buf, 5, count);
        EXPECT_TRUE(buf.empty());
    }
}

TEST(DelayRing, InsertValuesAppendsAtLength)
{
    std::vector<float> buf{1, 2};
    DelayRing::insertValues(&buf, 2, 3, 7.0f);
    EXPECT_EQ(buf, (std::vector<float>{1, 2, 7, 7, 7}));
    DelayRing::insertValues(&buf, 0, 1, 9.0f);
    EXPECT_EQ(buf.front(), 9.0f);
}
