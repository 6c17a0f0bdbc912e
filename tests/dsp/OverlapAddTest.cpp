#include "MagnitudeAnalyser.h"
#include "MultiOutOverlapAdd.h"
#include "PassThroughStep.h"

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

/** Streams x through a two-output engine block by block; returns both outputs whole. */
std::vector<std::vector<float>> stream(MultiOutOverlapAdd& engine, const std::vector<float>& x,
                                       const std::vector<int>& lengths)
{
    std::vector<std::vector<float>> out(2, std::vector<float>(x.size()));
    size_t pos = 0;
    for (int n : lengths)
    {
        float* const outputs[] = {out[0].data() + pos, out[1].data() + pos};
        engine.process({x.data() + pos, (size_t)n}, outputs);
        pos += (size_t)n;
    }
    return out;
}

/** An engine prepared for frames of fftSize with overlap 4 and blocks of up to 65536. */
struct Engine
{
    explicit Engine(int fftSize, FrameStep* step = nullptr, MultiOutOverlapAdd::Spread spread = {})
        : engine(2, step != nullptr ? *step : passThrough)
    {
        engine.prepare(fftSize, 4, 65536, spread);
    }
    PassThroughStep passThrough;
    MultiOutOverlapAdd engine;
};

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

class CountingStep final : public FrameStep
{
public:
    void processSlice(int, const Spectrum&, Spectrum*) override { ++frames; }
    int frames = 0;
};

/** Works in slices: slice i halves bins of its own range in output 0 and zeroes them in output
    1, so a slice run out of order or twice shows in the output. */
class SlicedStep final : public FrameStep
{
public:
    int getNumSlices() const override { return 5; }
    void processSlice(int slice, const Spectrum&, Spectrum* out) override
    {
        const size_t n = out[0].size();
        for (size_t i = n * (size_t)slice / 5; i < n * (size_t)(slice + 1) / 5; ++i)
        {
            out[0][i] *= 0.5f;
            out[1][i] = out[1][i] * 0.0f + out[0][i] * (float)(slice + 1);
        }
    }
};

