#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <string>

/** Renders one audio file through its own XQZEVAudioProcessor. Outputs are written under
    temporary names and renamed only when complete, so a failure leaves no output behind. */
class RenderJob
{
public:
    /** Opens and checks the input; throws std::runtime_error with a one-line message. */
    RenderJob(const juce::File& input, juce::AudioFormatManager& formats,
              const RenderOptions& options, const juce::MemoryBlock& state);
    ~RenderJob();

    const juce::File& getInput() const { return input; }
    juce::int64 getLength() const { return length; }
    juce::int64 getProgress() const { return progress.load(); }

    /** Where the output (and stems, if asked for) will go. Checked writable before rendering. */
    juce::File getOutputFile() const { return outputFile; }

    /** Throws std::runtime_error on failure. Returns the summary line. */
    std::string run();

    int getNonFiniteCount() const { return nonFinite; }

private:
    juce::File input;
    juce::File outputFile;
    juce::File stemsDir;
    const RenderOptions& options;
    juce::MemoryBlock state;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0;
    int numChannels = 0;
    double sampleRate = 0.0;
    std::atomic<juce::int64> progress{0};
    int nonFinite = 0;
};
