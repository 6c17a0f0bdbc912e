#include "AllocationCounter.h"
#include "HostedVst3.h"
#include "MessageLoop.h"
#include "PartOutputs.h"

// The parts on buses of their own, as hosts see them: the built VST3 bundle with its optional
// "Sines", "Transients" and "Noise" buses switched on, and the multi-output LV2 plug-in, whose
// buses are always there. Each part's bus must carry exactly the stem xqzev-render writes for
// the same input and settings, later by the plug-in's latency, and the main output must not
// notice the buses at all.

namespace
{
using namespace parts;
using Set = juce::AudioChannelSet;

float normalised(Param p, float value)
{
    const auto& info = parameter(p);
    return (value - info.minValue) / (info.maxValue - info.minValue);
}

/** Main in and out, and the parts' buses on (like the main output) or off. */
juce::AudioProcessor::BusesLayout layoutWithParts(const juce::AudioProcessor& p, const Set& main,
                                                  bool partsOn, const Set& parts = {})
{
    auto layout = vst3host::layoutOf(p, main, main);
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
        layout.outputBuses.getReference(bus) =
            partsOn ? (parts.isDisabled() ? main : parts) : Set::disabled();
    return layout;
}

/** Prepares a hosted instance as a host does after a change of buses. */
bool prepareWith(juce::AudioPluginInstance& instance,
                 const juce::AudioProcessor::BusesLayout& layout, double rate, int maxBlock)
{
    instance.releaseResources();
    if (!instance.setBusesLayout(layout))
        return false;
    instance.prepareToPlay(rate, maxBlock);
    // A new latency reaches the host through its message loop.
    pumpUntil([&] { return instance.getLatencySamples() > 0; }, 1000);
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3(double rate, int maxBlock, int numChannels,
                                                    bool partsOn, const Settings& settings)
{
    auto instance = vst3host::load(rate, maxBlock);
    if (instance == nullptr)
        return nullptr;
    for (const auto& [param, value] : settings)
        instance->getParameters()[(int)param]->setValueNotifyingHost(normalised(param, value));
    const auto main = numChannels == 1 ? Set::mono() : Set::stereo();
    if (!prepareWith(*instance, layoutWithParts(*instance, main, partsOn), rate, maxBlock))
        return nullptr;
    return instance;
}

const Settings kSettings{{Param::sinesMix, -4.5f}, {Param::transientsMix, 6.0f},
                         {Param::noiseMix, 2.25f}, {Param::outGain, -3.0f},
                         {Param::wetFreq, 500.0f}, {Param::wetGain, 5.0f}};

} // namespace

TEST(PartBuses, Vst3OffersThreeOptionalBusesAfterAnUnchangedMain)
{
    const auto types = vst3host::describeBundle();
    ASSERT_EQ(types.size(), 1);
    EXPECT_EQ(types[0]->numInputChannels, 2);
    EXPECT_EQ(types[0]->numOutputChannels, 2);

    auto instance = vst3host::load();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getBusCount(true), 1);
    ASSERT_EQ(instance->getBusCount(false), kNumBuses);
    const char* names[kNumBuses] = {"Output", "Sines", "Transients", "Noise"};
    for (int bus = 0; bus < kNumBuses; ++bus)
    {
        const auto* b = instance->getBus(false, bus);
        EXPECT_EQ(b->getName(), names[bus]);
        EXPECT_EQ(b->isEnabled(), bus == 0) << names[bus];
        EXPECT_EQ(b->getLastEnabledLayout(), Set::stereo()) << names[bus];
    }
    EXPECT_EQ(instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);
}

