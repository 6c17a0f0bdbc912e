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

using blocks::run;

} // namespace fixture
