#pragma once

#include "BlockRunner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

/** Feeds a signal through a processor's main input and collects every output bus: the main
    output and the parts' buses alike, in this process or through a host's wrapper. */
namespace blocks
{
/** Every bus the plug-in has: main then the parts', each a channel list. */
using BusOutputs = std::vector<Channels>;

/** Called before block index; may change the processor's buses (as a host does between
    blocks). */
using BeforeBlock = std::function<void(size_t block)>;

/** Runs input through p's main input in blocks of the given lengths and returns what each bus
    gave, as long as the input. The parts' channels are filled with a marker first, so that a
    bus the plug-in does not write shows. */
inline BusOutputs runBuses(juce::AudioProcessor& p, const Channels& input, const Blocks& blocks,
                           const BeforeBlock& beforeBlock = {})
{
    const int total = (int)input[0].size();
    BusOutputs out((size_t)p.getBusCount(false));
    const int longest = *std::max_element(blocks.lengths.begin(), blocks.lengths.end());
    juce::AudioBuffer<float> buffer(1, std::min(longest, std::max(total, 1)));
    juce::MidiBuffer midi;

    size_t index = 0;
    for (int pos = 0; pos < total; ++index)
    {
        if (beforeBlock)
            beforeBlock(index);
        const int n = std::min(blocks.at(index), total - pos);
        const int numChannels =
            std::max(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        buffer.setSize(numChannels, n, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            if (c < (int)input.size())
                buffer.copyFrom(c, 0, input[(size_t)c].data() + pos, n);
            else
                juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.25f, n);
        p.processBlock(buffer, midi);

        for (int bus = 0; bus < (int)out.size(); ++bus)
        {
            const int count = p.getChannelCountOfBus(false, bus);
            auto& channels = out[(size_t)bus];
            channels.resize((size_t)std::max((int)channels.size(), count),
                            std::vector<float>((size_t)total, std::nanf("")));
            for (int c = 0; c < count; ++c)
                std::copy_n(
                    buffer.getReadPointer(p.getChannelIndexInProcessBlockBuffer(false, bus, c)), n,
                    channels[(size_t)c].data() + pos);
        }
        pos += n;
    }
    return out;
}

/** -1 when got holds expected from index start on, else the first index of expected that
    differs. */
inline long firstDifference(const std::vector<float>& got, size_t start,
                            const std::vector<float>& expected)
{
    for (size_t k = 0; k < expected.size(); ++k)
        if (!(start + k < got.size() && got[start + k] == expected[k]))
            return (long)k;
    return -1;
}

/** "" when a and b hold the same samples on every bus, else where they first differ. */
inline std::string differenceBetween(const BusOutputs& a, const BusOutputs& b)
{
    if (a.size() != b.size())
        return "the bus counts differ";
    for (size_t bus = 0; bus < a.size(); ++bus)
    {
        if (a[bus].size() != b[bus].size())
            return "bus " + std::to_string(bus) + " has another channel count";
        for (size_t c = 0; c < a[bus].size(); ++c)
        {
            const long k = firstDifference(a[bus][c], 0, b[bus][c]);
            if (k >= 0 || a[bus][c].size() != b[bus][c].size())
                return "bus " + std::to_string(bus) + " channel " + std::to_string(c) +
                       " differs at sample " + std::to_string(k);
        }
    }
    return {};
}

} // namespace blocks
