// xqzev-presets: writes the factory presets as files that hosts read.
//   xqzev-presets --vst3 DIR   DIR/<name>.vstpreset for each preset, and DIR/Default.vstpreset
//   xqzev-presets --lv2 DIR    DIR/manifest.ttl: DIR is then a bundle of LV2 presets
//   xqzev-presets --vst3-folder
//                              prints where under a VST3 presets root hosts look for them
//   xqzev-presets --help | --version

#include "FactoryPresets.h"
#include "OutputFile.h"
#include "Parameters.h"
#include "ProcessorState.h"
#include "ProductIdentity.h"

#include <iostream>
#include <stdexcept>

namespace
{
constexpr const char* kUsage = R"(Usage: xqzev-presets --vst3 DIR | --lv2 DIR | --vst3-folder

Writes XQ_ZEV's factory presets as the files that plug-in hosts read.

Options:
  --vst3 DIR      write DIR/<name>.vstpreset for each factory preset, and
                  DIR/Default.vstpreset, the state of a fresh instance
  --lv2 DIR       write DIR/manifest.ttl: DIR is then a bundle of LV2 presets
  --vst3-folder   print the folder, below a VST3 presets root (~/.vst3/presets,
                  /usr/share/vst3/presets), where hosts look for these presets
  --version       print the version
  -h, --help      this text
)";

int run(const std::vector<std::string>& args)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
    {
        std::cout << kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version")
    {
        std::cout << "xqzev-presets " << ProductIdentity::version << std::endl;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--vst3-folder")
    {
        std::cout << getVst3PresetFolder() << std::endl;
        return 0;
    }
    if (args.size() != 2 || (args[0] != "--vst3" && args[0] != "--lv2"))
    {
        std::cerr << "Usage: xqzev-presets --vst3 DIR | --lv2 DIR | --vst3-folder (--help says more)"
                  << std::endl;
        return 2;
    }
    std::vector<juce::MemoryBlock> states;
    for (const auto& preset : getFactoryPresets())
        states.push_back(makeProcessorState("", preset.values));

    const std::string dir = args[1];
    if (args[0] == "--vst3")
    {
        std::vector<std::string> names;
        for (const auto& preset : getFactoryPresets())
            names.push_back(preset.name);
        // VST3 hosts cannot select the program "Default" (JUCE publishes no program-change
        // parameter for a single program), so it also comes as a preset file: the state of a
        // fresh instance, named as the program. LV2 hosts list the program itself.
        states.push_back(makeProcessorState("", {}));
        names.push_back(kDefaultProgramName);
        for (size_t i = 0; i < states.size(); ++i)
        {
            const auto file = makeVst3Preset(states[i]);
            OutputFile::write(dir + "/" + names[i] + ".vstpreset", file.getData(),
                              file.getSize());
        }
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
