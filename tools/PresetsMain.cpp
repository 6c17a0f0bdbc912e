// xqzev-presets: writes the factory presets as files that hosts read.
//   xqzev-presets --vst3 DIR   DIR/<name>.vstpreset for each preset
//   xqzev-presets --lv2 DIR    DIR/manifest.ttl: DIR is then a bundle of LV2 presets
//   xqzev-presets --vst3-folder
//                              prints where under a VST3 presets root hosts look for them

#include "FactoryPresets.h"
#include "OutputFile.h"
#include "ProcessorState.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <stdexcept>

namespace
{
int run(const std::vector<std::string>& args)
{
    if (args.size() == 1 && args[0] == "--vst3-folder")
    {
        std::cout << getVst3PresetFolder() << std::endl;
        return 0;
    }
    if (args.size() != 2 || (args[0] != "--vst3" && args[0] != "--lv2"))
    {
        std::cerr << "Usage: xqzev-presets --vst3 DIR | --lv2 DIR | --vst3-folder" << std::endl;
        return 2;
    }
    std::vector<juce::MemoryBlock> states;
    for (const auto& preset : getFactoryPresets())
        states.push_back(makeProcessorState("", preset.values));

    const std::string dir = args[1];
    if (args[0] == "--vst3")
        for (size_t i = 0; i < states.size(); ++i)
        {
            const auto file = makeVst3Preset(states[i]);
            OutputFile::write(dir + "/" + getFactoryPresets()[i].name + ".vstpreset",
                              file.getData(), file.getSize());
        }
    else
    {
        const auto ttl = makeLv2PresetManifest(states);
        OutputFile::write(dir + "/manifest.ttl", ttl.data(), ttl.size());
    }
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    OutputFile::removeTemporariesOnInterrupt();
    juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    }
    catch (const std::exception& e)
    {
        std::cerr << "xqzev-presets: error: " << e.what() << std::endl;
        return 1;
    }
}
