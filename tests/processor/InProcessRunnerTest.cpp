/*
 * Hands the shared Runner suite a subject that builds the plug-in's processor in this process.
 * Settings are applied as normalised parameter values before prepareToPlay, and saved state bytes
 * are passed back unchanged rather than converted.
 */
#include "ProcessorFixture.h"
#include "ProcessorTable.h"

namespace
{
/** The plug-in's processor in this process, handed its own saved bytes. */
table::Subject inProcess()
{
    return {"InProcess",
            [](double rate, int maxBlock, int numChannels,
               const table::Settings& settings) -> std::unique_ptr<juce::AudioProcessor>
            {
                auto p = fixture::makeProcessor(numChannels);
                for (const auto& [param, value] : settings)
                    p->getParameters()[(int)param]->setValueNotifyingHost(
                        table::normalised(param, value));
                p->prepareToPlay(rate, maxBlock);
                return p;
            },
            [](const juce::MemoryBlock& state) { return state; }, true};
}
} // namespace

using table::Runner;
INSTANTIATE_TEST_SUITE_P(InProcess, Runner, ::testing::Values(inProcess()));
