#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** A whole audio file decoded into memory, ready to play at playbackRate. Never changed once
    made: the audio thread reads it while the message thread holds it. */
struct LoadedAudio
{
    juce::File file;
    double fileRate = 0.0;
    juce::int64 fileFrames = 0; // as decoded; a damaged file may hold less than it declares
    juce::String warning;       // damage or non-finite samples, for the message line
    double playbackRate = 0.0;
    juce::AudioBuffer<float> samples; // mono or stereo, at playbackRate

    int getNumChannels() const { return samples.getNumChannels(); }
    juce::int64 getLength() const { return samples.getNumSamples(); }
    double getSeconds() const { return fileRate > 0.0 ? (double)fileFrames / fileRate : 0.0; }
};
