#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Lies over the editor and paints each solo and mute that is on in a colour of its own (solo
    amber, mute red), so that what is switched on shows at a glance. Clicks go through to the
    switches below. Message thread. */
class SwitchHighlights : public juce::Component, private juce::Timer
{
public:
    /** editor and processor must outlive this; its bounds are the editor's. */
    SwitchHighlights(juce::Component& editor, XQZEVAudioProcessor& processor);

    /** Which switches are painted on now, by parameter ID. */
    juce::StringArray getLitSwitches() const;

    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override;
    bool isOn(const char* id) const;

    juce::Component& editor;
    XQZEVAudioProcessor& processor;
    juce::uint32 lit = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SwitchHighlights)
};
