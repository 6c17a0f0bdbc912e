#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The built XQ_ZEV.vst3 bundle, loaded through JUCE's own VST3 hosting: what a host sees.
namespace vst3host
{
constexpr double kRate = 44100.0;

/** The built binary, or an installed one (the package's) named by XQZEV_VST3_BINARY. */
inline juce::String vst3Binary()
{
    const char* installed = std::getenv("XQZEV_VST3_BINARY");
    return installed != nullptr && *installed != '\0' ? installed : XQZEV_VST3_BINARY;
}

/** The bundle around the binary: XQ_ZEV.vst3/Contents/x86_64-linux/XQ_ZEV.so. */
inline juce::String bundlePath()
{
    return juce::File(vst3Binary())
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory()
        .getFullPathName();
}

inline juce::OwnedArray<juce::PluginDescription> describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundlePath());
    return types;
}

inline std::unique_ptr<juce::AudioPluginInstance> load(double rate = kRate, int blockSize = 512)
{
    const auto types = describeBundle();
    if (types.size() != 1)
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, blockSize, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

/** in -> out on the main buses, with every other bus of p off. */
inline juce::AudioProcessor::BusesLayout layoutOf(const juce::AudioProcessor& p,
                                                  const juce::AudioChannelSet& in,
                                                  const juce::AudioChannelSet& out)
{
    auto layout = p.getBusesLayout();
    for (auto* sets : {&layout.inputBuses, &layout.outputBuses})
        for (auto& set : *sets)
            set = juce::AudioChannelSet::disabled();
    layout.inputBuses.getReference(0) = in;
    layout.outputBuses.getReference(0) = out;
    return layout;
}
} // namespace vst3host
