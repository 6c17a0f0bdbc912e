#pragma once

#include "AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

/** Feeds a signal through any juce::AudioProcessor block by block, as a host does: the plug-in's
    processor in this process and the built bundle loaded through JUCE's hosting alike. */
namespace blocks
{
using Channels = std::vector<std::vector<float>>;

/** Block lengths for a run: the lengths repeat until the signal ends. */
struct Blocks
{
    std::vector<int> lengths;

    int at(size_t index) const { return lengths[index % lengths.size()]; }

    /** Lengths drawn from 1 to longest, with a run of very short ones now and then. */
    static Blocks random(unsigned seed, int longest = 3000, int count = 499)
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> pick(1, longest);
        Blocks b;
        for (int i = 0; i < count; ++i)
            b.lengths.push_back(rng() % 5 == 0 ? (int)(rng() % 8) + 1 : pick(rng));
        return b;
    }
};

/** Block index -> whether the host bypasses that block. */
using Bypass = std::function<bool(size_t block)>;

/** Runs every channel of input through p in blocks of the given lengths and returns the output,
    as long as the input. A bypassed block goes the way a host sends it: through the processor's
    bypass parameter where it has one (a hosted plug-in), processBlockBypassed otherwise. */
inline Channels run(juce::AudioProcessor& p, const Channels& input, const Blocks& blocks,
                    const Bypass& bypassed = {})
{
    const int numChannels = (int)input.size();
    const int total = (int)input[0].size();
    Channels out((size_t)numChannels, std::vector<float>((size_t)total));
    const int longest = *std::max_element(blocks.lengths.begin(), blocks.lengths.end());
    juce::AudioBuffer<float> buffer(numChannels, std::min(longest, std::max(total, 1)));
    juce::MidiBuffer midi;
    auto* bypassParameter = p.getBypassParameter();

    size_t index = 0;
    for (int pos = 0; pos < total; ++index)
    {
        const int n = std::min(blocks.at(index), total - pos);
        buffer.setSize(numChannels, n, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom(c, 0, input[(size_t)c].data() + pos, n);
        const bool bypass = bypassed && bypassed(index);
        if (bypassParameter != nullptr)
        {
            bypassParameter->setValueNotifyingHost(bypass ? 1.0f : 0.0f);
            p.processBlock(buffer, midi);
        }
        else if (bypass)
            p.processBlockBypassed(buffer, midi);
        else
            p.processBlock(buffer, midi);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n(buffer.getReadPointer(c), n, out[(size_t)c].data() + pos);
        pos += n;
    }
    return out;
}
/** Heap allocations over 100 blocks of 512 samples of a tone on the first numChannels of
    bufferChannels channels, after four blocks that settle the host's side. */
inline long allocationsWhileProcessing(juce::AudioProcessor& p, int numChannels, int bufferChannels)
{
    juce::AudioBuffer<float> buffer(bufferChannels, 512);
    juce::MidiBuffer midi;
    std::vector<float> x(512);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3f * std::sin(0.05f * (float)i);
    auto processOnce = [&]
    {
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom(c, 0, x.data(), 512);
        p.processBlock(buffer, midi);
    };
    for (int i = 0; i < 4; ++i)
        processOnce();
    AllocationScope scope;
    for (int i = 0; i < 100; ++i)
        processOnce();
    return scope.getCount();
}
} // namespace blocks
