#include "XQZEVPlugin.h"

#include "PluginEditor.h"

juce::AudioProcessorEditor* XQZEVPlugin::createEditor()
{
    return new XQZEVAudioProcessorEditor(*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new XQZEVPlugin();
}
