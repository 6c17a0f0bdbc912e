#include "MultiOutOverlapAdd.h"
#include "Utils.h"
#include "ZEVProcessor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <random>

// One ZEVProcessor with 512-sample blocks, against its floor: the same two engines with
// identity processing and the same framing. Counters: seconds of audio per CPU second, and
// the heap one prepared instance holds.
namespace
{
constexpr int kBlock = 512;

std::vector<float> noiseBlock()
{
    std::vector<float> in(kBlock);
    std::mt19937 rng(1);
    std::normal_distribution<float> dist(0.0f, 0.1f);
    for (auto& v : in)
        v = dist(rng);
    return in;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}
} // namespace

static void BM_ZEVProcessor(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    const size_t before = heapInUse();
    ZEVProcessor p;
    p.prepareToPlay(rate, kBlock);
    const size_t held = heapInUse() - before;

    const auto in = noiseBlock();
    std::vector<float> out(kBlock);
    for (auto _ : state)
    {
        p.process(in, &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter((double)kBlock / rate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["instance_MB"] = (double)held / 1e6;
}
BENCHMARK(BM_ZEVProcessor)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);

static void BM_SeparationFloor(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    MultiOutOverlapAdd first(Utils::nearestPowerOfTwo((int)(rate / 5.0)), 4, 2, true, true);
    MultiOutOverlapAdd second(Utils::nearestPowerOfTwo((int)(rate / 86.0)), 4, 2, true, true);
    const auto in = noiseBlock();
    std::vector<std::vector<float>> a, b;
    for (auto _ : state)
    {
        first.feed(in);
        first.flushOutSamples(first.getOutSamples(&a, kBlock));
        second.feed(a[1]);
        second.flushOutSamples(second.getOutSamples(&b, kBlock));
        benchmark::DoNotOptimize(b[0].data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter((double)kBlock / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SeparationFloor)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000);
