#include "BusRunner.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

// The parts' buses of the processor in this process, where blocks longer than the prepared size
// come too (the processor takes them in pieces, and each piece's parts must land in its place).

namespace
{
using blocks::Blocks;
using blocks::Channels;
using Set = juce::AudioChannelSet;
using PartBuses = XQZEVAudioProcessor::PartBuses;

std::unique_ptr<XQZEVAudioProcessor> makeWithParts(PartBuses partBuses, const Set& main, bool on,
                                                   int maxBlock)
{
    auto p = std::make_unique<XQZEVAudioProcessor>(partBuses);
    auto layout = p->getBusesLayout();
    layout.inputBuses.getReference(0) = main;
    for (int bus = 0; bus < layout.outputBuses.size(); ++bus)
        layout.outputBuses.getReference(bus) = bus == 0 || on ? main : Set::disabled();
    EXPECT_TRUE(p->setBusesLayout(layout));
    fixture::setParam(*p, "sinesMix", -4.5f);
    fixture::setParam(*p, "wetFreq", 800.0f);
    p->prepareToPlay(44100.0, maxBlock);
    return p;
}

Channels input(int numChannels, int total)
{
    Channels x{fixture::music(total, 44100.0, {220.0, 1500.0}, 4)};
    if (numChannels == 2)
        x.push_back(signals::noise(total, 8, 0.2f));
    return x;
}
} // namespace

TEST(PartBuses, DeclaredOnlyWhereAsked)
{
    struct Case
    {
        PartBuses partBuses;
        int numBuses;
        bool enabled;
    };
    for (const auto& c : {Case{PartBuses::none, 1, false}, Case{PartBuses::optional, 4, false},
                          Case{PartBuses::always, 4, true}})
    {
        XQZEVAudioProcessor p(c.partBuses);
        ASSERT_EQ(p.getBusCount(false), c.numBuses);
        EXPECT_EQ(p.getBusCount(true), 1);
        EXPECT_TRUE(p.getBus(false, 0)->isEnabled());
        for (int bus = 1; bus < c.numBuses; ++bus)
        {
            EXPECT_EQ(p.getBus(false, bus)->isEnabled(), c.enabled);
            EXPECT_EQ(p.getBus(false, bus)->getDefaultLayout(), Set::stereo());
        }
    }
}

// Blocks far longer than announced, single samples, odd lengths: every bus as with regular
// blocks; and the main output as the stereo-only processor gives it.
TEST(PartBuses, AnyBlockLengthsGiveTheSameBuses)
{
    for (const int numChannels : {2, 1})
    {
        const auto main = numChannels == 2 ? Set::stereo() : Set::mono();
        const int total = 17152 + 20000;
        const auto x = input(numChannels, total);
        auto regularProcessor = makeWithParts(PartBuses::optional, main, true, 512);
        const auto regular = blocks::runBuses(*regularProcessor, x, Blocks{{512}});
        ASSERT_EQ(regular.size(), 4u);
        for (size_t bus = 1; bus < 4; ++bus)
            EXPECT_GT(fixture::energy(regular[bus][0], 0, (size_t)total), 1e-3) << bus;

        auto plain = makeWithParts(PartBuses::none, main, false, 512);
        EXPECT_EQ(
            blocks::differenceBetween({regular[0]}, blocks::runBuses(*plain, x, Blocks{{512}})),
            "");

        for (const auto& pattern : {Blocks{{65536, 1, 1023}}, Blocks{{4099, 7}}, Blocks::random(3)})
        {
            auto p = makeWithParts(PartBuses::optional, main, true, 512);
            EXPECT_EQ(blocks::differenceBetween(blocks::runBuses(*p, x, pattern), regular), "")
                << numChannels << " channels, blocks starting " << pattern.lengths[0];
        }
    }
}

// Bypassed, the main output is the delayed input and the parts' buses are silent.
TEST(PartBuses, SilentWhileBypassed)
{
    auto p = makeWithParts(PartBuses::always, Set::stereo(), true, 512);
    juce::AudioBuffer<float> buffer(8, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        for (int c = 0; c < 8; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, 512);
        p->processBlockBypassed(buffer, midi);
        for (int c = 2; c < 8; ++c)
            EXPECT_EQ(buffer.getMagnitude(c, 0, 512), 0.0f) << "channel " << c;
    }
}
