#include "ProcessorState.h"

#include "FactoryPresets.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "SoundFile.h"

#include <cmath>
#include <stdexcept>

juce::MemoryBlock makeProcessorState(const std::string& statePath,
                                     const std::map<std::string, float>& parameters)
{
    XQZEVAudioProcessor processor;
    if (!statePath.empty())
    {
        juce::MemoryBlock bytes;
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(statePath);
        if (const auto why = whyNotReadable(statePath); !why.empty())
            throw std::runtime_error(statePath + ": cannot read the state file: " + why);
        if (!file.loadFileAsData(bytes))
            throw std::runtime_error(statePath + ": cannot read the state file");
        if (!XQZEVAudioProcessor::isLoadableState(bytes.getData(), (int)bytes.getSize()))
            throw std::runtime_error(statePath + ": not a saved XQ_ZEV state");
        processor.setStateInformation(bytes.getData(), (int)bytes.getSize());
    }
    for (const auto& [id, value] : parameters)
    {
        const ParameterInfo* info = findParameter(id);
        auto* param = processor.getParameterState().getParameter(id);
        if (info == nullptr || param == nullptr)
            throw std::invalid_argument("unknown parameter " + id);
        if (!(value >= info->minValue && value <= info->maxValue))
            throw std::invalid_argument("--" + id + " " + juce::String(value).toStdString() +
                                        " is outside " + juce::String(info->minValue).toStdString() +
                                        " to " + juce::String(info->maxValue).toStdString());
        param->setValueNotifyingHost(param->convertTo0to1(value));
    }
    juce::MemoryBlock bytes;
    processor.getStateInformation(bytes);
    return bytes;
}

juce::MemoryBlock makeProcessorState(const std::string& statePath, const std::string& presetName,
                                     const std::map<std::string, float>& parameters)
{
    if (presetName.empty())
        return makeProcessorState(statePath, parameters);
    if (!statePath.empty())
        throw std::invalid_argument("give --state or --preset, not both");
    auto values = parameters;
    for (const auto& [id, value] : findFactoryPreset(presetName).values)
        values.emplace(id, value);
    return makeProcessorState("", values);
}
