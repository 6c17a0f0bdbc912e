#include "AllocationCounter.h"
#include "Decibels.h"
#include "PageArena.h"
#include "ProcessorFixture.h"
#include "RealFFT.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <utility>

using namespace fixture;

namespace
{
constexpr double kRate = 44100.0;
constexpr int kLatency44k = 17152;

Channels monoInput(const std::vector<float>& x)
{
    return Channels{x};
}
} // namespace

// The rule stated as what a listener hears, checked on every combination of switches.
TEST(ComputeMutes, SoloedPartsPlayAndSilenceTheOthers)
{
    for (int bits = 0; bits < 64; ++bits)
    {
        PerPart<bool> solos, mutes;
        bool anySolo = false;
        for (Part part : kParts)
        {
            solos[part] = (bits & (1 << index(part))) != 0;
            mutes[part] = (bits & (8 << index(part))) != 0;
            anySolo = anySolo || solos[part];
        }
        const PerPart<bool> result = XQZEVEngine::computeMutes(solos, mutes);

        for (Part part : kParts)
        {
            const bool expected = anySolo ? !solos[part] : mutes[part];
            EXPECT_EQ(result[part], expected) << "switches " << bits << ", " << nameOf(part);
        }
    }
}

TEST(Preparation, LatencyAndListenerFollowTheSampleRate)
{
    auto p = makeProcessor(2);
    EXPECT_EQ(p->getLatency(), 0);

    std::vector<std::pair<double, int>> heard;
    p->setSampleRateChangeListener([&](double rate, int bins) { heard.emplace_back(rate, bins); });

    p->prepareToPlay(44100.0, 512);
    EXPECT_EQ(p->getLatency(), kLatency44k);
    EXPECT_EQ(p->getLatencySamples(), kLatency44k);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(44100.0, 1025));

    p->prepareToPlay(44100.0, 1024);
    EXPECT_EQ(heard.size(), 1u) << "same rate: the listener stays quiet";

    p->prepareToPlay(48000.0, 512);
    EXPECT_EQ(p->getLatency(), 19584);
    EXPECT_EQ(p->getLatencySamples(), 19584);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], std::make_pair(48000.0, 1025));

    p->setSampleRateChangeListener({});
    p->prepareToPlay(96000.0, 512);
    EXPECT_EQ(heard.size(), 2u) << "a removed listener is never called";

    std::vector<std::pair<double, int>> late;
    p->setSampleRateChangeListener([&](double rate, int bins) { late.emplace_back(rate, bins); });
    p->prepareToPlay(96000.0, 512);
    EXPECT_TRUE(late.empty()) << "a listener set after a preparation waits for a change";
    p->prepareToPlay(192000.0, 512);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0], std::make_pair(192000.0, 4097));
}

// Hosts prepare again at every start of the transport: each preparation builds the signal path
// afresh in memory of its own and gives the last one's back, so memory does not creep.
TEST(Preparation, PreparingAgainHoldsNoMoreMemory)
{
    if (!PageArena::placesBuffers())
        GTEST_SKIP() << "every buffer is on the heap under AddressSanitizer";
    const std::size_t before = PageArena::getBytesHeldByAll();
    auto p = makeProcessor(2);
    std::vector<std::size_t> held;
    for (int i = 0; i < 6; ++i)
    {
        p->prepareToPlay(i % 2 == 0 ? 44100.0 : 192000.0, 512);
        held.push_back(PageArena::getBytesHeldByAll() - before);
    }
    EXPECT_GT(held[0], 0u);
    EXPECT_GT(held[1], held[0]);
    for (size_t i = 2; i < held.size(); ++i)
        EXPECT_EQ(held[i], held[i % 2]) << "preparation " << i;
    p.reset();
    EXPECT_EQ(PageArena::getBytesHeldByAll(), before);
}

