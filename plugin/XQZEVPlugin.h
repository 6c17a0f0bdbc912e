#pragma once

#include "PluginProcessor.h"

/** What hosts and the standalone app load: the processor with its editor. */
class XQZEVPlugin : public XQZEVAudioProcessor
{
public:
    using XQZEVAudioProcessor::XQZEVAudioProcessor;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
};
