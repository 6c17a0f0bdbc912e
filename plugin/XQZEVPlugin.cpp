#include "XQZEVPlugin.h"

#include "PluginEditor.h"

juce::AudioProcessorEditor* XQZEVPlugin::createEditor()
{
    return new XQZEVAudioProcessorEditor(*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
#if XQZEV_MULTI_OUT
    return new XQZEVPlugin(XQZEVPlugin::PartBuses::always);
#else
    // VST3 hosts turn buses on and off; JUCE's LV2 wrapper makes ports of every bus, which
    // would change the port list of the stereo plug-in that sessions already hold.
    const bool vst3 =
        juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_VST3;
    return new XQZEVPlugin(vst3 ? XQZEVPlugin::PartBuses::optional : XQZEVPlugin::PartBuses::none);
#endif
}