// Instances that a host starts together do their frame work in different blocks of the hop,
// each its own place drawn when it is made; what they give is the same, sample for sample, and
// so is their latency.
TEST(Preparation, InstancesTakeTurnsWithoutChangingTheirOutput)
{
    const double rate = 96000.0;
    const Channels x{signals::noise(60000, 5, 0.3f), signals::noise(60000, 6, 0.3f)};
    Channels first;
    int latency = 0;
    for (int instance = 0; instance < 3; ++instance)
    {
        auto p = makeProcessor(2);
        p->prepareToPlay(rate, 64);
        const auto y = run(*p, x, Blocks{{64}});
        if (instance == 0)
        {
            first = y;
            latency = p->getLatency();
            continue;
        }
        EXPECT_EQ(p->getLatency(), latency);
        EXPECT_TRUE(y == first) << "instance " << instance;
    }
    ASSERT_LT(latency, 60000 - 4096);
    EXPECT_GT(std::abs(first[1].back()), 0.0f) << "the output reached the end of the run";
}

// Hosts can announce any rate. One that is no positive number leaves the processor as it was
// (unprepared, or prepared at the rate before); any other is held to 8 kHz … 384 kHz. Either
// way the listener, the latency and the blocks agree with the rate in use.
TEST(Preparation, BadSampleRatesAreRefusedOrClamped)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double refused = -1.0;
    struct Case
    {
        double rate;
        double used;
    };
    const Case cases[] = {{0.0, refused},   {-0.0, refused},  {-44100.0, refused},
                          {nan, refused},   {-inf, refused},  {1e-300, 8000.0},
                          {1.0, 8000.0},    {7999.0, 8000.0}, {384001.0, 384000.0},
                          {1e12, 384000.0}, {inf, 384000.0}};

    auto latencyAt = [](double rate)
    {
        auto reference = makeProcessor(1);
        reference->prepareToPlay(rate, 512);
        return reference->getLatency();
    };
    const int latency8k = latencyAt(8000.0);
    const int latency384k = latencyAt(384000.0);
    const int latency48k = latencyAt(48000.0);

    const auto x = signals::noise(4096, 5, 0.3f);
    for (const auto& c : cases)
        for (const bool preparedBefore : {false, true})
        {
            SCOPED_TRACE(::testing::Message()
                         << "rate " << c.rate << (preparedBefore ? " after 48 kHz" : ""));
            auto p = makeProcessor(2);
            if (preparedBefore)
                p->prepareToPlay(48000.0, 512);
            std::vector<double> heard;
            p->setSampleRateChangeListener([&](double rate, int) { heard.push_back(rate); });
            p->prepareToPlay(c.rate, 512);

            double rate = 0.0;
            int bins = 0;
            const bool prepared = p->getDisplayFormat(&rate, &bins);
            if (c.used == refused)
            {
                EXPECT_TRUE(heard.empty());
                EXPECT_EQ(prepared, preparedBefore);
                EXPECT_EQ(p->getLatency(), preparedBefore ? latency48k : 0);
                if (!preparedBefore)
                    continue;
                EXPECT_EQ(rate, 48000.0);
            }
            else
            {
                ASSERT_TRUE(prepared);
                EXPECT_EQ(rate, c.used);
                EXPECT_EQ(heard, std::vector<double>{c.used});
                EXPECT_EQ(bins, nearestPowerOfTwo((int)(c.used / 23.0)) / 2 + 1);
                EXPECT_EQ(p->getLatency(), c.used == 8000.0 ? latency8k : latency384k);
            }

            const auto out = run(*p, Channels{x, x}, Blocks{{512}});
            for (const auto& channel : out)
                for (float v : channel)
                    ASSERT_TRUE(std::isfinite(v));
        }
}

class WetFreqGlide : public ::testing::TestWithParam<int>
{
};

