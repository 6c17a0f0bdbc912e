#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

/** The saved state a render starts from: the state file, if any, then the parameter values by
    id (dB, Hz, or 1 for a switch), each checked against its range. Throws
    std::invalid_argument for an unknown id or a value outside its range, std::runtime_error
    for a state file that cannot be read or was not saved by XQ_ZEV. */
juce::MemoryBlock makeProcessorState(const std::string& statePath,
                                     const std::map<std::string, float>& parameters);

/** The same, starting from a factory preset's values instead, when presetName is given; the
    parameter values still go over it. Throws std::invalid_argument when both a state file and a
    preset are given. */
juce::MemoryBlock makeProcessorState(const std::string& statePath, const std::string& presetName,
                                     const std::map<std::string, float>& parameters);
