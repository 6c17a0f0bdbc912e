// Saved state from anywhere: never a crash, the parameters change only for a well-formed
// tree whose "version" lies in 701 to 704, and the state read and written without the plug-in
// (the renderer's way) gives the values and the bytes the plug-in itself gives.
#include "PluginProcessor.h"
#include "SavedState.h"
#include "ValueTreeStreamValidator.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

    XQZEVAudioProcessor fresh;
    fresh.setStateInformation(data, (int)size);
    const auto expected = fresh.readParameters();
    const auto read = SavedState::readParameters(data, size);
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (Part part : kParts)
        if (!same(read.levelsDb[part], expected.levelsDb[part]) ||
            read.solos[part] != expected.solos[part] || read.mutes[part] != expected.mutes[part])
            std::abort();
    if (!same(read.outGainDb, expected.outGainDb) || !same(read.wetFreqHz, expected.wetFreqHz) ||
        !same(read.wetGainDb, expected.wetGainDb))
        std::abort();
    juce::MemoryBlock saved;
    fresh.getStateInformation(saved);
    if (SavedState::write(juce::MemoryBlock(data, size), {}) != saved)
        std::abort();
    return 0;
}
