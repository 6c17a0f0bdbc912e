#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <random>

// One stereo XQZEVAudioProcessor with 512-sample blocks, defaults, noise in both channels.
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

    // A second of noise, read block by block, so the separation sees a stream and not a loop.
    const int length = (int)rate;
    juce::AudioBuffer<float> source(2, length);
    std::mt19937 rng(1);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            source.setSample(c, i, gauss(rng));

    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : state)
    {
        if (pos + kBlock > length)
            pos = 0;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, source, c, pos, kBlock);
        pos += kBlock;
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter((double)kBlock / rate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["instance_MB"] = (double)held / 1e6;
}
BENCHMARK(BM_PluginStereo)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);
