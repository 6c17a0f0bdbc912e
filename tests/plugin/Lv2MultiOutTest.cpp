#include "Lv2Home.h"
#include "PartOutputs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// The two LV2 plug-ins side by side: the stereo one exactly as sessions know it, and the
// multi-output one, loaded through JUCE's LV2 hosting (lilv), with each part on its own pair of
// ports.

using namespace parts;

namespace
{
juce::String ttlOf(const char* bundle, const char* name)
{
    return juce::File(bundle).getChildFile(name).loadFileAsString();
}

/** The port list of a bundle's dsp.ttl, from "lv2:port [" to the options after it. */
juce::String portsOf(const char* bundle)
{
    const auto dsp = ttlOf(bundle, "dsp.ttl");
    return dsp.fromFirstOccurrenceOf("\tlv2:port [", true, false)
        .upToFirstOccurrenceOf("opts:supportedOption", true, false);
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2(const juce::String& uri, double rate, int block)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, uri);
    if (types.size() != 1)
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    if (instance != nullptr)
        instance->prepareToPlay(rate, block);
    return instance;
}
} // namespace

// Hosts keep the stereo plug-in's ports in their sessions: its port list is pinned, every port
// with its index, symbol, group and properties.
TEST(Lv2MultiOut, StereoPluginKeepsItsPorts)
{
    const auto pinned = juce::File(XQZEV_STEREO_LV2_PORTS).loadFileAsString();
    ASSERT_TRUE(pinned.contains("audio_out_2"));
    EXPECT_EQ(portsOf(XQZEV_LV2_BUNDLE).trim(), pinned.trim());
    EXPECT_FALSE(ttlOf(XQZEV_LV2_BUNDLE, "dsp.ttl").contains("Sines\" ;\n\tlv2:symbol"));
}

// Its own bundle, URI and name; the stereo ports first, then a group of two ports per part.
TEST(Lv2MultiOut, OwnBundleWithAGroupOfPortsPerPart)
{
    const auto manifest = ttlOf(XQZEV_LV2_MULTI_OUT_BUNDLE, "manifest.ttl");
    const auto dsp = ttlOf(XQZEV_LV2_MULTI_OUT_BUNDLE, "dsp.ttl");
    EXPECT_TRUE(manifest.contains("<" + lv2home::kMultiOutUri + ">\n\ta lv2:Plugin")) << manifest;
    EXPECT_TRUE(manifest.contains("rdfs:comment")) << manifest;
    EXPECT_TRUE(dsp.contains("doap:name \"XQ_ZEV Multi-Out\"")) << dsp;

    const char* groups[] = {"Output", "Sines", "Transients", "Noise"};
    for (int g = 0; g < 4; ++g)
        EXPECT_TRUE(dsp.contains("lv2:name \"" + juce::String(groups[g]) +
                                 "\" ;\n\tlv2:symbol \"output_group_" + juce::String(g + 1) + "\""))
            << groups[g];
    // Named after what they carry, where hosts show them for routing.
    const char* names[8] = {"Out L",        "Out R",        "Sines L", "Sines R",
                            "Transients L", "Transients R", "Noise L", "Noise R"};
    for (int port = 1; port <= 8; ++port)
    {
        const auto entry =
            dsp.fromFirstOccurrenceOf("lv2:symbol \"audio_out_" + juce::String(port) + "\"", false,
                                      false)
                .upToFirstOccurrenceOf("]", false, false);
        ASSERT_TRUE(entry.isNotEmpty()) << "audio_out_" << port;
        EXPECT_TRUE(entry.contains("lv2:name \"" + juce::String(names[port - 1]) + "\""))
            << "audio_out_" << port << entry;
        EXPECT_TRUE(entry.contains("pg:group plug:output_group_" + juce::String((port + 1) / 2)))
            << "audio_out_" << port;
        // Always connected: hosts route each part like any other output.
        EXPECT_FALSE(entry.contains("connectionOptional")) << "audio_out_" << port;
    }
    EXPECT_FALSE(dsp.contains("audio_out_9"));
}

// Through JUCE's LV2 hosting: four stereo output buses; the parts are the renderer's stems,
// delayed by the latency, for any block lengths; the main output is the stereo plug-in's; and
// the factory presets are there, as for the stereo plug-in.
TEST(Lv2MultiOut, PartsAreTheRenderersStemsAndTheMainIsTheStereoPlugins)
{
    lv2home::InstalledHome home;
    ASSERT_TRUE(home.writePresets());
    constexpr double rate = 44100.0;
    auto multi = loadLv2(lv2home::kMultiOutUri, rate, 512);
    auto stereo = loadLv2(lv2home::kStereoUri, rate, 512);
    ASSERT_TRUE(multi != nullptr && stereo != nullptr);
    EXPECT_EQ(multi->getName(), "XQ_ZEV Multi-Out");
    ASSERT_EQ(multi->getBusCount(false), kNumBuses);
    EXPECT_EQ(multi->getTotalNumInputChannels(), 2);
    EXPECT_EQ(multi->getTotalNumOutputChannels(), 2 * kNumBuses);
    EXPECT_EQ(stereo->getTotalNumOutputChannels(), 2);

    bool hasDrumAttack = false;
    for (int i = 0; i < multi->getNumPrograms(); ++i)
        hasDrumAttack = hasDrumAttack || multi->getProgramName(i) == "Drum Attack";
    EXPECT_TRUE(hasDrumAttack) << "the factory presets do not apply to the multi-output plug-in";

    constexpr int latency = 17152;
    const auto input = inputFor(2, 22050, rate);
    const auto stream = stemStream(input, rate, latency);
    const auto got = runBuses(*multi, stream.samples, Blocks{{512}});
    EXPECT_EQ(multi->getLatencySamples(), latency);
    const auto main = runBuses(*stereo, stream.samples, Blocks{{512}});
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(differenceBetween({got[0]}, {main[0]}), "");
    expectPartsAreTheStems(got, stream, input, rate, {});

    for (const auto& pattern : {Blocks{{1, 7, 333, 4099, 2}}, Blocks::random(5)})
    {
        auto p = loadLv2(lv2home::kMultiOutUri, rate, longestOf(pattern));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(differenceBetween(runBuses(*p, stream.samples, pattern), got), "")
            << "blocks starting " << pattern.lengths[0];
    }
}
