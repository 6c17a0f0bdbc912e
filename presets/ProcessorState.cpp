/*
 * Builds the saved-state bytes a render starts from, checking every input first: a state file is
 * loaded and validated, each parameter id and value is checked against the table, and
 * SavedState::write combines the two. The three-argument form replaces the state file with a
 * factory preset's values.
 */
#include "ProcessorState.h"

#include "FactoryPresets.h"
#include "Parameters.h"
#include "SavedState.h"
#include "SoundFile.h"

#include <cmath>
#include <stdexcept>

juce::MemoryBlock makeProcessorState(const std::string& statePath,
                                     const std::map<std::string, float>& parameters)
{
    juce::MemoryBlock bytes;
    if (!statePath.empty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(statePath);
        if (const auto why = whyNotReadable(statePath); !why.empty())
            throw std::runtime_error(statePath + ": cannot read the state file: " + why);
        if (!file.loadFileAsData(bytes))
            throw std::runtime_error(statePath + ": cannot read the state file");
        if (!SavedState::readLoadable(bytes.getData(), bytes.getSize()).isValid())
            throw std::runtime_error(statePath + ": not a saved XQ_ZEV state");
    }
    for (const auto& [id, value] : parameters)
    {
        const ParameterInfo* info = findParameter(id);
        if (info == nullptr)
            throw std::invalid_argument("unknown parameter " + id);
        // The negated range test also rejects NaN, which fails both comparisons; a --wetFreq of 10
        // throws as outside 20 to 20000.
        if (!(value >= info->minValue && value <= info->maxValue))
            throw std::invalid_argument("--" + id + " " + juce::String(value).toStdString() +
                                        " is outside " + juce::String(info->minValue).toStdString() +
                                        " to " + juce::String(info->maxValue).toStdString());
    }
    return SavedState::write(bytes, parameters);
}

juce::MemoryBlock makeProcessorState(const std::string& statePath, const std::string& presetName,
                                     const std::map<std::string, float>& parameters)
{
    if (presetName.empty())
        return makeProcessorState(statePath, parameters);
    if (!statePath.empty())
        throw std::invalid_argument("give --state or --preset, not both");
    auto values = parameters;
    // emplace keeps a key already present, so a value given by the caller wins over the preset's
    // for that id.
    for (const auto& [id, value] : findFactoryPreset(presetName).values)
        values.emplace(id, value);
    return makeProcessorState("", values);
}
