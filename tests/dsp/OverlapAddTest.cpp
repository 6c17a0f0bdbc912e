#include "MultiOutOverlapAdd.h"
#include "MagnitudeAnalyser.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

namespace
{
/** Block lengths: a fixed length, or (length 0) a random mix of lengths. */
std::vector<int> blockPattern(int length, int total, unsigned seed)
{
    std::vector<int> lengths;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(1, 3000);
    int sum = 0;
    while (sum < total)
    {
        int n = length > 0 ? length : pick(rng);
        if (length == 0 && rng() % 5 == 0)
            n = (int)(rng() % 8) + 1;
        n = std::min(n, total - sum);
        lengths.push_back(n);
        sum += n;
    }
    return lengths;
}

/** Streams x through the engine as a host would: feed B, take B, flush the count. */
std::vector<std::vector<float>> stream(MultiOutOverlapAdd& engine, const std::vector<float>& x,
                                       const std::vector<int>& lengths)
{
    std::vector<std::vector<float>> out((size_t)engine.getNumOutputs());
    std::vector<std::vector<float>> block;
    size_t pos = 0;
    for (int n : lengths)
    {
        engine.feed(std::vector<float>(x.begin() + (long)pos, x.begin() + (long)pos + n));
        const int count = engine.getOutSamples(&block, n);
        engine.flushOutSamples(count);
        for (size_t k = 0; k < out.size(); ++k)
        {
            EXPECT_EQ(block[k].size(), (size_t)n);
            out[k].insert(out[k].end(), block[k].begin(), block[k].end());
        }
        pos += (size_t)n;
    }
    return out;
}

/** Least-squares gain of y against x delayed by delay, and the worst residual. */
void fitDelayed(const std::vector<float>& x, const std::vector<float>& y, int delay, int from,
                double* gain, double* worst)
{
    double xy = 0.0, xx = 0.0;
    for (size_t t = (size_t)from; t < y.size(); ++t)
    {
        xy += (double)y[t] * x[t - (size_t)delay];
        xx += (double)x[t - (size_t)delay] * x[t - (size_t)delay];
    }
    *gain = xy / xx;
    *worst = 0.0;
    for (size_t t = (size_t)from; t < y.size(); ++t)
        *worst = std::max(*worst, std::fabs(y[t] - *gain * x[t - (size_t)delay]));
}

class CountingProcessor : public MultiOutOverlapAddProcessor
{
public:
    void processSlice(int, const std::vector<std::complex<float>>&,
                      std::vector<std::vector<std::complex<float>>>*) override
    {
        ++frames;
    }
    int frames = 0;
};

/** Works in slices: slice i halves bins of its own range in output 0 and zeroes them in output
    1, so a slice run out of order or twice shows in the output. */
class SlicedProcessor : public MultiOutOverlapAddProcessor
{
public:
    int getNumSlices() const override { return 5; }
    void processSlice(int slice, const std::vector<std::complex<float>>&,
                      std::vector<std::vector<std::complex<float>>>* out) override
    {
        const size_t n = (*out)[0].size();
        for (size_t i = n * (size_t)slice / 5; i < n * (size_t)(slice + 1) / 5; ++i)
        {
            (*out)[0][i] *= 0.5f;
            (*out)[1][i] = (*out)[1][i] * 0.0f + (*out)[0][i] * (float)(slice + 1);
        }
    }
};

class ZeroOutput1 : public MultiOutOverlapAddProcessor
{
public:
    void processSlice(int, const std::vector<std::complex<float>>&,
                      std::vector<std::vector<std::complex<float>>>* out) override
    {
        for (auto& bin : (*out)[1])
            bin = 0.0f;
    }
};
} // namespace

class EngineDelay : public ::testing::TestWithParam<int>
{
};