TEST(PartBuses, LayoutsOutsideTheRulesAreRefused)
{
    struct Case
    {
        Set main, parts; // parts: every part's bus, disabled for off
        bool accepted;
    };
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), true}, // the mono part on both sides
        {Set::stereo(), Set::disabled(), true},
        {Set::mono(), Set::disabled(), true},
        {Set::stereo(), Set::mono(), false},
        {Set::stereo(), Set::create5point1(), false},
        {Set::mono(), Set::quadraphonic(), false},
        {Set::create5point1(), Set::create5point1(), false},
    };
    auto instance = vst3host::load();
    ASSERT_NE(instance, nullptr);
    instance->releaseResources();
    for (const auto& c : cases)
    {
        auto layout = vst3host::layoutOf(*instance, c.main, c.main);
        for (int bus = 1; bus < kNumBuses; ++bus)
            layout.outputBuses.getReference(bus) = c.parts;
        EXPECT_EQ(instance->checkBusesLayoutSupported(layout), c.accepted)
            << c.main.getDescription() << " with parts " << c.parts.getDescription();
    }

    // A refused layout leaves the one in force.
    auto layout = layoutWithParts(*instance, Set::stereo(), true, Set::mono());
    EXPECT_FALSE(instance->setBusesLayout(layout));
    EXPECT_EQ(instance->getBusesLayout(), layoutWithParts(*instance, Set::stereo(), false));
    ASSERT_TRUE(prepareWith(*instance, layoutWithParts(*instance, Set::stereo(), true),
                            vst3host::kRate, 512));
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2 * kNumBuses);
}

// With the buses on, each carries the renderer's stem, the plug-in's latency later, for any
// block lengths and at the lowest and highest rates; the main output is what it is with them off.
TEST(PartBuses, Vst3PartsAreTheRenderersStemsAndTheMainIsUntouched)
{
    struct Case
    {
        double rate;
        int numChannels;
    };
    for (const auto& c : {Case{44100.0, 2}, Case{8000.0, 1}, Case{384000.0, 2}})
    {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.numChannels << " channels");
        auto on = loadVst3(c.rate, 512, c.numChannels, true, kSettings);
        auto off = loadVst3(c.rate, 512, c.numChannels, false, kSettings);
        ASSERT_TRUE(on != nullptr && off != nullptr);
        const int latency = on->getLatencySamples();
        ASSERT_GT(latency, 0);
        ASSERT_EQ(off->getLatencySamples(), latency);
        const auto input = inputFor(c.numChannels, (int)(c.rate / 2), c.rate);
        const auto stream = stemStream(input, c.rate, latency);
        const int total = (int)stream.samples[0].size();

        const auto regular = runBuses(*on, stream.samples, Blocks{{512}});
        const auto alone = runBuses(*off, stream.samples, Blocks{{512}});
        ASSERT_EQ(alone.size(), (size_t)kNumBuses);
        EXPECT_EQ(differenceBetween({regular[0]}, {alone[0]}), "")
            << "the main output changed with the parts' buses on";
        EXPECT_GT(fixture::energy(regular[0][0], (size_t)stream.stemStart, (size_t)total), 1.0);
        expectPartsAreTheStems(regular, stream, input, c.rate, kSettings);

        for (const auto& pattern : blockPatterns())
        {
            auto p = loadVst3(c.rate, longestOf(pattern), c.numChannels, true, kSettings);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(differenceBetween(runBuses(*p, stream.samples, pattern), regular), "")
                << "blocks starting " << pattern.lengths[0];
        }
    }
}

// Solo and mute reach the parts' buses as they reach the stems.
TEST(PartBuses, Vst3PartsFollowSoloAndMute)
{
    const Settings settings{
        {Param::soloNoise, 1.0f}, {Param::soloSines, 1.0f}, {Param::muteSines, 1.0f}};
    auto p = loadVst3(vst3host::kRate, 512, 2, true, settings);
    ASSERT_NE(p, nullptr);
    const auto input = inputFor(2, 22050, vst3host::kRate);
    const auto stream = stemStream(input, vst3host::kRate, p->getLatencySamples());
    const auto got = runBuses(*p, stream.samples, Blocks{{512}});
    expectPartsAreTheStems(got, stream, input, vst3host::kRate, settings);
    // Soloed, sines and noise play; transients are muted by the solos.
    const size_t total = stream.samples[0].size();
    EXPECT_GT(fixture::energy(got[1][0], 0, total), 1e-3);
    EXPECT_EQ(fixture::energy(got[2][0], 0, total), 0.0);
    EXPECT_GT(fixture::energy(got[3][0], 0, total), 1e-3);
}

