#pragma once

#include "PluginProcessor.h"
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

/** Parameter access and block-wise runs of an XQZEVAudioProcessor in this process. */
namespace fixture
{
inline std::unique_ptr<XQZEVAudioProcessor> makeProcessor(int numChannels)
{
    auto p = std::make_unique<XQZEVAudioProcessor>();
    const auto set =
        numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    p->setBusesLayout(layout);
    return p;
}

/** Sets a parameter to a raw value, as a host or the editor would. */
inline void setParam(XQZEVAudioProcessor& p, const char* id, float value)
{
    auto* param = p.getParameterState().getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

inline float getParam(XQZEVAudioProcessor& p, const char* id)
{
    return p.getParameterState().getRawParameterValue(id)->load();
}

/** Runs every channel of input through p block by block and returns the output. bypassed tells
    for each block index whether the host bypasses it. */
template <typename Bypass>
Channels run(XQZEVAudioProcessor& p, const Channels& input, const Blocks& blocks, Bypass bypassed)
{
    const int numChannels = (int)input.size();
    const int total = (int)input[0].size();
    Channels out((size_t)numChannels, std::vector<float>((size_t)total));
    const int longest = *std::max_element(blocks.lengths.begin(), blocks.lengths.end());
    juce::AudioBuffer<float> buffer(numChannels, longest);
    juce::MidiBuffer midi;

    size_t index = 0;
    for (int pos = 0; pos < total; ++index)
    {
        const int n = std::min(blocks.at(index), total - pos);
        buffer.setSize(numChannels, n, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom(c, 0, input[(size_t)c].data() + pos, n);
        if (bypassed(index))
            p.processBlockBypassed(buffer, midi);
        else
            p.processBlock(buffer, midi);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n(buffer.getReadPointer(c), n, out[(size_t)c].data() + pos);
        pos += n;
    }
    return out;
}

inline Channels run(XQZEVAudioProcessor& p, const Channels& input, const Blocks& blocks)
{
    return run(p, input, blocks, [](size_t) { return false; });
}

} // namespace fixture
