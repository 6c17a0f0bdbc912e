// Saved state from anywhere: never a crash, and the parameters change only for a well-formed
// tree whose "version" lies in 701 to 704.
#include "PluginProcessor.h"
#include "ValueTreeStreamValidator.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>

namespace
{
std::vector<float> values(juce::AudioProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(param->getValue());
    return v;
}

bool loadable(const uint8_t* data, size_t size)
{
    if (!ValueTreeStreamValidator::isWellFormed(data, size))
        return false;
    const auto tree = juce::ValueTree::readFromData(data, size);
    // As a double: NaN and huge numbers must not pass through an int conversion here either.
    const double version = tree.getProperty("version", 0);
    return tree.isValid() && version >= 701.0 && version < 705.0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept for the whole run: tearing JUCE down during static destruction is not supported.
    static auto* platform = new juce::ScopedJuceInitialiser_GUI();
    (void)platform;
    static auto& processor = *new XQZEVAudioProcessor();
    static const juce::MemoryBlock defaults = [] {
        juce::MemoryBlock b;
        processor.getStateInformation(b);
        return b;
    }();

    processor.setStateInformation(defaults.getData(), (int)defaults.getSize());
    const auto before = values(processor);
    processor.setStateInformation(data, (int)size);
    if (!loadable(data, size) && values(processor) != before)
        std::abort();
    return 0;
}