// The crossover moves one step per block, whatever the block length.
TEST_P(WetFreqGlide, DistanceShrinksByTheSameFactorEachBlock)
{
    const int blockLength = GetParam();
    auto p = makeProcessor(1);
    p->prepareToPlay(kRate, blockLength);
    EXPECT_FLOAT_EQ(p->getSplitFreq(), 20.0f);

    setParam(*p, "wetFreq", 1000.0f);
    const double target = getParam(*p, "wetFreq");
    const auto x = signals::noise(blockLength, 1, 0.3f);
    juce::AudioBuffer<float> buffer(1, blockLength);
    juce::MidiBuffer midi;

    double distance = target - 20.0;
    for (int block = 1; block <= 18; ++block)
    {
        buffer.copyFrom(0, 0, x.data(), blockLength);
        p->processBlock(buffer, midi);
        const double next = target - p->getSplitFreq();
        EXPECT_NEAR(next / distance, 0.7706, 0.0005) << "block " << block;
        distance = next;
    }
    EXPECT_LT(distance, 0.01 * 980.0);
}

INSTANTIATE_TEST_SUITE_P(BlockLengths, WetFreqGlide, ::testing::Values(1, 512, 4096));

// "Out Gain" glides per sample along its 140 ms smoother, and stands at its value right after
// a preparation. With all parts muted and a constant input, the output is the delayed low band's
// constant level times the gain.
TEST(Gains, OutGainRampsPerSampleAndStandsStillAfterPreparation)
{
    auto p = makeProcessor(1);
    for (const char* id : {"muteSines", "muteTransients", "muteNoise"})
        setParam(*p, id, 1.0f);
    setParam(*p, "wetFreq", 200.0f);
    p->prepareToPlay(kRate, 512);

    const int settled = kLatency44k + 22050;
    const std::vector<float> dc((size_t)settled, 1.0f);
    auto out = run(*p, monoInput(dc), Blocks{{512}})[0];
    const double level = out.back();
    EXPECT_NEAR(level, 1.0, 1e-3);
    EXPECT_NEAR(out[out.size() - 1000], level, 1e-6);

    setParam(*p, "outGain", 6.0f);
    const std::vector<float> more(22050, 1.0f);
    out = run(*p, monoInput(more), Blocks{{441}})[0];
    const double target = DBToAmp(6.0f);
    const double a = std::exp(-2.0 * M_PI / (0.140 * kRate));
    double expected = 1.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        expected = target + (expected - target) * a;
        ASSERT_NEAR(out[i] / level, expected, 2e-4) << "sample " << i;
    }

    // A preparation starts the signal path afresh: the output is the constant again one
    // latency and 50 ms of the low-pass's rise later, at the new gain from its first sample.
    setParam(*p, "outGain", -6.0f);
    p->prepareToPlay(kRate, 512);
    out = run(*p, monoInput(dc), Blocks{{512}})[0];
    for (size_t i = (size_t)kLatency44k + 2205; i < out.size(); i += 97)
        ASSERT_NEAR(out[i] / level, DBToAmp(-6.0f), 1e-5) << "sample " << i;
}