// A mono plug-in on stereo part buses: the part on both sides.
TEST(PartBuses, Vst3MonoPartsFillStereoBuses)
{
    auto p = vst3host::load(vst3host::kRate, 512);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(prepareWith(*p, layoutWithParts(*p, Set::mono(), true, Set::stereo()),
                            vst3host::kRate, 512));
    auto mono = loadVst3(vst3host::kRate, 512, 1, true, {});
    ASSERT_NE(mono, nullptr);
    const int total = p->getLatencySamples() + 10000;
    const auto input = inputFor(1, total, vst3host::kRate);
    const auto got = runBuses(*p, input, Blocks{{512}});
    const auto expected = runBuses(*mono, input, Blocks{{512}});
    EXPECT_EQ(differenceBetween({got[0]}, {expected[0]}), "");
    for (int bus = 1; bus < kNumBuses; ++bus)
    {
        ASSERT_EQ(got[(size_t)bus].size(), 2u);
        EXPECT_EQ(got[(size_t)bus][0], expected[(size_t)bus][0]) << bus;
        EXPECT_EQ(got[(size_t)bus][1], expected[(size_t)bus][0]) << bus;
    }
}

// A host switches the parts' buses on and off between blocks (releasing and preparing the
// plug-in each time, as VST3 requires): the main output goes on as if nothing happened, and
// while on, the parts are those of a plug-in that had them on all along.
TEST(PartBuses, SwitchingTheBusesBetweenBlocksLeavesNoGlitch)
{
    constexpr int block = 512;
    auto reference = loadVst3(vst3host::kRate, block, 2, true, kSettings);
    auto p = loadVst3(vst3host::kRate, block, 2, false, kSettings);
    ASSERT_TRUE(reference != nullptr && p != nullptr);
    const int latency = p->getLatencySamples();
    const int total = latency + 44100;
    const auto input = inputFor(2, total, vst3host::kRate);
    const auto expected = runBuses(*reference, input, Blocks{{block}});

    auto isOn = [](size_t b) { return (b >= 10 && b < 25) || (b >= 40 && b < 41) || b >= 60; };
    bool failed = false;
    const auto got =
        runBuses(*p, input, Blocks{{block}},
                 [&](size_t b)
                 {
                     if (b > 0 && isOn(b) != isOn(b - 1))
                         failed =
                             failed || !prepareWith(*p, layoutWithParts(*p, Set::stereo(), isOn(b)),
                                                    vst3host::kRate, block);
                 });
    ASSERT_FALSE(failed) << "the host could not switch the buses";
    EXPECT_EQ(differenceBetween({got[0]}, {expected[0]}), "");

    // got holds, for each part, what the bus gave while on (NaN where it was off).
    for (Part part : kParts)
        for (size_t c = 0; c < 2; ++c)
            for (size_t t = 0; t < (size_t)total; ++t)
            {
                if (!isOn(t / block))
                    continue;
                ASSERT_EQ(got[(size_t)(1 + index(part))][c][t],
                          expected[(size_t)(1 + index(part))][c][t])
                    << nameOf(part) << " channel " << c << " sample " << t;
            }
}

// The audio thread never waits on the heap with the buses on either, through JUCE's VST3 wrapper.
TEST(PartBuses, ProcessingWithTheBusesOnAllocatesNothing)
{
    if (!AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocator belongs to a sanitizer in this build";
    for (const int numChannels : {2, 1})
    {
        auto p = loadVst3(vst3host::kRate, 512, numChannels, true, {});
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(blocks::allocationsWhileProcessing(*p, numChannels, numChannels * kNumBuses), 0)
            << numChannels << " channels";
    }
}
