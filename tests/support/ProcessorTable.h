#pragma once

// What a host relies on, written once and run on both runners: the plug-in's processor in this
// process, and the built VST3 bundle through JUCE's VST3 hosting. Each test binary defines the
// subject it runs and instantiates the table with it.

#include "AllocationCounter.h"
#include "BlockRunner.h"
#include "Parameters.h"
#include "RealFFT.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <utility>

namespace table
{
using blocks::Blocks;
using blocks::Channels;
using Settings = std::vector<std::pair<Param, float>>;

/** A way to run the plug-in. */
struct Subject
{
    const char* name;
    /** A processor with numChannels in and out, its settings applied, then prepared for rate
        and blocks up to maxBlock; its reported latency is the one in force. */
    std::function<std::unique_ptr<juce::AudioProcessor>(double rate, int maxBlock, int numChannels,
                                                        const Settings& settings)>
        make;
    /** A plug-in's saved state as this subject's host hands it back. */
    std::function<juce::MemoryBlock(const juce::MemoryBlock& pluginState)> hostState;
    /** Whether blocks longer than the prepared size may come: the processor takes them in
        pieces, while a VST3 host never sends them (JUCE's hosting overruns its buffers). */
    bool takesLongerBlocks;
};

inline void PrintTo(const Subject& s, std::ostream* os)
{
    *os << s.name;
}

/** The host's view of a parameter: 0 to 1 over its range. */
inline float normalised(Param p, float value)
{
    const auto& info = parameter(p);
    return (value - info.minValue) / (info.maxValue - info.minValue);
}

inline std::vector<float> normalisedValues(juce::AudioProcessor& p)
{
    std::vector<float> v;
    for (size_t i = 0; i < kParameters.size(); ++i)
        v.push_back(p.getParameters()[(int)i]->getValue());
    return v;
}

/** A parameter tree as the plug-in stores it, every value away from its default. */
inline juce::MemoryBlock storedState(const juce::var& version)
{
    const float raw[12] = {-6, 6, 1.5f, -9, 10010, 12, 1, 1, 1, 1, 1, 1};
    juce::ValueTree tree("PARAMETERS");
    if (!version.isVoid())
        tree.setProperty("version", version, nullptr);
    for (size_t i = 0; i < kParameters.size(); ++i)
    {
        juce::ValueTree param("PARAM");
        param.setProperty("id", kParameters[i].id, nullptr);
        param.setProperty("value", raw[i], nullptr);
        tree.appendChild(param, nullptr);
    }
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream(block, false);
    tree.writeToStream(stream);
    stream.flush();
    return block;
}

class Runner : public ::testing::TestWithParam<Subject>
{
protected:
    std::unique_ptr<juce::AudioProcessor> make(double rate, int maxBlock, int numChannels,
                                               const Settings& settings = {}) const
    {
        auto p = GetParam().make(rate, maxBlock, numChannels, settings);
        EXPECT_NE(p, nullptr);
        return p;
    }
};

// With defaults the output is the input delayed by exactly the reported latency and passed
// through the crossover's all-pass, at unity, whatever the block lengths: a single sample of
// misalignment would leave a residual as loud as the signal itself.
TEST_P(Runner, OutputIsTheInputDelayedByTheReportedLatency)
{
    for (const double rate : {8000.0, 44100.0, 384000.0})
    {
        SCOPED_TRACE(::testing::Message() << rate << " Hz");
        auto p = make(rate, 512, 1);
        ASSERT_NE(p, nullptr);
        const int latency = p->getLatencySamples();
        ASSERT_GT(latency, 0);
        const int settle = nearestPowerOfTwo((int)(rate / 5.0));
        const int total = latency + 2 * settle + (int)(rate / 4);
        const Channels input{fixture::music(total, rate, {110.0, 440.0, 1000.0, 2500.0}, 3)};
        const auto regular = blocks::run(*p, input, Blocks{{512}})[0];

        const auto reference = fixture::delayedBands(input[0], 20.0f, rate, latency, true);
        double gain = 0.0;
        EXPECT_LT(fixture::residualDB(reference, regular, (size_t)(latency + settle), (size_t)total,
                                      &gain),
                  -100.0);
        EXPECT_NEAR(gain, 1.0, 1e-5);

        // Single samples, odd lengths, random ones and blocks far longer than announced.
        for (const auto& pattern :
             {Blocks{{1, 7, 333, 4099, 2}}, Blocks{{65536, 1, 1023}}, Blocks::random(4)})
        {
            const int longest = *std::max_element(pattern.lengths.begin(), pattern.lengths.end());
            auto q = make(rate, GetParam().takesLongerBlocks ? 512 : longest, 1);
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(fixture::maxAbsDifference(blocks::run(*q, input, pattern)[0], regular), 0.0f)
                << "blocks starting " << pattern.lengths[0];
        }
    }
}

// Settings away from the defaults hold for every block length too; "Wet Freq" stays still, as
// it glides once per block.
TEST_P(Runner, BlockLengthsDoNotChangeTheOutputAtAnySettings)
{
    constexpr double rate = 44100.0;
    const Settings settings{{Param::sinesMix, -4.5f}, {Param::transientsMix, 7.0f},
                            {Param::noiseMix, 2.25f}, {Param::outGain, -3.0f},
                            {Param::wetGain, 5.0f},   {Param::muteTransients, 1.0f}};
    auto regular = make(rate, 512, 2, settings);
    ASSERT_NE(regular, nullptr);
    const int total = regular->getLatencySamples() + 6000;
    const Channels input{fixture::music(total, rate, {330.0, 1200.0}, 6),
                         signals::noise(total, 7, 0.1f)};
    const auto expected = blocks::run(*regular, input, Blocks{{512}});
    EXPECT_GT(fixture::energy(expected[0], (size_t)regular->getLatencySamples(), (size_t)total),
              1.0);

    for (const auto& pattern : {Blocks{{1}}, Blocks{{100}}, Blocks{{441}}, Blocks::random(9)})
    {
        const int longest = *std::max_element(pattern.lengths.begin(), pattern.lengths.end());
        auto p = make(rate, GetParam().takesLongerBlocks ? 512 : longest, 2, settings);
        ASSERT_NE(p, nullptr);
        const auto out = blocks::run(*p, input, pattern);
        for (size_t c = 0; c < 2; ++c)
            EXPECT_EQ(fixture::maxAbsDifference(out[c], expected[c]), 0.0f)
                << "blocks starting " << pattern.lengths[0] << " channel " << c;
    }
}

// Bypassed, each channel is exactly its input delayed by the latency, right after every switch
// too: the delay line kept listening while the plug-in processed.
TEST_P(Runner, BypassIsTheExactlyDelayedInputWithoutGap)
{
    auto p = make(44100.0, 512, 2);
    ASSERT_NE(p, nullptr);
    const int latency = p->getLatencySamples();
    const int total = latency + 44100;
    const Channels input{signals::noise(total, 14, 0.3f), signals::noise(total, 15, 0.3f)};
    auto bypassed = [](size_t block)
    { return block < 5 || (block >= 20 && block < 45) || block >= 70; };
    const auto out = blocks::run(*p, input, Blocks{{512}}, bypassed);

    const int checked = fixture::checkBypassedIsDelayed(input, out, latency, 512, bypassed);
    ASSERT_GE(checked, 0) << "bypassed sample " << (-1 - checked) << " is not the delayed input";
    EXPECT_GT(checked, 40000);
}

// With every part muted only the band below "Wet Freq" remains, delayed by the latency; the
// two channels stay apart.
TEST_P(Runner, AllPartsMutedLeaveTheDelayedLowBand)
{
    constexpr double rate = 44100.0;
    auto p = make(rate, 512, 2,
                  {{Param::wetFreq, 500.0f},
                   {Param::muteSines, 1.0f},
                   {Param::muteTransients, 1.0f},
                   {Param::muteNoise, 1.0f}});
    ASSERT_NE(p, nullptr);
    const int latency = p->getLatencySamples();
    const int total = latency + 20000;
    const Channels input{fixture::music(total, rate, {100.0, 300.0, 2000.0}, 8),
                         signals::noise(total, 9, 0.3f)};
    const auto out = blocks::run(*p, input, Blocks{{512}});

    for (size_t c = 0; c < 2; ++c)
    {
        const auto expected = fixture::delayedBands(input[c], 500.0f, rate, latency, false);
        EXPECT_LT(fixture::maxAbsDifference(out[c], expected), 1e-6f) << "channel " << c;
    }
}

// A second of NaN and infinities is heard as a second of silence, processed or bypassed: the
// output stays finite and is exactly what silence would have given.
TEST_P(Runner, NonFiniteSamplesActAsSilence)
{
    constexpr double rate = 44100.0;
    const int start = 11025, length = 44100;
    auto probe = make(rate, 512, 2);
    ASSERT_NE(probe, nullptr);
    const int total = start + length + probe->getLatencySamples() + 22050;
    Channels clean{fixture::music(total, rate, {220.0, 880.0}, 12),
                   signals::noise(total, 13, 0.3f)};
    for (auto& ch : clean)
        std::fill(ch.begin() + start, ch.begin() + start + length, 0.0f);
    Channels bad = clean;
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    for (auto& ch : bad)
        for (int i = start; i < start + length; ++i)
            ch[(size_t)i] = specials[i % 3];

    for (bool withBypass : {false, true})
    {
        // Bypass over part of the bad stretch and again after it.
        auto bypassed = [&](size_t block)
        { return withBypass && ((block >= 40 && block < 80) || block >= 150); };
        auto p = make(rate, 512, 2);
        auto q = make(rate, 512, 2);
        ASSERT_TRUE(p != nullptr && q != nullptr);
        const auto fromBad = blocks::run(*p, bad, Blocks{{512}}, bypassed);
        const auto fromClean = blocks::run(*q, clean, Blocks{{512}}, bypassed);

        for (size_t c = 0; c < 2; ++c)
        {
            for (float v : fromBad[c])
                ASSERT_TRUE(std::isfinite(v)) << "channel " << c;
            EXPECT_EQ(fromBad[c], fromClean[c]) << "channel " << c << " bypass " << withBypass;
        }
        EXPECT_GT(fixture::energy(fromBad[0], (size_t)(total - 11025), (size_t)total), 1.0);
    }
}

TEST_P(Runner, StateSurvivesSaveAndReload)
{
    const Settings others{{Param::sinesMix, -6.0f},   {Param::transientsMix, 6.0f},
                          {Param::noiseMix, 1.5f},    {Param::outGain, -9.0f},
                          {Param::wetFreq, 10010.0f}, {Param::wetGain, 12.0f},
                          {Param::soloSines, 1.0f},   {Param::muteNoise, 1.0f}};
    auto source = make(44100.0, 512, 2, others);
    ASSERT_NE(source, nullptr);
    juce::MemoryBlock state;
    source->getStateInformation(state);
    juce::MemoryBlock again;
    source->getStateInformation(again);
    EXPECT_EQ(again, state) << "saving is repeatable";

    auto target = make(44100.0, 512, 2);
    ASSERT_NE(target, nullptr);
    target->setStateInformation(state.getData(), (int)state.getSize());
    const auto loaded = normalisedValues(*target);
    EXPECT_EQ(loaded, normalisedValues(*source));
    for (const auto& [param, value] : others)
        EXPECT_NEAR(loaded[(size_t)param], normalised(param, value), 1e-6f) << parameter(param).id;
}

// States from another version of the plug-in, and bytes that are no state at all, leave every
// parameter as it was.
TEST_P(Runner, ForeignStatesChangeNothing)
{
    struct Case
    {
        juce::var version;
        bool loads;
    };
    const Case cases[] = {{701, true},  {704, true}, {700, false},
                          {705, false}, {-1, false}, {juce::var(), false}};
    for (const auto& c : cases)
    {
        auto p = make(44100.0, 512, 2);
        ASSERT_NE(p, nullptr);
        const auto before = normalisedValues(*p);
        const auto data = GetParam().hostState(storedState(c.version));
        p->setStateInformation(data.getData(), (int)data.getSize());
        const auto after = normalisedValues(*p);
        if (c.loads)
        {
            EXPECT_NEAR(after[(size_t)Param::wetFreq], normalised(Param::wetFreq, 10010.0f), 1e-6f);
            EXPECT_EQ(after[(size_t)Param::muteNoise], 1.0f);
        }
        else
        {
            EXPECT_EQ(after, before) << "version " << c.version.toString();
        }
    }

    std::mt19937 rng(5);
    auto p = make(44100.0, 512, 2);
    ASSERT_NE(p, nullptr);
    const auto before = normalisedValues(*p);
    for (int i = 0; i < 40; ++i)
    {
        juce::MemoryBlock junk((size_t)(rng() % 500 + 1));
        for (size_t j = 0; j < junk.getSize(); ++j)
            junk[j] = (char)(rng() & 0xff);
        const auto data = GetParam().hostState(junk);
        p->setStateInformation(data.getData(), (int)data.getSize());
        p->setStateInformation(junk.getData(), (int)junk.getSize());
        ASSERT_EQ(normalisedValues(*p), before);
    }
}

// The audio thread never waits on the heap, in the processor nor in a host's wrapper around it
// (JUCE 7.0.5's VST3 wrapper copied a channel mapping on every process call). Counted after a
// few blocks that let a host settle.
TEST_P(Runner, ProcessingAllocatesNothing)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    for (const int numChannels : {2, 1})
    {
        auto p = make(44100.0, 512, numChannels);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(blocks::allocationsWhileProcessing(*p, numChannels, numChannels), 0)
            << numChannels << " channels";
    }
}

} // namespace table
