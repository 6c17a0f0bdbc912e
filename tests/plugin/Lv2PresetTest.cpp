#include "Lv2Home.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>

// The built LV2 bundle and the factory presets bundle, loaded through JUCE's LV2 hosting (lilv),
// which applies a preset as LV2 hosts do: through the plug-in's state interface.

namespace
{
const juce::String kUri = lv2home::kStereoUri;

/** The plug-in's parameters as its saved state holds them: LV2 hosts store the wrapper's state
    string, JUCE's base 64 of the plug-in's own state. */
std::map<std::string, float> heldValues(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock saved;
    instance.getStateInformation(saved);
    const auto text = saved.toString().toStdString();
    std::smatch match;
    if (!std::regex_search(text, match, std::regex("StateString>?\\s+\"([^\"]+)\"")))
        return {};
    juce::MemoryBlock state;
    if (!state.fromBase64Encoding(match[1].str()))
        return {};
    const auto tree = juce::ValueTree::readFromData(state.getData(), state.getSize());
    std::map<std::string, float> values;
    for (const auto& param : tree)
        values[param.getProperty("id").toString().toStdString()] =
            (float)(double)param.getProperty("value");
    return values;
}

std::map<std::string, float> defaultsWith(const std::map<std::string, float>& changes)
{
    std::map<std::string, float> values;
    for (const auto& p : kParameters)
        values[p.id] = changes.count(p.id) ? changes.at(p.id) : p.defaultValue;
    return values;
}
} // namespace

// The reported fault: "Drum Attack", then "Default", left the Drum Attack values.
TEST(Lv2Host, DefaultPresetUndoesAFactoryPreset)
{
    lv2home::InstalledHome home;
    ASSERT_TRUE(home.writePresets());

    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, kUri);
    ASSERT_EQ(types.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], 44100.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;

    std::map<juce::String, int> programs;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        programs[instance->getProgramName(i)] = i;
    ASSERT_EQ(programs.count("Default"), 1u);
    ASSERT_EQ(programs.count("Drum Attack"), 1u);
    ASSERT_EQ(programs.count("Noise Only"), 1u);

    const auto defaults = defaultsWith({});
    ASSERT_EQ(heldValues(*instance), defaults);
    instance->setCurrentProgram(programs["Drum Attack"]);
    EXPECT_EQ(heldValues(*instance),
              defaultsWith({{"transientsMix", 6.0f}, {"noiseMix", -3.0f}, {"wetFreq", 60.0f}}));
    instance->setCurrentProgram(programs["Default"]);
    EXPECT_EQ(heldValues(*instance), defaults);

    // And again from a preset that flips a switch.
    instance->setCurrentProgram(programs["Noise Only"]);
    EXPECT_EQ(heldValues(*instance), defaultsWith({{"soloNoise", 1.0f}}));
    instance->setCurrentProgram(programs["Default"]);
    EXPECT_EQ(heldValues(*instance), defaults);
}
