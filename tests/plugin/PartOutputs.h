#pragma once

#include "BusRunner.h"
#include "EngineParameters.h"
#include "Parameters.h"
#include "Part.h"
#include "Signals.h"
#include "XQZEVEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

// Running a plug-in with the parts' buses and comparing them with xqzev-render's stems: the
// checks the VST3 and the multi-output LV2 plug-in share.
namespace parts
{
using blocks::Blocks;
using blocks::BusOutputs;
using blocks::Channels;
using blocks::differenceBetween;
using blocks::firstDifference;
using blocks::runBuses;
using Settings = std::vector<std::pair<Param, float>>;
inline constexpr int kNumBuses = 1 + kNumParts;

/** A scratch folder that goes away with it. */
struct Folder
{
    juce::TemporaryFile dir;
    Folder() { dir.getFile().createDirectory(); }
    juce::File file(const juce::String& name) const { return dir.getFile().getChildFile(name); }
};

inline bool writeFloatWav(const juce::File& file, const Channels& channels, double rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        file.createOutputStream().release(), rate, (unsigned)channels.size(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back(c.data());
    return writer->writeFromFloatArrays(pointers.data(), (int)pointers.size(),
                                        (int)channels[0].size());
}

inline std::optional<Channels> readWav(const juce::File& file)
{
    if (!file.existsAsFile())
        return std::nullopt;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return std::nullopt;
    juce::AudioBuffer<float> buffer((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    Channels channels;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        channels.emplace_back(buffer.getReadPointer(c),
                              buffer.getReadPointer(c) + buffer.getNumSamples());
    return channels;
}

/** The three stems xqzev-render writes for input at these settings (32-bit float files). */
inline std::optional<PerPart<Channels>> renderStems(const Channels& input, double rate,
                                                    const Settings& settings)
{
    const Folder folder;
    if (!writeFloatWav(folder.file("in.wav"), input, rate))
        return std::nullopt;
    std::string cmd = std::string("cd '") + folder.dir.getFile().getFullPathName().toStdString() +
                      "' && '" + XQZEV_RENDER_TOOL +
                      "' -q in.wav --float -o out.wav --stems-dir stems/";
    for (const auto& [param, value] : settings)
    {
        cmd += " --" + std::string(parameter(param).id);
        if (!parameter(param).isSwitch())
            cmd += " " + std::to_string(value);
        else if (value < 0.5f)
            return std::nullopt; // switches are off unless named
    }
    if (std::system(cmd.c_str()) != 0)
        return std::nullopt;
    PerPart<Channels> stems;
    for (Part part : kParts)
    {
        auto stem =
            readWav(folder.file("stems/out-" + juce::String(std::string(nameOf(part))) + ".wav"));
        if (!stem)
            return std::nullopt;
        stems[part] = std::move(*stem);
    }
    return stems;
}

/** Music in the first channel, noise in the second. */
inline Channels inputFor(int numChannels, int total, double rate)
{
    Channels input{fixture::music(total, rate, {110.0, 440.0, 1000.0, 2500.0}, 3)};
    if (numChannels == 2)
        input.push_back(signals::noise(total, 7, 0.1f));
    return input;
}

/** The renderer's latency at this rate: its engine runs whole frames, where the plug-in spreads
    each frame's work over the hop after it, at the price of that slack in latency. */
inline int renderLatency(double rate)
{
    XQZEVEngine engine;
    XQZEVEngine::Spec spec;
    spec.sampleRate = rate;
    spec.maximumBlockSize = 512;
    spec.frameSpreading = false;
    engine.prepare(spec, EngineParameters{});
    return engine.getLatency();
}

/** What a host plays to have the renderer's stems of input on the parts' buses: the silence the
    renderer runs its engine on before the file, the file, then silence while the last of it
    comes out. stemStart is where the stems then begin in the plug-in's output: the renderer's
    latency twice (its lead-in and its delay) and the plug-in's slack. */
struct StemStream
{
    Channels samples;
    int stemStart = 0;
};

inline StemStream stemStream(const Channels& input, double rate, int pluginLatency)
{
    const int lead = renderLatency(rate);
    StemStream s;
    s.stemStart = lead + pluginLatency;
    for (const auto& channel : input)
    {
        std::vector<float> padded((size_t)lead, 0.0f);
        padded.insert(padded.end(), channel.begin(), channel.end());
        padded.resize(padded.size() + (size_t)pluginLatency, 0.0f);
        s.samples.push_back(std::move(padded));
    }
    return s;
}

/** Each part's bus, for the stem stream of input, holds the renderer's stem of input at the
    same settings, bit for bit. */
inline void expectPartsAreTheStems(const BusOutputs& got, const StemStream& stream,
                                   const Channels& input, double rate, const Settings& settings)
{
    const auto stems = renderStems(input, rate, settings);
    ASSERT_TRUE(stems.has_value()) << "xqzev-render gave no stems";
    ASSERT_EQ(got.size(), (size_t)kNumBuses);
    for (Part part : kParts)
    {
        const auto& bus = got[(size_t)(1 + index(part))];
        ASSERT_EQ(bus.size(), input.size()) << nameOf(part);
        for (size_t c = 0; c < bus.size(); ++c)
        {
            const auto& stem = (*stems)[part][c];
            ASSERT_EQ(stem.size(), input[c].size());
            EXPECT_EQ(firstDifference(bus[c], (size_t)stream.stemStart, stem), -1)
                << nameOf(part) << " channel " << c;
        }
    }
}

/** The patterns of block lengths every check runs: single samples, odd lengths, the longest a
    host may send, random ones. */
inline std::vector<Blocks> blockPatterns()
{
    return {Blocks{{1, 7, 333, 4099, 2}}, Blocks{{65536, 1, 1023}}, Blocks::random(4)};
}

inline int longestOf(const Blocks& blocks)
{
    return *std::max_element(blocks.lengths.begin(), blocks.lengths.end());
}
} // namespace parts
