#include "MusicStream.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

// One stereo XQZEVAudioProcessor with 512-sample blocks, defaults, the music-like stream of the
// separation benchmarks in both channels (two takes).
// Counters: seconds of audio per CPU second, and the heap one prepared instance holds (large
// buffers are mapped apart from the heap's arena, so both are counted).
namespace
{
constexpr int kBlock = 512;

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
} // namespace

static void BM_PluginStereo(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    const juce::ScopedJuceInitialiser_GUI juceInit;

    const size_t before = heapInUse();
    auto processor = std::make_unique<XQZEVAudioProcessor>();
    processor->prepareToPlay(rate, kBlock);
    const size_t held = heapInUse() - before;

    MusicStream left(rate, kBlock, 1), right(rate, kBlock, 2);
    juce::AudioBuffer<float> buffer(2, kBlock);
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
BENCHMARK(BM_PluginStereo)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);