// Identity processing: every block pattern gives the input back at unity, exactly
// fftSize samples late, and sample-identical to the power-of-two pattern.
TEST_P(EngineDelay, ExactlyFftSizeLateForAnyBlockLength)
{
    const int blockLength = GetParam();
    for (int fftSize : {512, 8192})
    {
        const int total = 6 * 65536 + 123;
        const auto x = signals::noise(total, 11, 1.0f, signals::Spread::uniform);

        MultiOutOverlapAdd reference(fftSize, 4, 2);
        const auto ref = stream(reference, x, blockPattern(512, total, 1));

        MultiOutOverlapAdd engine(fftSize, 4, 2);
        const auto y = stream(engine, x, blockPattern(blockLength, total, 5));

        for (int k = 0; k < 2; ++k)
        {
            ASSERT_EQ(y[(size_t)k].size(), (size_t)total);
            EXPECT_EQ(y[(size_t)k], ref[(size_t)k]) << "fft " << fftSize << " output " << k;
            for (int t = 0; t < fftSize; ++t)
                ASSERT_EQ(y[(size_t)k][(size_t)t], 0.0f);

            double gain = 0.0, worst = 0.0;
            fitDelayed(x, y[(size_t)k], fftSize, 2 * fftSize, &gain, &worst);
            EXPECT_NEAR(gain, 1.0, 1e-6) << fftSize;
            EXPECT_LT(worst, 1e-5) << fftSize;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockLengths, EngineDelay,
                         ::testing::Values(1, 7, 64, 100, 128, 441, 512, 1000, 4096, 65536,
                                           0 /* random mix */));

// A spread engine gives the samples of a whole-frame engine one hop later, for any blocks,
// lanes and shifts, and no block does more than its share of the frames' steps.
TEST(OverlapAdd, SpreadFramesGiveTheSameSamplesOneHopLaterInShares)
{
    const int total = 4 * 65536 + 77;
    const auto x = signals::noise(total, 21, 1.0f, signals::Spread::uniform);
    for (int fftSize : {512, 8192})
    {
        SlicedProcessor wholeSlices;
        MultiOutOverlapAdd whole(fftSize, 4, 2);
        whole.setProcessor(&wholeSlices);
        const auto expected = stream(whole, x, blockPattern(512, total, 1));
        const int hop = fftSize / 4;

        // A shifted lane may wrap round the hop's end.
        const std::pair<int, double> lanes[] = {{1, 0.0}, {1, 0.5}, {2, 0.7}, {3, 0.35}};
        for (int blockLength : {1, 64, 100, 512, 4096, 0})
            for (const auto& [numLanes, shift] : lanes)
            {
                SlicedProcessor slices;
                MultiOutOverlapAdd engine(fftSize, 4, 2);
                engine.setProcessor(&slices);
                const int lane = numLanes - 1;
                engine.setSpread(true, lane, numLanes, shift);
                ASSERT_EQ(engine.getLatency(), fftSize + hop);
                ASSERT_EQ(engine.getStepsPerFrame(), 2 + 5 + 2 * 2);
                const long long work = engine.getWorkPerFrame();
                long long largestStep = 0;
                for (int step = 0; step < engine.getStepsPerFrame(); ++step)
                    largestStep = std::max(largestStep, engine.getStepWork(step));
                ASSERT_EQ(largestStep, fftSize);

                // Feed block by block, measuring the work each one does.
                const auto lengths = blockPattern(blockLength, total, 9);
                std::vector<std::vector<float>> y(2), block;
                size_t pos = 0;
                const int span = hop * (lane + 1) / numLanes - hop * lane / numLanes;
                for (int n : lengths)
                {
                    const long long before = engine.getWorkDone();
                    engine.feed(
                        std::vector<float>(x.begin() + (long)pos, x.begin() + (long)pos + n));
                    const long long done = engine.getWorkDone() - before;
                    // Its share of the span, and the step that straddles each end of it.
                    ASSERT_LE(done, (work * n + span - 1) / span + 2 * largestStep)
                        << "fft " << fftSize << ", block of " << n;
                    engine.flushOutSamples(engine.getOutSamples(&block, n));
                    for (size_t k = 0; k < 2; ++k)
                        y[k].insert(y[k].end(), block[k].begin(), block[k].end());
                    pos += (size_t)n;
                }

                for (size_t k = 0; k < 2; ++k)
                {
                    for (int t = 0; t < hop; ++t)
                        ASSERT_EQ(y[k][(size_t)t], 0.0f);
                    for (size_t t = (size_t)hop; t < (size_t)total; ++t)
                        ASSERT_EQ(y[k][t], expected[k][t - (size_t)hop])
                            << "fft " << fftSize << ", blocks " << blockLength << ", lanes "
                            << numLanes << ", shift " << shift << ", output " << k << ", sample "
                            << t;
                }
            }
    }
}

TEST(OverlapAdd, ZeroedOutputIsSilentAndTheOtherUnchanged)
{
    const int total = 60000;
    const auto x = signals::noise(total, 4, 1.0f, signals::Spread::uniform);
    MultiOutOverlapAdd plain(1024, 4, 2);
    MultiOutOverlapAdd zeroing(1024, 4, 2);
    ZeroOutput1 zero;
    zeroing.setProcessor(&zero);
    const auto a = stream(plain, x, blockPattern(441, total, 0));
    const auto b = stream(zeroing, x, blockPattern(441, total, 0));
    EXPECT_EQ(a[0], b[0]);
    for (float v : b[1])
        ASSERT_EQ(v, 0.0f);
}

TEST(OverlapAdd, FrameNeedsMoreThanFftSizeWaitingSamples)
{
    MultiOutOverlapAdd engine(1024, 4, 2);
    CountingProcessor counter;
    engine.setProcessor(&counter);
    engine.feed(std::vector<float>(1024, 0.5f));
    EXPECT_EQ(counter.frames, 0);
    engine.feed(std::vector<float>(1, 0.5f));
    EXPECT_EQ(counter.frames, 1);
    // A block worth several frames runs them all, one hop apart.
    engine.feed(std::vector<float>(3 * 256, 0.5f));
    EXPECT_EQ(counter.frames, 4);
}

TEST(OverlapAdd, LargeFeedEqualsItsPieces)
{
    const int total = 300000;
    const auto x = signals::noise(total, 8, 1.0f, signals::Spread::uniform);
    MultiOutOverlapAdd whole(512, 4, 2);
    MultiOutOverlapAdd pieces(512, 4, 2);
    whole.feed(x);
    for (int pos = 0; pos < total; pos += 1000)
        pieces.feed(std::vector<float>(x.begin() + pos, x.begin() + std::min(total, pos + 1000)));

    std::vector<std::vector<float>> a, b;
    EXPECT_EQ(whole.getOutSamples(&a, total), total);
    EXPECT_EQ(pieces.getOutSamples(&b, total), total);
    EXPECT_EQ(a, b);
}

TEST(OverlapAdd, RestartCountsTheDelayFromTheRestart)
{
    const int total = 70000;
    const auto x = signals::noise(total, 12, 1.0f, signals::Spread::uniform);
    MultiOutOverlapAdd engine(4096, 4, 2);
    stream(engine, signals::noise(12345, 3, 1.0f, signals::Spread::uniform),
           blockPattern(333, 12345, 0));

    engine.setFftSize(1024);
    engine.setOverlap(4);
    const auto y = stream(engine, x, blockPattern(0, total, 21));

    MultiOutOverlapAdd fresh(1024, 4, 2);
    EXPECT_EQ(y, stream(fresh, x, blockPattern(512, total, 0)));
}

TEST(OverlapAdd, MagnitudeAnalyserShowsTheLatestFrame)
{
    MagnitudeAnalyser analyser(2048, 4);
    std::vector<float> magns{1.0f};
    analyser.getMagnitudes(&magns);
    EXPECT_TRUE(magns.empty());

    // A sinusoid centred on bin 64 shows with about its amplitude, spread or not.
    const auto x = signals::tone(8192, 2048.0, 64.0, 0.5f);
    for (bool spread : {false, true})
    {
        analyser.setSpread(spread);
        analyser.feed(x);
        analyser.getMagnitudes(&magns);
        ASSERT_EQ(magns.size(), 1025u);
        EXPECT_NEAR(magns[64], 0.5f, 0.02f);
        analyser.restart();
        analyser.getMagnitudes(&magns);
        EXPECT_TRUE(magns.empty());
    }
}