class ZeroOutput1 final : public FrameStep
{
public:
    void processSlice(int, const Spectrum&, Spectrum* out) override
    {
        for (auto& bin : out[1])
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

        Engine reference(fftSize);
        const auto ref = stream(reference.engine, x, blockPattern(512, total, 1));

        Engine engine(fftSize);
        const auto y = stream(engine.engine, x, blockPattern(blockLength, total, 5));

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
    for (int fftSize : {512, 16384})
    {
        SlicedStep wholeSlices;
        Engine whole(fftSize, &wholeSlices);
        const auto expected = stream(whole.engine, x, blockPattern(512, total, 1));
        const int hop = fftSize / 4;

        // A shifted lane may wrap round the hop's end.
        const std::pair<int, double> lanes[] = {{1, 0.0}, {1, 0.5}, {2, 0.7}, {3, 0.35}};
        for (int blockLength : {1, 64, 100, 512, 4096, 0})
            for (const auto& [numLanes, shift] : lanes)
            {
                SlicedStep slices;
                const int lane = numLanes - 1;
                MultiOutOverlapAdd engine(2, slices);
                engine.prepare(fftSize, 4, 65536, {true, lane, numLanes, shift});
                ASSERT_EQ(engine.getLatency(), fftSize + hop);
                // Up to the size that stays whole a transform is one step; above it, passes.
                if (fftSize <= 1 << SplitRealFFT::kMaxWholeOrder)
                {
                    ASSERT_EQ(engine.getStepsPerFrame(), 2 + 5 + 2 * 2);
                }
                else
                {
                    ASSERT_GT(engine.getStepsPerFrame(), 2 + 5 + 2 * 2);
                }
                const long long work = engine.getWorkPerFrame();
                long long largestStep = 0;
                for (int step = 0; step < engine.getStepsPerFrame(); ++step)
                    largestStep = std::max(largestStep, engine.getStepWork(step));
                // No step is larger than a leaf transform, but the frame step's own slices
                // (here a fifth of its work, which the engine counts as four transforms).
                ASSERT_LE(largestStep,
                          std::max<long long>(MultiOutOverlapAdd::kMaxStepWork, 4LL * fftSize / 5));

                // Feed block by block, measuring the work each one does.
                const auto lengths = blockPattern(blockLength, total, 9);
                std::vector<std::vector<float>> y(2, std::vector<float>((size_t)total));
                size_t pos = 0;
                const int span = hop * (lane + 1) / numLanes - hop * lane / numLanes;
                for (int n : lengths)
                {
                    const long long before = engine.getWorkDone();
                    float* const outputs[] = {y[0].data() + pos, y[1].data() + pos};
                    engine.process({x.data() + pos, (size_t)n}, outputs);
                    const long long done = engine.getWorkDone() - before;
                    // Its share of the span, and the step that straddles each end of it.
                    ASSERT_LE(done, (work * n + span - 1) / span + 2 * largestStep)
                        << "fft " << fftSize << ", block of " << n;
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
    Engine plain(1024);
    ZeroOutput1 zero;
    Engine zeroing(1024, &zero);
    const auto a = stream(plain.engine, x, blockPattern(441, total, 0));
    const auto b = stream(zeroing.engine, x, blockPattern(441, total, 0));
    EXPECT_EQ(a[0], b[0]);
    for (float v : b[1])
        ASSERT_EQ(v, 0.0f);
}

TEST(OverlapAdd, FrameNeedsMoreThanFftSizeWaitingSamples)
{
    CountingStep counter;
    Engine engine(1024, &counter);
    auto feed = [&](int n)
    {
        std::vector<float> in((size_t)n, 0.5f), out0((size_t)n), out1((size_t)n);
        float* const outputs[] = {out0.data(), out1.data()};
        engine.engine.process(in, outputs);
    };
    feed(1024);
    EXPECT_EQ(counter.frames, 0);
    feed(1);
    EXPECT_EQ(counter.frames, 1);
    // A block worth several frames runs them all, one hop apart.
    feed(3 * 256);
    EXPECT_EQ(counter.frames, 4);
}

// A block longer than the engine was prepared for goes in pieces, with the same samples.
TEST(OverlapAdd, BlocksLongerThanPreparedEqualTheirPieces)
{
    const int total = 300000;
    const auto x = signals::noise(total, 8, 1.0f, signals::Spread::uniform);
    PassThroughStep step;
    MultiOutOverlapAdd small(2, step);
    small.prepare(512, 4, 1000);
    Engine pieces(512);
    EXPECT_EQ(stream(small, x, {total}), stream(pieces.engine, x, blockPattern(1000, total, 0)));
}

TEST(OverlapAdd, PrepareAndResetStartTheStreamAfresh)
{
    const int total = 70000;
    const auto x = signals::noise(total, 12, 1.0f, signals::Spread::uniform);
    const auto before = signals::noise(12345, 3, 1.0f, signals::Spread::uniform);
    Engine fresh(1024);
    const auto expected = stream(fresh.engine, x, blockPattern(512, total, 0));

    Engine reframed(4096);
    stream(reframed.engine, before, blockPattern(333, 12345, 0));
    reframed.engine.prepare(1024, 4, 65536);
    EXPECT_EQ(stream(reframed.engine, x, blockPattern(0, total, 21)), expected);

    Engine reset(1024);
    stream(reset.engine, before, blockPattern(333, 12345, 0));
    reset.engine.reset();
    EXPECT_EQ(stream(reset.engine, x, blockPattern(0, total, 21)), expected);
}

TEST(OverlapAdd, MagnitudeAnalyserShowsTheLatestFrame)
{
    MagnitudeAnalyser analyser;
    analyser.prepare(2048, 4);
    std::vector<float> magns{1.0f};
    analyser.getMagnitudes(&magns);
    EXPECT_TRUE(magns.empty());

    // A sinusoid centred on bin 64 shows with about its amplitude, spread or not.
    const auto x = signals::tone(8192, 2048.0, 64.0, 0.5f);
    for (bool spread : {false, true})
    {
        analyser.prepare(2048, 4, {spread});
        analyser.process(x);
        analyser.getMagnitudes(&magns);
        ASSERT_EQ(magns.size(), 1025u);
        EXPECT_NEAR(magns[64], 0.5f, 0.02f);
        analyser.reset();
        analyser.getMagnitudes(&magns);
        EXPECT_TRUE(magns.empty());
    }
}
