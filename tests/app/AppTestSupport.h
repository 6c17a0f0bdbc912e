#pragma once

#include "MessageLoop.h"
#include "OutputFile.h"
#include "PluginProcessor.h"
#include "SoundFile.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

/** A folder of its own, removed with everything in it. */
class ScopedFolder
{
public:
    ScopedFolder() : dir(juce::File::createTempFile("")) { dir.createDirectory(); }
    ~ScopedFolder() { dir.deleteRecursively(); }
    juce::File operator/(const juce::String& name) const { return dir.getChildFile(name); }
    const juce::File& getFile() const { return dir; }

private:
    juce::File dir;
};

/** Tones, clicks and noise with a fixed seed; the right channel differs from the left so that a
    swap shows. */
inline juce::AudioBuffer<float> makeMixture(double rate, double seconds, int numChannels)
{
    juce::AudioBuffer<float> audio(numChannels, (int)(rate * seconds));
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto x = signals::mixture(signals::Recipe(rate, audio.getNumSamples())
                                            .withTones({ch == 0 ? 440.0 : 660.0}, 0.3f)
                                            .withClicks(0.25, 0.15f)
                                            .withNoise(0.03f)
                                            .withSeed(11 + (unsigned)ch));
        audio.copyFrom(ch, 0, x.mix.data(), audio.getNumSamples());
    }
    return audio;
}

/** Writes audio through the renderer's writer; bits as its --bits ("32f" keeps every sample). */
inline void writeAudio(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                       const std::string& bits = "32f")
{
    const auto path = file.getFullPathName().toStdString();
    OutputFile out(path);
    const auto format =
        OutputFormat::forExtension(file.getFileExtension().substring(1).toStdString(),
                                   file.hasFileExtension("wav;aiff") ? bits : "");
    SoundFileWriter writer(out.getDescriptor(), format, rate, audio.getNumChannels(), path);
    writer.write(audio.getArrayOfReadPointers(), audio.getNumSamples());
    writer.close();
    out.commit();
}

inline juce::AudioBuffer<float> readAudio(const juce::File& file)
{
    SoundFileReader reader(file.getFullPathName().toStdString());
    juce::AudioBuffer<float> audio(reader.getNumChannels(), (int)reader.getDeclaredFrames());
    float* channels[2] = {audio.getWritePointer(0),
                          audio.getWritePointer(audio.getNumChannels() - 1)};
    int done = 0;
    while (done < audio.getNumSamples())
    {
        float* at[2] = {channels[0] + done, channels[1] + done};
        const int n = reader.read(at, audio.getNumSamples() - done);
        if (n <= 0)
            break;
        done += n;
    }
    return audio;
}

/** Sets parameters away from their defaults, as a user would with the knobs. */
inline void setRaw(XQZEVAudioProcessor& p, const char* id, float value)
{
    auto* param = p.getParameterState().getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

inline void useSettingsOfAUser(XQZEVAudioProcessor& p)
{
    setRaw(p, "sinesMix", -6.0f);
    setRaw(p, "transientsMix", 4.0f);
    setRaw(p, "noiseMix", -3.0f);
    setRaw(p, "wetFreq", 300.0f);
}

/** Runs a program and returns its exit status; its output goes to output when given. */
inline int runProgram(const juce::StringArray& command, juce::String* output = nullptr)
{
    juce::ChildProcess process;
    if (!process.start(command))
        return -1;
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish(120000);
    if (output != nullptr)
        *output = text;
    return (int)process.getExitCode();
}
