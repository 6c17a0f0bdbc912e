#include "MusicStream.h"
#include "PageArena.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

// One stereo XQZEVAudioProcessor with 512-sample blocks, defaults, the music-like stream of the
// separation benchmarks in both channels (two takes): the main output alone, and with the parts'
// buses declared, off and on.
// Counters: seconds of audio per CPU second, and the memory one prepared instance holds (large
// buffers are mapped apart from the heap's arena, and the signal path has arenas of its own, so
// all three are counted).
namespace
{
constexpr int kBlock = 512;

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd + PageArena::getBytesHeldByAll();
}

/** Runs the processor, its buses as given, on the stream and reports the counters. */
void runStereo(benchmark::State& state, XQZEVAudioProcessor::PartBuses partBuses, bool partsOn)
{
    const double rate = (double)state.range(0);
    const juce::ScopedJuceInitialiser_GUI juceInit;

    const size_t before = heapInUse();
    auto processor = std::make_unique<XQZEVAudioProcessor>(partBuses);
    if (partsOn)
    {
        auto layout = processor->getBusesLayout();
        for (auto& bus : layout.outputBuses)
            bus = juce::AudioChannelSet::stereo();
        processor->setBusesLayout(layout);
    }
    processor->prepareToPlay(rate, kBlock);
    const size_t held = heapInUse() - before;

    MusicStream left(rate, kBlock, 1), right(rate, kBlock, 2);
    juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), kBlock);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.copyFrom(0, 0, left.next().data(), kBlock);
        buffer.copyFrom(1, 0, right.next().data(), kBlock);
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter((double)kBlock / rate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["instance_MB"] = (double)held / 1e6;
}
} // namespace

// The main output alone, as LV2 hosts and the app have it.
static void BM_PluginStereo(benchmark::State& state)
{
    runStereo(state, XQZEVAudioProcessor::PartBuses::none, false);
}
BENCHMARK(BM_PluginStereo)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);

// As VST3 hosts have it: the parts' buses declared, off (range 1 = 0) or on (1).
static void BM_PluginStereoPartBuses(benchmark::State& state)
{
    runStereo(state, XQZEVAudioProcessor::PartBuses::optional, state.range(1) != 0);
}
BENCHMARK(BM_PluginStereoPartBuses)->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}});