// "Wet Gain" scales only the processed band, per sample: comparing runs with and without the
// change and one with every part muted isolates the gain applied to that band.
TEST(Gains, WetGainRampsPerSampleOnTheProcessedBand)
{
    const int changeAt = kLatency44k + 8192;
    const int total = changeAt + 22050;
    const auto x = signals::noise(total, 7, 0.3f);

    auto runWith = [&](bool change, bool muted)
    {
        auto p = makeProcessor(1);
        if (muted)
            for (const char* id : {"muteSines", "muteTransients", "muteNoise"})
                setParam(*p, id, 1.0f);
        p->prepareToPlay(kRate, 512);
        const std::vector<float> head(x.begin(), x.begin() + changeAt);
        const std::vector<float> tail(x.begin() + changeAt, x.end());
        auto y = run(*p, monoInput(head), Blocks{{512}})[0];
        if (change)
            setParam(*p, "wetGain", 6.0f);
        const auto rest = run(*p, monoInput(tail), Blocks{{512}})[0];
        y.insert(y.end(), rest.begin(), rest.end());
        return y;
    };
    const auto unchanged = runWith(false, false);
    const auto changed = runWith(true, false);
    const auto dryOnly = runWith(false, true);

    const double target = DBToAmp(6.0f);
    const double a = std::exp(-2.0 * M_PI / (0.140 * kRate));
    double expected = 1.0;
    int checked = 0;
    for (int i = changeAt; i < total; ++i)
    {
        expected = target + (expected - target) * a;
        const double wet = (double)unchanged[(size_t)i] - dryOnly[(size_t)i];
        if (std::abs(wet) < 0.05)
            continue;
        const double gain = ((double)changed[(size_t)i] - dryOnly[(size_t)i]) / wet;
        ASSERT_NEAR(gain, expected, 2e-3) << "sample " << i - changeAt;
        ++checked;
    }
    EXPECT_GT(checked, 10000);
    for (int i = 0; i < changeAt; ++i)
        ASSERT_EQ(changed[(size_t)i], unchanged[(size_t)i]);
}

TEST(Display, SpectraReportEachBlockOnce)
{
    auto p = makeProcessor(1);
    p->setDisplayActive(true);
    const PerPart<std::vector<float>> untouched{{{{-1.0f}, {-2.0f}, {-3.0f}}}};
    PerPart<std::vector<float>> parts = untouched;
    std::vector<float> outMagns{-4.0f};
    EXPECT_FALSE(p->getDisplaySpectra(&parts, &outMagns));

    p->prepareToPlay(kRate, 512);
    EXPECT_FALSE(p->getDisplaySpectra(&parts, &outMagns));

    const auto x = signals::noise(kLatency44k + 4096, 2, 0.3f);
    run(*p, monoInput(std::vector<float>(x.begin(), x.begin() + 512)), Blocks{{512}});
    EXPECT_TRUE(p->getDisplaySpectra(&parts, &outMagns));
    EXPECT_TRUE(parts[Part::noise].empty()) << "no frame analysed yet";

    parts = untouched;
    outMagns = {-4.0f};
    EXPECT_FALSE(p->getDisplaySpectra(&parts, &outMagns));
    for (Part part : kParts)
        EXPECT_EQ(parts[part], untouched[part]) << nameOf(part);
    EXPECT_EQ(outMagns, std::vector<float>{-4.0f});

    run(*p, monoInput(std::vector<float>(x.begin() + 512, x.end())), Blocks{{1000}});
    EXPECT_TRUE(p->getDisplaySpectra(&parts, &outMagns));
    EXPECT_EQ(parts[Part::sines].size(), 1025u);
    EXPECT_EQ(parts[Part::noise].size(), 1025u);
    EXPECT_EQ(parts[Part::transients], untouched[Part::transients]) << "not shown, not written";
    EXPECT_EQ(outMagns.size(), 1025u);
    EXPECT_GT(*std::max_element(outMagns.begin(), outMagns.end()), 0.0f);
}

// The analysis for the display runs only while someone looks at it, and each look starts
// from fresh analysers: no spectrum of what played while nobody looked.
TEST(Display, AnalysesOnlyWhileSomeoneLooksAndStartsAfresh)
{
    auto p = makeProcessor(1);
    p->prepareToPlay(kRate, 512);
    PerPart<std::vector<float>> parts;
    std::vector<float> o;
    // Longer than the latency, so that the output carries the noise too.
    const auto loud = signals::noise(kLatency44k + 8192, 7, 0.5f);
    EXPECT_FALSE(p->isDisplayActive());
    run(*p, monoInput(loud), Blocks{{512}});
    EXPECT_FALSE(p->getDisplaySpectra(&parts, &o));

    p->setDisplayActive(true);
    run(*p, monoInput(loud), Blocks{{512}});
    ASSERT_TRUE(p->getDisplaySpectra(&parts, &o));
    ASSERT_EQ(o.size(), 1025u);
    EXPECT_GT(*std::max_element(o.begin(), o.end()), 0.01f);

    p->setDisplayActive(false);
    run(*p, monoInput(loud), Blocks{{512}});
    EXPECT_FALSE(p->getDisplaySpectra(&parts, &o));

    // Less than a frame after looking again: nothing analysed yet, nothing left from before.
    p->setDisplayActive(true);
    run(*p, monoInput(std::vector<float>(512, 0.0f)), Blocks{{512}});
    ASSERT_TRUE(p->getDisplaySpectra(&parts, &o));
    EXPECT_TRUE(parts[Part::noise].empty() && parts[Part::sines].empty() && o.empty());
}

