#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

/** A factory preset: the parameter values it sets (by id, in dB, Hz or 1 for a switch); the
    others keep their defaults. */
struct FactoryPreset
{
    std::string name;
    std::string description;
    std::map<std::string, float> values;
};

/** The factory presets of resources/presets/factory.xml, in its order; read once. */
const std::vector<FactoryPreset>& getFactoryPresets();

/** Every factory preset on two lines: its name and the values it sets ("Drum Attack:
    Transients +6 dB, Noise -3 dB, Wet Freq 60 Hz"), then what it does, indented. */
std::string describeFactoryPresets();

/** The preset of that name, ignoring case. Throws std::invalid_argument listing the names. */
const FactoryPreset& findFactoryPreset(const std::string& name);

/** The folder of a plug-in's presets under a VST3 presets root (~/.vst3/presets for a user,
    /usr/share/vst3/presets or /usr/local/share/vst3/presets for the factory's): "vendor/plug-in",
    each name with the characters <>:"/\|?* replaced by '_', as hosts compute it so that the
    name is a legal file name on every system. */
std::string vst3PresetFolder(const std::string& vendor, const std::string& plugin);

/** vst3PresetFolder() of this plug-in. */
std::string getVst3PresetFolder();

/** A .vstpreset file holding a plug-in state: what VST3 hosts load as a preset. */
juce::MemoryBlock makeVst3Preset(const juce::MemoryBlock& state);

/** Turtle for a bundle of LV2 presets, for the stereo and the multi-output plug-in alike: a
    manifest naming each preset, with its state in the form the plug-in's LV2 wrapper
    restores. The states go with the presets, in order. */
std::string makeLv2PresetManifest(const std::vector<juce::MemoryBlock>& states);
