/*
 * Checks the factory presets from four sides. Each preset's state, built by makeProcessorState,
 * must load into a fresh processor as its listed values, with defaults for every other parameter.
 * The LV2 manifest must carry each state once for each of the two plug-ins. The render tool must
 * apply a preset with command-line options laid over it, and must refuse bad requests. The VST3
 * preset folder must match the one hosts compute. valuesAfterLoading and expectedValues both give
 * maps keyed by parameter id, so a whole preset is compared in one EXPECT_EQ.
 */
#include "FactoryPresets.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "ProcessorState.h"
#include "ProductIdentity.h"
#include "RenderFixture.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sys/wait.h>

namespace
{
/** What a processor holds after loading a state, by parameter id. */
std::map<std::string, float> valuesAfterLoading(const juce::MemoryBlock& state)
{
    XQZEVAudioProcessor processor;
    processor.setStateInformation(state.getData(), (int)state.getSize());
    std::map<std::string, float> values;
    for (const auto& p : kParameters)
        values[p.id] = processor.getParameterState().getRawParameterValue(p.id)->load();
    return values;
}

// A parameter the preset leaves out is expected at its default, so a preset needs to list only
// what it changes.
std::map<std::string, float> expectedValues(const FactoryPreset& preset)
{
    std::map<std::string, float> values;
    for (const auto& p : kParameters)
        values[p.id] = preset.values.count(p.id) ? preset.values.at(p.id) : p.defaultValue;
    return values;
}
} // namespace

TEST(FactoryPresets, AreValidAndNamedUniquely)
{
    const auto& presets = getFactoryPresets();
    ASSERT_GE(presets.size(), 5u);
    std::set<std::string> names;
    for (const auto& p : presets)
    {
        // Names are lower-cased before insertion, so two presets differing only in letter case
        // count as duplicates; insert's second is false on a repeat.
        EXPECT_TRUE(names.insert(juce::String(p.name).toLowerCase().toStdString()).second)
            << p.name;
        EXPECT_FALSE(p.description.empty()) << p.name;
        EXPECT_FALSE(p.values.empty()) << p.name;
        EXPECT_EQ(valuesAfterLoading(makeProcessorState("", p.values)), expectedValues(p))
            << p.name;
    }
    // Lookup ignores letter case: "drum attack" must find the very first preset object, not a
    // copy.
    EXPECT_EQ(&findFactoryPreset("drum attack"), &presets[0]);
    // An unknown name throws rather than falling back to some preset.
    EXPECT_THROW(findFactoryPreset("Loudness War"), std::invalid_argument);
}

// Each LV2 plug-in, the stereo one and the multi-output one, gets every preset, its state under
// the key the plug-in's own wrapper reads (its URI, then ":StateString").
TEST(FactoryPresets, Lv2ManifestCarriesEachStateForBothPlugins)
{
    std::vector<juce::MemoryBlock> states;
    for (const auto& p : getFactoryPresets())
        states.push_back(makeProcessorState("", p.values));
    const auto ttl = makeLv2PresetManifest(states);
    const size_t n = getFactoryPresets().size();

    // The LV2 wrapper decodes the state string with JUCE's base 64 and loads it.
    const std::regex preset(
        "lv2:appliesTo <([^>]*)> ;[\\s\\S]*?<([^>]*):StateString> \"([^\"]*)\"");
    // i counts matches: the first n must name the stereo URI and the next n the multi-output URI,
    // and i % n pairs both copies with the same preset's state.
    size_t i = 0;
    for (auto it = std::sregex_iterator(ttl.begin(), ttl.end(), preset);
         it != std::sregex_iterator(); ++it, ++i)
    {
        // A match beyond two per preset stops the loop at once.
        ASSERT_LT(i, 2 * n);
        EXPECT_EQ((*it)[1].str(),
                  i < n ? ProductIdentity::lv2Uri : ProductIdentity::multiOutLv2Uri);
        // The subject of the StateString key must be the same URI that the preset applies to.
        EXPECT_EQ((*it)[2].str(), (*it)[1].str());
        juce::MemoryBlock decoded;
        ASSERT_TRUE(decoded.fromBase64Encoding((*it)[3].str()));
        EXPECT_EQ(decoded, states[i % n]);
        EXPECT_EQ(valuesAfterLoading(decoded), expectedValues(getFactoryPresets()[i % n]));
    }
    EXPECT_EQ(i, 2 * n);
    EXPECT_NE(ttl.find("rdfs:label \"Drum Attack\""), std::string::npos);
}

TEST(FactoryPresets, RenderAsTheirValuesWithOptionsOnTop)
{
    const RenderFolder folder;
    const auto input = signals::mixture(
        signals::Recipe(44100.0, 22050).withTones({350.0}, 0.3f).withClicks(0.11, 0.8f, 0.0, 0.0));
    folder.write("in.wav", input.mix, 44100.0);

    // The preset with an extra option must render byte for byte what the second command gives by
    // spelling out values and the same gain, so options given after --preset override or add to
    // it.
    ASSERT_EQ(
        folder.render("-q in.wav --float -o a.wav --preset 'Drum Attack' --outGain -2").status, 0);
    ASSERT_EQ(folder
                  .render("-q in.wav --float -o b.wav --transientsMix 6 --noiseMix -3 "
                          "--wetFreq 60 --outGain -2")
                  .status,
              0);
    EXPECT_EQ(folder.file("a.wav").loadFileAsString(), folder.file("b.wav").loadFileAsString());

    // An unknown preset and a preset combined with a state file are both refused: nonzero status,
    // exactly one line on stderr, and no output file.
    for (const char* args : {"in.wav -o c.wav --preset 'Loudness War'",
                             "in.wav -o c.wav --preset 'Drum Attack' --state x.state"})
    {
        const auto r = folder.render(std::string("-q ") + args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(folder.file("c.wav").exists());
    }
    // The error for an unknown name lists every factory preset's name.
    const auto unknown = folder.render("-q in.wav -o c.wav --preset 'Loudness War'");
    for (const auto& p : getFactoryPresets())
        EXPECT_NE(unknown.err.find(p.name), std::string::npos) << unknown.err;
}

// Hosts look for VST3 presets only in the folder named after the vendor and the plug-in with
// the characters that some file system forbids replaced; a preset anywhere else is invisible.
TEST(FactoryPresets, Vst3FolderIsTheOneHostsCompute)
{
    // The third case has no forbidden characters, so spaces, punctuation and a non-ASCII letter
    // must pass through unchanged.
    const struct
    {
        const char* vendor;
        const char* plugin;
        const char* folder;
    } cases[] = {
        {"Wrenly | Audio Plugins", "XQ_ZEV", "Wrenly _ Audio Plugins/XQ_ZEV"},
        {"a<b>c:d\"e/f\\g|h?i*j", "p/q", "a_b_c_d_e_f_g_h_i_j/p_q"},
        {"Fine & Co. (Ltd) 'n' #1 é", "X-Q Z.1", "Fine & Co. (Ltd) 'n' #1 é/X-Q Z.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vst3PresetFolder(c.vendor, c.plugin), c.folder) << c.vendor;

    // The installer takes the folder from the presets tool.
    const auto out = juce::File::createTempFile("xqzev-folder");
    // Both paths are single-quoted for the shell, and the tool's stdout goes to a temporary file
    // whose text must end in one newline.
    const std::string cmd = std::string("'") + XQZEV_PRESETS_TOOL + "' --vst3-folder >'" +
                            out.getFullPathName().toStdString() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(out.loadFileAsString(), "Wrenly _ Audio Plugins/XQ_ZEV\n");
    out.deleteFile();
}