// The display shows the left channel: a stereo instance shows what a mono instance fed with
// the left channel alone shows, whatever the right channel carries. The mono one is read
// through getDisplaySpectra, which must hand the same spectra to the right places.
TEST(Display, StereoShowsTheLeftChannel)
{
    const int total = kLatency44k + 8192;
    const auto left = music(total, kRate, {440.0, 1500.0}, 4);
    const auto right = signals::noise(total, 5, 0.5f);

    auto stereo = makeProcessor(2);
    stereo->setDisplayActive(true);
    stereo->prepareToPlay(kRate, 512);
    run(*stereo, Channels{left, right}, Blocks{{512}});

    auto mono = makeProcessor(1);
    mono->setDisplayActive(true);
    mono->prepareToPlay(kRate, 512);
    run(*mono, monoInput(left), Blocks{{512}});

    PerPart<std::vector<float>> stereoParts, monoParts;
    std::vector<float> so, mo;
    ASSERT_TRUE(stereo->getDisplaySpectra(&stereoParts, &so));
    ASSERT_TRUE(mono->getDisplaySpectra(&monoParts, &mo));
    const auto& mn = monoParts[Part::noise];
    const auto& ms = monoParts[Part::sines];
    const auto& ss = stereoParts[Part::sines];
    ASSERT_EQ(so.size(), 1025u);
    EXPECT_GT(*std::max_element(so.begin(), so.end()), 0.01f);
    EXPECT_GT(*std::max_element(ss.begin(), ss.end()), 0.01f);
    EXPECT_NE(ss, stereoParts[Part::noise]);
    EXPECT_EQ(stereoParts[Part::noise], mn);
    EXPECT_EQ(ss, ms);
    EXPECT_EQ(so, mo);
}

// Soloing one part changes the band above "Wet Freq" and leaves the band below untouched: far
// below the split, the solo and the full mix are the same signal.
TEST(Mix, SoloedPartPlaysAboveWetFreqOnly)
{
    const int total = kLatency44k + 30000;
    const auto x = music(total, kRate, {60.0, 3000.0}, 10);

    auto runSolo = [&](bool solo)
    {
        auto p = makeProcessor(1);
        setParam(*p, "wetFreq", 1000.0f);
        if (solo)
            setParam(*p, "soloTransients", 1.0f);
        p->prepareToPlay(kRate, 512);
        return run(*p, monoInput(x), Blocks{{512}})[0];
    };
    const auto all = runSolo(false);
    const auto solo = runSolo(true);

    std::vector<float> difference(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        difference[i] = all[i] - solo[i];
    const float farBelow = 100.0f;
    LinkwitzRileyFilter lowPass(LinkwitzRileyFilter::Type::lowPass, (float)kRate, farBelow);
    std::vector<float> below = difference;
    lowPass.process(below.data(), (int)below.size());

    const size_t from = kLatency44k + 8192;
    const double changed = energy(difference, from, all.size());
    EXPECT_GT(changed, 0.1 * energy(all, from, all.size())) << "the 3 kHz tone is a sine";
    EXPECT_LT(energy(below, from, all.size()), 1e-6 * changed);
}

// "Wet Freq" at its top leaves the spectrum unprocessed, however far the parts are pushed, at
// 8 kHz (where the crossover must stay below half the rate) as at 44.1 kHz.
class WetFreqTop : public ::testing::TestWithParam<double>
{
};

TEST_P(WetFreqTop, OutputIsEssentiallyTheDelayedInput)
{
    const double rate = GetParam();
    auto p = makeProcessor(1);
    setParam(*p, "wetFreq", 20000.0f);
    setParam(*p, "sinesMix", -12.0f);
    setParam(*p, "noiseMix", 12.0f);
    setParam(*p, "muteTransients", 1.0f);
    p->prepareToPlay(rate, 512);
    EXPECT_LT(p->getSplitFreq(), (float)(0.5 * rate));

    const int latency = p->getLatency();
    const int total = latency + (int)rate;
    const auto x = tones(total, rate, {100.0, 440.0, 1000.0});
    const auto out = run(*p, monoInput(x), Blocks{{512}})[0];

    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
    const auto reference = delayedBands(x, p->getSplitFreq(), rate, latency, true);
    double gain = 0.0;
    EXPECT_LT(residualDB(reference, out, (size_t)latency, (size_t)total, &gain), -40.0);
    EXPECT_NEAR(gain, 1.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(SampleRates, WetFreqTop, ::testing::Values(8000.0, 44100.0));

// From the very first block after prepareToPlay the audio thread touches no heap: LV2 hosts
// make a new instance at every preparation, so whatever a first block allocates is allocated
// again and again. Every length from 1 to the announced maximum comes first, rising, so that
// each block is the longest yet; then parameters move, and blocks longer than announced and
// bypassed ones follow.
class Allocation : public ::testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P(Allocation, NothingFromTheFirstBlockAfterPreparation)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    const auto [rate, numChannels] = GetParam();
    constexpr int maxBlock = 512;
    constexpr int longest = 4096;

    auto p = makeProcessor(numChannels);
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    const auto x = signals::noise(longest, 16, 0.3f);
    PerPart<std::vector<float>> parts;
    std::vector<float> out;
    auto fill = [&](int n)
    {
        buffer.setSize(numChannels, n, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom(ch, 0, x.data(), n);
    };

    // The buffer takes its full size before the count starts.
    fill(longest);

    p->setDisplayActive(true); // as with the editor open: the analysers run too
    p->prepareToPlay(rate, maxBlock);
    long count = 0;
    {
        AllocationScope scope;
        for (int n = 1; n <= maxBlock; ++n)
        {
            fill(n);
            p->processBlock(buffer, midi);
        }
        count = scope.getCount();
    }
    EXPECT_EQ(count, 0) << "rising block lengths";

    // The display analysers have taken frames meanwhile.
    ASSERT_TRUE(p->getDisplaySpectra(&parts, &out));
    EXPECT_EQ((int)out.size(), nearestPowerOfTwo((int)(rate / 23.0)) / 2 + 1);

    setParam(*p, "wetFreq", 2000.0f);
    setParam(*p, "wetGain", -3.0f);
    setParam(*p, "soloNoise", 1.0f);
    {
        AllocationScope scope;
        for (int round = 0; round < 30; ++round)
            for (int n : {maxBlock, 1, 100, longest, 441})
            {
                // The editor closing and opening again: the analysers restart in place.
                if (n == 1)
                    p->setDisplayActive(round % 10 != 5);
                fill(n);
                p->processBlock(buffer, midi);
            }
        for (int n : {maxBlock, longest, 7})
        {
            fill(n);
            p->processBlockBypassed(buffer, midi);
        }
        count = scope.getCount();
    }
    EXPECT_EQ(count, 0) << "parameters moving, long and bypassed blocks";
    EXPECT_TRUE(p->getDisplaySpectra(&parts, &out));
}

INSTANTIATE_TEST_SUITE_P(RatesAndChannels, Allocation,
                         ::testing::Combine(::testing::Values(44100.0, 192000.0),
                                            ::testing::Values(1, 2)));
